// A scripted smart-card service for the card fuzz target: the fuzz target's
// own definition of SCardTransmit, which the linker takes before the
// system's, answers each command from the input and records what it was
// sent. It lives only in the fuzz build; the library never sees it.
#pragma once

#include <cstdint>
#include <vector>

#include "fuzz_input.h"

struct ScriptedTransmit {
  std::vector<std::uint8_t> command;   // what the library sent
  long result;                         // what the service returned
  std::vector<std::uint8_t> response;  // what it stored, when it succeeded
};

struct CardScript {
  FuzzInput *input = nullptr;
  std::vector<ScriptedTransmit> calls;
};

// The script the next SCardTransmit calls answer from.
CardScript &card_script();

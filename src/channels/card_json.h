// The JSON result text of the reader and power exports: {"Ret", "Msg", then
// "items" or "ATR"}, in the formatted print style of cJSON (a tab before each
// member and after its colon, a line feed after each line but the last).
#pragma once

#include <cstddef>

// The reader list: names is a multi-string (each name NUL-terminated, an
// empty name ends the list) read within names_room bytes.
struct ReaderNames {
  const char *names;
  std::size_t names_room;
};

// Each of these builds its tree, prints it into out (at most room bytes, the
// NUL included) and discards the tree. false, with out holding an empty
// string, when memory ran out or the text would not fit.

// {"Ret": ret, "Msg": msg}: every failure, and PowerDown's success.
[[nodiscard]] bool card_write_result_envelope(int ret, const char *msg, char *out,
                                              std::size_t room);
// {"Ret": 0, "Msg": "OK", "items": [names...]}.
[[nodiscard]] bool card_write_reader_list(ReaderNames readers, char *out, std::size_t room);
// {"Ret": 0, "Msg": "OK", "ATR": atr_hex}.
[[nodiscard]] bool card_write_atr_result(const char *atr_hex, char *out, std::size_t room);

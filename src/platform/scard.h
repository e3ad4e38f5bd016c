// The smart-card service. Windows (WinSCard) and pcsclite offer one API: card
// code calls SCard* directly through this header, which includes the right
// declarations and smooths the few points where the two differ.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <winscard.h>
#else
#include <winscard.h>
#endif

#include <cstdint>

#if !defined(_WIN32)
// pcsclite is opened on the first card call (src/platform/posix/scard.cpp),
// so that the library loads, and every other family works, on a machine
// without it. The SCard* calls the card code makes are defined there and
// forward to the opened library; while it cannot be opened they answer
// SCARD_E_NO_SERVICE, as the service does when no daemon runs. The protocol
// records are the service's own, so a host that compares a channel's
// protocol with its SCARD_PCI_T0 sees the same address.
const SCARD_IO_REQUEST *scard_pci_record(DWORD protocol);
#undef SCARD_PCI_T0
#undef SCARD_PCI_T1
#undef SCARD_PCI_RAW
#define SCARD_PCI_T0 (scard_pci_record(SCARD_PROTOCOL_T0))
#define SCARD_PCI_T1 (scard_pci_record(SCARD_PROTOCOL_T1))
#define SCARD_PCI_RAW (scard_pci_record(SCARD_PROTOCOL_RAW))
#endif

// A service result as the unsigned 32-bit code the texts show. pcsclite's
// LONG is 64 bits wide on 64-bit Linux; the codes themselves fit in 32.
inline std::uint32_t scard_code(LONG rv) {
  return static_cast<std::uint32_t>(static_cast<unsigned long>(rv));
}

// The card's state, active protocol and ATR. Windows has the short call for
// exactly this; pcsclite has only the long form, asked here for no reader
// name.
inline LONG scard_state(SCARDHANDLE card, DWORD *state, DWORD *protocol, BYTE *atr,
                        DWORD *atr_len) {
#if defined(_WIN32)
  return SCardState(card, state, protocol, atr, atr_len);
#else
  DWORD name_len = 0;
  return SCardStatus(card, nullptr, &name_len, state, protocol, atr, atr_len);
#endif
}

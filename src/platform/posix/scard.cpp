// The card service, opened on first use: libpcsclite.so.1, the name every
// PC/SC client on Linux loads. Nothing of it is needed at load time, so a
// host without the service still loads the library.
//
// Each SCard* entry point the card code calls is defined here, weak: a
// program that links the core beside a scripted service of its own (the card
// fuzz target) keeps its own definition.
#include <dlfcn.h>

#include "platform/scard.h"

namespace {

using EstablishContextFn = LONG (*)(DWORD, LPCVOID, LPCVOID, LPSCARDCONTEXT);
using ReleaseContextFn = LONG (*)(SCARDCONTEXT);
using ListReadersFn = LONG (*)(SCARDCONTEXT, LPCSTR, LPSTR, LPDWORD);
using ConnectFn = LONG (*)(SCARDCONTEXT, LPCSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD);
using DisconnectFn = LONG (*)(SCARDHANDLE, DWORD);
using StatusFn = LONG (*)(SCARDHANDLE, LPSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
using TransmitFn = LONG (*)(SCARDHANDLE, const SCARD_IO_REQUEST *, LPCBYTE, DWORD,
                            SCARD_IO_REQUEST *, LPBYTE, LPDWORD);

// The opened service: every entry point, or none (library null).
struct ScardService {
  void *library;
  EstablishContextFn establish_context;
  ReleaseContextFn release_context;
  ListReadersFn list_readers;
  ConnectFn connect;
  DisconnectFn disconnect;
  StatusFn status;
  TransmitFn transmit;
  const SCARD_IO_REQUEST *pci_t0;
  const SCARD_IO_REQUEST *pci_t1;
  const SCARD_IO_REQUEST *pci_raw;
};

// The records a channel carries while no service could be opened; no call
// ever reaches a service with them.
constexpr SCARD_IO_REQUEST own_t0 = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
constexpr SCARD_IO_REQUEST own_t1 = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
constexpr SCARD_IO_REQUEST own_raw = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};

template <typename Fn>
bool scard_find(void *library, const char *name, Fn *out) {
  void *p = dlsym(library, name);
  *out = reinterpret_cast<Fn>(p);
  return p != nullptr;
}

// A program linked with the service may hold its protocol records at an
// address of its own (a copy made at link time), which is the address every
// caller in the process sees; the global scope gives that one first.
const SCARD_IO_REQUEST *scard_find_record(void *library, const char *name) {
  void *p = dlsym(RTLD_DEFAULT, name);
  if (p == nullptr) p = dlsym(library, name);
  return static_cast<const SCARD_IO_REQUEST *>(p);
}

ScardService scard_open() {
  ScardService s{};
  s.pci_t0 = &own_t0;
  s.pci_t1 = &own_t1;
  s.pci_raw = &own_raw;
  void *library = dlopen("libpcsclite.so.1", RTLD_NOW | RTLD_LOCAL);
  if (library == nullptr) return s;
  ScardService found = s;
  found.library = library;
  const bool complete = scard_find(library, "SCardEstablishContext", &found.establish_context) &&
                        scard_find(library, "SCardReleaseContext", &found.release_context) &&
                        scard_find(library, "SCardListReaders", &found.list_readers) &&
                        scard_find(library, "SCardConnect", &found.connect) &&
                        scard_find(library, "SCardDisconnect", &found.disconnect) &&
                        scard_find(library, "SCardStatus", &found.status) &&
                        scard_find(library, "SCardTransmit", &found.transmit);
  found.pci_t0 = scard_find_record(library, "g_rgSCardT0Pci");
  found.pci_t1 = scard_find_record(library, "g_rgSCardT1Pci");
  found.pci_raw = scard_find_record(library, "g_rgSCardRawPci");
  if (!complete || !found.pci_t0 || !found.pci_t1 || !found.pci_raw) {
    dlclose(library);
    return s;
  }
  return found;
}

// Opened once per process and kept: the service's library stays loaded for
// the handles it gave out.
const ScardService &scard_service() {
  static const ScardService service = scard_open();
  return service;
}

constexpr LONG no_service = static_cast<LONG>(SCARD_E_NO_SERVICE);

}  // namespace

const SCARD_IO_REQUEST *scard_pci_record(DWORD protocol) {
  const ScardService &s = scard_service();
  if (protocol == SCARD_PROTOCOL_T0) return s.pci_t0;
  if (protocol == SCARD_PROTOCOL_T1) return s.pci_t1;
  return s.pci_raw;
}

#define HB_SCARD_ENTRY extern "C" __attribute__((weak))

HB_SCARD_ENTRY LONG SCardEstablishContext(DWORD scope, LPCVOID reserved1, LPCVOID reserved2,
                                          LPSCARDCONTEXT context) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.establish_context(scope, reserved1, reserved2, context);
}

HB_SCARD_ENTRY LONG SCardReleaseContext(SCARDCONTEXT context) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.release_context(context);
}

HB_SCARD_ENTRY LONG SCardListReaders(SCARDCONTEXT context, LPCSTR groups, LPSTR readers,
                                     LPDWORD readers_len) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.list_readers(context, groups, readers, readers_len);
}

HB_SCARD_ENTRY LONG SCardConnect(SCARDCONTEXT context, LPCSTR reader, DWORD share, DWORD preferred,
                                 LPSCARDHANDLE card, LPDWORD active) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.connect(context, reader, share, preferred, card, active);
}

HB_SCARD_ENTRY LONG SCardDisconnect(SCARDHANDLE card, DWORD disposition) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.disconnect(card, disposition);
}

HB_SCARD_ENTRY LONG SCardStatus(SCARDHANDLE card, LPSTR name, LPDWORD name_len, LPDWORD state,
                                LPDWORD protocol, LPBYTE atr, LPDWORD atr_len) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.status(card, name, name_len, state, protocol, atr, atr_len);
}

HB_SCARD_ENTRY LONG SCardTransmit(SCARDHANDLE card, const SCARD_IO_REQUEST *send_pci, LPCBYTE send,
                                  DWORD send_len, SCARD_IO_REQUEST *recv_pci, LPBYTE response,
                                  LPDWORD response_len) {
  const ScardService &s = scard_service();
  if (s.library == nullptr) return no_service;
  return s.transmit(card, send_pci, send, send_len, recv_pci, response, response_len);
}

// winscard.dll for Windows programs under Wine: every call is carried over a
// loopback connection to wine-pcsc-helper, which makes it on the machine's
// pcsclite and sends back the service's own result, values and bytes. The
// helper's port comes from HB_WINE_PCSC_PORT (scripts/wine-pcsc sets it). A
// call or an argument the bridge does not carry, and a helper that cannot be
// reached, end the program with a message on standard error and exit code
// 70: a test sees a fault of the bridge, never a made-up answer.
#define WIN32_LEAN_AND_MEAN
// Both macros must be set before winscard.h is included, because its declarations use them; the
// functions and data defined below then become exports of this DLL.
#define WINSCARDAPI __declspec(dllexport)
#define WINSCARDDATA __declspec(dllexport)
#include <windows.h>
#include <winscard.h>
#include <winsock2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "client.h"

extern "C" {
// Programs pass the addresses of these three structures as the send PCI of SCardTransmit. A const
// at namespace scope has internal linkage in C++ unless it was declared extern before, which
// winscard.h does, so the include is needed for them to be exported.
const SCARD_IO_REQUEST g_rgSCardT0Pci = {SCARD_PROTOCOL_T0, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardT1Pci = {SCARD_PROTOCOL_T1, sizeof(SCARD_IO_REQUEST)};
const SCARD_IO_REQUEST g_rgSCardRawPci = {SCARD_PROTOCOL_RAW, sizeof(SCARD_IO_REQUEST)};
}

// SCardTransmit casts pointers between the two types, so they must agree in layout; this checks
// the size only, not the order of the fields.
static_assert(sizeof(SCARD_IO_REQUEST) == sizeof(bridge::Pci));

namespace {

constexpr UINT fault_exit_code = 70;

[[noreturn]] void die(const std::string &text) {
  const std::string line = "winscard bridge: " + text + "\n";
  DWORD put = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), line.data(), static_cast<DWORD>(line.size()), &put,
            nullptr);
  // Ends the process at once, without running exit handlers or giving the host a chance to carry
  // on. The abort after it is there because TerminateProcess is declared as returning, while this
  // function promises not to.
  TerminateProcess(GetCurrentProcess(), fault_exit_code);
  std::abort();
}

// Idle connections to the helper; a call takes one or opens a new one, so
// that calls on several threads do not wait for each other.
SRWLOCK pool_lock = SRWLOCK_INIT;
// The entries from 0 to idle_count - 1 are open sockets owned by the pool. pool_lock guards the
// array, the count and winsock_started. The size limits how many connections are kept, not how
// many may be in use at once.
SOCKET idle[16];
int idle_count = 0;
bool winsock_started = false;

// send may take only part of the data, so the loop moves on by what was accepted until nothing is
// left.
bool send_all(SOCKET s, const std::uint8_t *p, std::size_t n) {
  while (n > 0) {
    const int put = send(s, reinterpret_cast<const char *>(p), static_cast<int>(n), 0);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

bool recv_all(SOCKET s, std::uint8_t *p, std::size_t n) {
  while (n > 0) {
    const int got = recv(s, reinterpret_cast<char *>(p), static_cast<int>(n), 0);
    // Zero means the peer closed the connection; without counting it as failure the loop would
    // never end.
    if (got <= 0) return false;
    p += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Sends one framed request and reads one framed reply. After a false return the stream may stand
// in the middle of a message, so the caller must close the socket and not use it again.
bool round_trip(SOCKET s, const wire::Bytes &request, wire::Bytes *reply) {
  wire::Writer w;
  w.blob(request.data(), static_cast<std::uint32_t>(request.size()));
  std::uint8_t head[4];
  if (!send_all(s, w.bytes.data(), w.bytes.size()) || !recv_all(s, head, 4)) return false;
  // Little-endian: the bytes 00 01 00 00 give 256. The last byte is widened to unsigned first,
  // since shifting a value of 0x80 or more by 24 would not fit an int.
  const std::uint32_t n =
      head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  // Checked before the resize, so a wrong length cannot cause a huge allocation.
  if (n > wire::max_message) return false;
  reply->resize(n);
  return recv_all(s, reply->data(), n);
}

// A bad port setting or a refused greeting ends the program here, while a socket that cannot be
// made or connected comes back as INVALID_SOCKET, which exchange reports as false.
SOCKET open_connection() {
  char port_text[16];
  const DWORD n = GetEnvironmentVariableA("HB_WINE_PCSC_PORT", port_text, sizeof port_text);
  // The call returns 0 for a missing variable, and the size it needs, terminator included, when
  // the buffer is too small.
  if (n == 0 || n >= sizeof port_text)
    die("HB_WINE_PCSC_PORT is not set: run the program through scripts/wine-pcsc");
  const unsigned long port = std::strtoul(port_text, nullptr, 10);
  if (port == 0 || port > 65535) die(std::string("HB_WINE_PCSC_PORT is no port: ") + port_text);
  SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  if (s == INVALID_SOCKET) return s;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  BOOL one = TRUE;
  // Requests are small and each waits for its reply, so they should leave without being held back
  // for more data. The result is ignored because only speed depends on it.
  setsockopt(s, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char *>(&one), sizeof one);
  wire::Writer hello;
  const std::uint64_t session =
      static_cast<std::uint64_t>(GetCurrentProcessId()) << 32 ^ GetTickCount();
  // The order of the fields is part of the format: 4 bytes of operation, 4 of version and 8 of
  // session make a 16-byte payload.
  hello.op(wire::Op::hello).u32(wire::version).i64(static_cast<std::int64_t>(session));
  wire::Bytes reply;
  if (connect(s, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      !round_trip(s, hello.bytes, &reply)) {
    closesocket(s);
    return INVALID_SOCKET;
  }
  // Acceptance is exactly one zero result code. A fault reply has at least 8 bytes, the marker and
  // a text length, so the size test already rejects it.
  if (reply.size() != 4 || reply[0] || reply[1] || reply[2] || reply[3])
    die("the helper refused the connection (another version?)");
  return s;
}

// One session id for the whole process, fixed at its first connection.
SOCKET take_connection() {
  AcquireSRWLockExclusive(&pool_lock);
  // Winsock must be started before the first socket is made; testing the flag under the lock makes
  // this happen once even when several threads arrive together.
  if (!winsock_started) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) die("Winsock does not start");
    winsock_started = true;
  }
  // Takes the most recently returned socket. A new connection is opened only after the lock is
  // released, so a slow connect does not hold up other threads.
  SOCKET s = idle_count > 0 ? idle[--idle_count] : INVALID_SOCKET;
  ReleaseSRWLockExclusive(&pool_lock);
  return s != INVALID_SOCKET ? s : open_connection();
}

void give_back(SOCKET s) {
  AcquireSRWLockExclusive(&pool_lock);
  if (idle_count < 16) {
    idle[idle_count++] = s;
    // Marks the socket as now owned by the pool; with a full pool it keeps its value and is closed
    // below, outside the lock.
    s = INVALID_SOCKET;
  }
  ReleaseSRWLockExclusive(&pool_lock);
  if (s != INVALID_SOCKET) closesocket(s);
}

// Carries one request on a socket that no other thread uses meanwhile. Only a socket that finished
// its round trip goes back to the pool; otherwise the rest of an old reply could be read as the
// answer to a later call. A failed request is not sent again here.
bool exchange(void *, const wire::Bytes &request, wire::Bytes *reply) {
  const SOCKET s = take_connection();
  if (s == INVALID_SOCKET) return false;
  if (!round_trip(s, request, reply)) {
    closesocket(s);
    return false;
  }
  give_back(s);
  return true;
}

void fault(void *, const std::string &text) { die(text); }

bridge::Client client{nullptr, exchange, fault};

// Handles travel as signed 64-bit values: a 32-bit handle sign-extended, so
// that the helper sees pcsclite's value again.
std::int64_t to_wire(ULONG_PTR h) {
  // In a 32-bit build the handle 0xFFFFFFF0 becomes -16, not 4294967280, and from_wire turns -16
  // back into 0xFFFFFFF0.
  if constexpr (sizeof(ULONG_PTR) == 4)
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(h));
  else
    return static_cast<std::int64_t>(h);
}

ULONG_PTR from_wire(std::int64_t v, const char *call) {
  if constexpr (sizeof(ULONG_PTR) == 4) {
    // For example, -2147483648 passes and becomes 0x80000000, while +2147483648 ends the program,
    // as cutting it down would give the caller a different handle.
    if (v != static_cast<std::int32_t>(v))
      die(std::string(call) + ": the service's handle does not fit 32 bits");
  }
  return static_cast<ULONG_PTR>(v);
}

// The DWORD buffer lengths the caller passed, as the client's 32-bit ones.
static_assert(sizeof(DWORD) == sizeof(std::uint32_t));
// The result points at the caller's own variable, so what is written through it reaches the caller
// directly, and null stays null. It serves for state and protocol outputs as well as lengths.
std::uint32_t *len_arg(LPDWORD p) { return reinterpret_cast<std::uint32_t *>(p); }

// Being noreturn, it lets the stubs below leave out a return value.
[[noreturn]] void not_carried(const char *call) {
  die(std::string(call) + " is not carried by this bridge");
}

}  // namespace

extern "C" {

LONG WINAPI SCardEstablishContext(DWORD dwScope, LPCVOID pvReserved1, LPCVOID pvReserved2,
                                  LPSCARDCONTEXT phContext) {
  // Starts from the caller's present value because the copy back below runs whatever the result
  // is: if the call leaves value alone, the caller's handle is unchanged. SCardConnectA does the
  // same with its card handle.
  std::int64_t value = phContext ? to_wire(*phContext) : 0;
  const LONG rv = static_cast<LONG>(bridge::establish_context(
      client, dwScope, pvReserved1, pvReserved2, phContext ? &value : nullptr));
  if (phContext) *phContext = from_wire(value, "SCardEstablishContext");
  return rv;
}

LONG WINAPI SCardReleaseContext(SCARDCONTEXT hContext) {
  return static_cast<LONG>(bridge::release_context(client, to_wire(hContext)));
}

LONG WINAPI SCardIsValidContext(SCARDCONTEXT hContext) {
  return static_cast<LONG>(bridge::is_valid_context(client, to_wire(hContext)));
}

LONG WINAPI SCardListReadersA(SCARDCONTEXT hContext, LPCSTR mszGroups, LPSTR mszReaders,
                              LPDWORD pcchReaders) {
  return static_cast<LONG>(bridge::list_readers(client, to_wire(hContext), mszGroups,
                                                {mszReaders, len_arg(pcchReaders)}));
}

LONG WINAPI SCardFreeMemory(SCARDCONTEXT, LPCVOID pvMem) {
  // Handled without the client, so nothing is sent to the helper and the context is not looked at.
  bridge::free_memory(const_cast<void *>(pvMem));
  return SCARD_S_SUCCESS;
}

LONG WINAPI SCardConnectA(SCARDCONTEXT hContext, LPCSTR szReader, DWORD dwShareMode,
                          DWORD dwPreferredProtocols, LPSCARDHANDLE phCard,
                          LPDWORD pdwActiveProtocol) {
  std::int64_t card = phCard ? to_wire(*phCard) : 0;
  const LONG rv = static_cast<LONG>(
      bridge::connect(client, to_wire(hContext), szReader, dwShareMode, dwPreferredProtocols,
                      phCard ? &card : nullptr, len_arg(pdwActiveProtocol)));
  if (phCard) *phCard = from_wire(card, "SCardConnectA");
  return rv;
}

LONG WINAPI SCardDisconnect(SCARDHANDLE hCard, DWORD dwDisposition) {
  return static_cast<LONG>(bridge::disconnect(client, to_wire(hCard), dwDisposition));
}

LONG WINAPI SCardStatusA(SCARDHANDLE hCard, LPSTR szReaderName, LPDWORD pcchReaderLen,
                         LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr, LPDWORD pcbAtrLen) {
  return static_cast<LONG>(bridge::status(client, to_wire(hCard),
                                          {szReaderName, len_arg(pcchReaderLen)}, len_arg(pdwState),
                                          len_arg(pdwProtocol), {pbAtr, len_arg(pcbAtrLen)}));
}

// The short form: the reader's name is not asked for.
LONG WINAPI SCardState(SCARDHANDLE hCard, LPDWORD pdwState, LPDWORD pdwProtocol, LPBYTE pbAtr,
                       LPDWORD pcbAtrLen) {
  // Gives the shared status call a length to work with but no name buffer; whatever length ends up
  // here is dropped.
  std::uint32_t name_len = 0;
  return static_cast<LONG>(bridge::status(client, to_wire(hCard), {nullptr, &name_len},
                                          len_arg(pdwState), len_arg(pdwProtocol),
                                          {pbAtr, len_arg(pcbAtrLen)}));
}

LONG WINAPI SCardTransmit(SCARDHANDLE hCard, LPCSCARD_IO_REQUEST pioSendPci, LPCBYTE pbSendBuffer,
                          DWORD cbSendLength, LPSCARD_IO_REQUEST pioRecvPci, LPBYTE pbRecvBuffer,
                          LPDWORD pcbRecvLength) {
  // Both PCI pointers are only reinterpreted, not copied, so a null one stays null and the receive
  // one refers to the caller's own structure. This relies on the size check at the top.
  return static_cast<LONG>(
      bridge::transmit(client, to_wire(hCard), reinterpret_cast<const bridge::Pci *>(pioSendPci),
                       pbSendBuffer, cbSendLength, reinterpret_cast<bridge::Pci *>(pioRecvPci),
                       {pbRecvBuffer, len_arg(pcbRecvLength)}));
}

// Calls a host may make that the bridge does not carry: each ends the
// program with its name.
LONG WINAPI SCardListReadersW(SCARDCONTEXT, LPCWSTR, LPWSTR, LPDWORD) {
  not_carried("SCardListReadersW");
}
LONG WINAPI SCardListReaderGroupsA(SCARDCONTEXT, LPSTR, LPDWORD) {
  not_carried("SCardListReaderGroupsA");
}
LONG WINAPI SCardConnectW(SCARDCONTEXT, LPCWSTR, DWORD, DWORD, LPSCARDHANDLE, LPDWORD) {
  not_carried("SCardConnectW");
}
LONG WINAPI SCardReconnect(SCARDHANDLE, DWORD, DWORD, DWORD, LPDWORD) {
  not_carried("SCardReconnect");
}
LONG WINAPI SCardStatusW(SCARDHANDLE, LPWSTR, LPDWORD, LPDWORD, LPDWORD, LPBYTE, LPDWORD) {
  not_carried("SCardStatusW");
}
LONG WINAPI SCardGetStatusChangeA(SCARDCONTEXT, DWORD, LPSCARD_READERSTATEA, DWORD) {
  not_carried("SCardGetStatusChangeA");
}
LONG WINAPI SCardGetStatusChangeW(SCARDCONTEXT, DWORD, LPSCARD_READERSTATEW, DWORD) {
  not_carried("SCardGetStatusChangeW");
}
LONG WINAPI SCardCancel(SCARDCONTEXT) { not_carried("SCardCancel"); }
LONG WINAPI SCardBeginTransaction(SCARDHANDLE) { not_carried("SCardBeginTransaction"); }
LONG WINAPI SCardEndTransaction(SCARDHANDLE, DWORD) { not_carried("SCardEndTransaction"); }
LONG WINAPI SCardControl(SCARDHANDLE, DWORD, LPCVOID, DWORD, LPVOID, DWORD, LPDWORD) {
  not_carried("SCardControl");
}
LONG WINAPI SCardGetAttrib(SCARDHANDLE, DWORD, LPBYTE, LPDWORD) { not_carried("SCardGetAttrib"); }
LONG WINAPI SCardSetAttrib(SCARDHANDLE, DWORD, LPCBYTE, DWORD) { not_carried("SCardSetAttrib"); }

}  // extern "C"

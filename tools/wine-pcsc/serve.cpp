/*
 * Decodes one request, makes the matching pcsclite call and encodes the reply: the result code
 * first, then the outputs. Arguments are read in the order the client wrote them, and the shape is
 * checked before the service is called, so a malformed request has no effect on a card. Out and
 * Text hold the buffers and strings of a single call. Successful establish and release calls keep
 * the session's set of contexts current, and serve_end releases what is left in it.
 */
#include "serve.h"

#include <winscard.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace bridge {

namespace {

using wire::Bytes;
using wire::Op;
using wire::Reader;
using wire::Writer;

// A buffer the caller passes may be larger than any answer of the service;
// the helper lends one of at most this size and says so.
constexpr std::uint32_t lent_buffer_limit = 1u << 18;

// LONG can be 64 bits wide in pcsclite. Keeping the low 32 bits gives the same code whether the
// error came sign-extended or not: -2146435064 and 0x80100008 both become 0x80100008.
std::uint32_t code(LONG rv) { return static_cast<std::uint32_t>(static_cast<unsigned long>(rv)); }

// A caller's output buffer on this side: a lent buffer, the length variable,
// or the address that receives an allocated buffer.
struct Out {
  // allocates is kept apart from len because the service overwrites len with the real length,
  // after which the marker can no longer be seen there.
  bool data = false, has_len = false, allocates = false;
  DWORD len = 0;
  Bytes buffer;
  char *allocated = nullptr;
  // pcsclite releases what it allocated only for the context it was
  // allocated under.
  SCARDCONTEXT context = 0;

  bool read(Reader &r) {
    data = r.flag();
    has_len = r.flag();
    const std::uint32_t wire_len = r.u32();
    if (!has_len) return r.ok();
    if (data && wire_len == wire::autoallocate) {
      allocates = true;
      // pcsclite's DWORD may be wider than the 32-bit wire value, so its own marker is used in
      // place of the one received.
      len = SCARD_AUTOALLOCATE;
      return r.ok();
    }
    len = wire_len;
    // A caller that offers 1,000,000 bytes is lent 262,144, so the length in a request does not
    // decide how much memory the helper takes. The answer still fits the caller's larger buffer.
    if (len > lent_buffer_limit) len = lent_buffer_limit;
    // One byte at least, so that a buffer of length 0 is still a buffer.
    if (data) buffer.resize(len > 0 ? len : 1);
    return r.ok();
  }
  bool autoallocate() const { return allocates; }
  // What the service call takes for the buffer and for its length.
  void *buffer_arg() {
    if (!data) return nullptr;
    // For an allocated buffer the service expects the address of a pointer in the buffer argument
    // and stores the new address there.
    if (autoallocate()) return &allocated;
    return buffer.data();
  }
  DWORD *len_arg() { return has_len ? &len : nullptr; }
  void write(Writer &w, LONG rv) {
    // Bytes go back only on success and only if the caller gave a buffer. The length goes back in
    // either case, so a buffer that was too small is answered with the needed size and an empty
    // blob.
    const bool wrote = rv == SCARD_S_SUCCESS && data;
    const void *from = autoallocate() ? static_cast<const void *>(allocated) : buffer.data();
    std::uint32_t n = wrote ? static_cast<std::uint32_t>(len) : 0;
    // The length comes from the service, so the copy is held to what was really lent.
    if (!autoallocate() && n > buffer.size()) n = static_cast<std::uint32_t>(buffer.size());
    w.u32(has_len ? static_cast<std::uint32_t>(len) : 0);
    w.blob(from, n);
  }
  ~Out() {
    // Runs when the case is left, after write has put the bytes into the reply.
    if (allocated != nullptr) SCardFreeMemory(context, allocated);
  }
};

// A string argument: its bytes with a NUL added after them, so that even a
// string that arrives without its ending is read safely.
struct Text {
  bool present = false;
  std::string bytes;
  bool read(Reader &r) {
    present = r.flag();
    if (!present) return r.ok();
    std::uint32_t n = 0;
    const std::uint8_t *p = r.blob(&n);
    bytes.assign(reinterpret_cast<const char *>(p ? p : reinterpret_cast<const std::uint8_t *>("")),
                 n);
    // Two NULs, because a multi-string ends with an empty string: "A" sent without any ending is
    // then read as a list of one.
    bytes.push_back(0);
    bytes.push_back(0);
    return r.ok();
  }
  const char *arg() const { return present ? bytes.c_str() : nullptr; }
};

Bytes shape_fault(Op op) {
  return wire::fault_reply("a request of the wrong shape for operation " +
                           std::to_string(static_cast<std::uint32_t>(op)));
}

}  // namespace

Bytes serve(ServeSession &session, const Bytes &request) {
  Reader r(request);
  const auto op = static_cast<Op>(r.u32());
  Writer w;
  switch (op) {
    case Op::establish_context: {
      const DWORD scope = r.u32();
      const bool has_out = r.flag();
      // Starts as the caller's own value, which is what the reply carries if the service sets
      // nothing.
      SCARDCONTEXT context = static_cast<SCARDCONTEXT>(r.i64());
      if (!r.done()) return shape_fault(op);
      const LONG rv = SCardEstablishContext(scope, nullptr, nullptr, has_out ? &context : nullptr);
      if (rv == SCARD_S_SUCCESS && has_out) {
        // Connections of one process share the session on separate threads. The lock covers the
        // set alone, not the service call, so a slow call does not hold up the others.
        std::lock_guard<std::mutex> lock(session.mutex);
        session.contexts.insert(static_cast<std::int64_t>(context));
      }
      w.u32(code(rv)).i64(static_cast<std::int64_t>(context));
      return w.bytes;
    }
    case Op::release_context: {
      const std::int64_t context = r.i64();
      if (!r.done()) return shape_fault(op);
      const LONG rv = SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
      // After a failed release the context stays in the set, and serve_end tries it again.
      if (rv == SCARD_S_SUCCESS) {
        std::lock_guard<std::mutex> lock(session.mutex);
        session.contexts.erase(context);
      }
      w.u32(code(rv));
      return w.bytes;
    }
    case Op::is_valid_context: {
      const std::int64_t context = r.i64();
      if (!r.done()) return shape_fault(op);
      w.u32(code(SCardIsValidContext(static_cast<SCARDCONTEXT>(context))));
      return w.bytes;
    }
    case Op::list_readers: {
      const auto context = static_cast<SCARDCONTEXT>(r.i64());
      Text groups;
      Out names;
      // Set before the service call, since the destructor needs it to free an allocated list.
      names.context = context;
      if (!groups.read(r) || !names.read(r) || !r.done()) return shape_fault(op);
      const LONG rv = SCardListReaders(context, groups.arg(),
                                       static_cast<LPSTR>(names.buffer_arg()), names.len_arg());
      w.u32(code(rv));
      names.write(w, rv);
      return w.bytes;
    }
    case Op::connect: {
      const auto context = static_cast<SCARDCONTEXT>(r.i64());
      Text reader;
      if (!reader.read(r)) return shape_fault(op);
      const DWORD share = r.u32();
      // Windows and pcsclite number the raw protocol differently, so protocol values are
      // translated in both directions.
      const DWORD preferred = wire::protocol_to_pcsc(r.u32());
      const bool has_card = r.flag();
      SCARDHANDLE card = static_cast<SCARDHANDLE>(r.i64());
      const bool has_active = r.flag();
      const std::uint32_t active_before = r.u32();
      if (!r.done()) return shape_fault(op);
      DWORD active = active_before;
      const LONG rv = SCardConnect(context, reader.arg(), share, preferred,
                                   has_card ? &card : nullptr, has_active ? &active : nullptr);
      // A value equal to the one the caller sent goes back as it came: it is already in Windows
      // numbering, and translating it could change a variable the service never touched.
      const std::uint32_t active_out =
          active == active_before ? active_before
                                  : wire::protocol_to_win(static_cast<std::uint32_t>(active));
      w.u32(code(rv)).i64(static_cast<std::int64_t>(card)).u32(active_out);
      return w.bytes;
    }
    case Op::disconnect: {
      const auto card = static_cast<SCARDHANDLE>(r.i64());
      const DWORD disposition = r.u32();
      if (!r.done()) return shape_fault(op);
      w.u32(code(SCardDisconnect(card, disposition)));
      return w.bytes;
    }
    case Op::status: {
      const auto card = static_cast<SCARDHANDLE>(r.i64());
      Out name, atr;
      if (!name.read(r)) return shape_fault(op);
      const bool has_state = r.flag();
      const std::uint32_t state_before = r.u32();
      const bool has_protocol = r.flag();
      const std::uint32_t protocol_before = r.u32();
      if (!atr.read(r) || !r.done()) return shape_fault(op);
      // This request names a card but no context, and Out could not free an allocated buffer
      // without one.
      if (name.autoallocate() || atr.autoallocate())
        return wire::fault_reply("SCardStatus: buffers the service allocates are not carried");
      DWORD state = state_before, protocol = protocol_before;
      const LONG rv = SCardStatus(card, static_cast<LPSTR>(name.buffer_arg()), name.len_arg(),
                                  has_state ? &state : nullptr, has_protocol ? &protocol : nullptr,
                                  static_cast<LPBYTE>(atr.buffer_arg()), atr.len_arg());
      w.u32(code(rv));
      name.write(w, rv);
      // pcsclite gives the state as bit flags where Windows has a plain number, so a changed state
      // is translated; an unchanged one is the caller's own.
      w.u32(state == state_before ? state_before
                                  : wire::state_to_win(static_cast<std::uint32_t>(state)));
      w.u32(protocol == protocol_before
                ? protocol_before
                : wire::protocol_to_win(static_cast<std::uint32_t>(protocol)));
      atr.write(w, rv);
      return w.bytes;
    }
    case Op::transmit: {
      const auto card = static_cast<SCARDHANDLE>(r.i64());
      const bool has_pci = r.flag();
      // The record is built anew with this side's size, because pcsclite's fields can be wider
      // than the 32-bit ones of Windows.
      const SCARD_IO_REQUEST pci{wire::protocol_to_pcsc(r.u32()), sizeof(SCARD_IO_REQUEST)};
      const bool has_send = r.flag();
      std::uint32_t send_len = 0;
      const std::uint8_t *send = nullptr;
      // A blob brings its own length, while a null buffer comes with the length alone, just as the
      // client's transmit writes them.
      if (has_send)
        send = r.blob(&send_len);
      else
        send_len = r.u32();
      Out recv;
      if (!recv.read(r) || !r.done()) return shape_fault(op);
      if (recv.autoallocate())
        return wire::fault_reply("SCardTransmit: the service allocates no receive buffer");
      // A sent buffer of no bytes is still a buffer.
      const std::uint8_t none = 0;
      // The receive record is null because the client refuses calls that pass one.
      const LONG rv =
          SCardTransmit(card, has_pci ? &pci : nullptr, has_send ? (send ? send : &none) : nullptr,
                        send_len, nullptr, static_cast<LPBYTE>(recv.buffer_arg()), recv.len_arg());
      w.u32(code(rv));
      recv.write(w, rv);
      return w.bytes;
    }
    // The greeting is answered when a connection opens. Here it gets the same fault as a number
    // outside the enumeration, which matches no case.
    case Op::hello:
      break;
  }
  return wire::fault_reply("operation " + std::to_string(static_cast<std::uint32_t>(op)) +
                           " is not carried by this bridge");
}

// Called when the last connection of a session has closed, so there is no caller left to take a
// result code and the codes are dropped. Clearing the set makes a second call do nothing.
void serve_end(ServeSession &session) {
  std::lock_guard<std::mutex> lock(session.mutex);
  for (std::int64_t context : session.contexts)
    (void)SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
  session.contexts.clear();
}

}  // namespace bridge

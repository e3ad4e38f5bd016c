/*
 * Turns each smart-card call into one request and its reply into the caller's variables. A method
 * writes the operation and its arguments into a Writer, and Call makes the exchange and reads the
 * result code. The method then reads the outputs in the order the helper wrote them, and asks for
 * result() last, since that checks that the whole reply was used. A fault goes to the client's
 * handler and makes the method return wire::bridge_fault, with the caller's handle, state and
 * protocol variables left alone.
 */
#include "client.h"

#include <cstdlib>
#include <cstring>

namespace bridge {

namespace {

using wire::Bytes;
using wire::Op;
using wire::Reader;
using wire::Writer;

// A reply being read: the result first, then the call's outputs. A fault
// reply, an unreachable helper or a reply of the wrong shape is reported
// through the client's fault handler.
class Call {
 public:
  Call(Client &c, const Writer &request, const char *name) : c_(c), name_(name) {
    if (!c.exchange(c.self, request.bytes, &reply_)) {
      // The reader stays on its empty range and ok_ turns false, so result() gives bridge_fault
      // whatever the method does next.
      fail("the helper cannot be reached");
      return;
    }
    reader_ = Reader(reply_);
    rv_ = reader_.u32();
    if (rv_ == wire::bridge_fault) {
      std::uint32_t n = 0;
      const std::uint8_t *text = reader_.blob(&n);
      fail(text ? std::string(reinterpret_cast<const char *>(text), n) : "a fault");
    }
  }
  bool ok() const { return ok_; }
  std::uint32_t rv() const { return rv_; }
  Reader &in() { return reader_; }
  // The result, once every output has been read.
  std::uint32_t result() {
    if (ok_ && !reader_.done()) fail("a reply of the wrong shape");
    return ok_ ? rv_ : wire::bridge_fault;
  }
  void fail(const std::string &why) {
    // One call reports one fault; later ones would only follow from the first.
    if (!ok_) return;
    ok_ = false;
    c_.fault(c_.self, std::string(name_) + ": " + why);
  }

 private:
  Client &c_;
  const char *name_;
  Bytes reply_;
  Reader reader_{nullptr, 0};
  std::uint32_t rv_ = 0;
  bool ok_ = true;
};

void put_out(Writer &w, const OutBuffer &out) {
  // Only the shape of the buffer travels, not its bytes: whether each pointer is set, and the
  // capacity the caller stored in *len.
  w.u8(out.data != nullptr).u8(out.len != nullptr).u32(out.len ? *out.len : 0);
}

// The length the service left and, on success, the bytes it wrote.
void take_out(Call &call, std::uint32_t rv, const OutBuffer &out) {
  Reader &r = call.in();
  const std::uint32_t len = r.u32();
  std::uint32_t n = 0;
  const std::uint8_t *data = r.blob(&n);
  if (!r.ok() || !call.ok()) return;
  // Decided before *out.len is overwritten at the end, because that variable holds the request for
  // allocation.
  const bool allocate = out.data != nullptr && out.len != nullptr && *out.len == wire::autoallocate;
  if (rv == 0 && out.data != nullptr) {
    if (out.len != nullptr && n != len) return call.fail("a length other than the bytes sent");
    if (allocate) {
      // At least one byte, since malloc(0) may return null and would look like a lack of memory.
      void *p = std::malloc(n > 0 ? n : 1);
      if (p == nullptr) return call.fail("no memory for the allocated buffer");
      if (n > 0) std::memcpy(p, data, n);
      *static_cast<void **>(out.data) = p;
    } else {
      // *out.len still holds the caller's capacity here. Without a length the capacity is unknown,
      // so nothing is copied.
      if (out.len == nullptr || n > *out.len) return call.fail("more bytes than the buffer holds");
      if (n > 0) std::memcpy(out.data, data, n);
    }
  } else if (n != 0) {
    return call.fail("bytes with no buffer to take them");
  }
  // Also stored when the service call failed, so the caller learns the size it needs. With a
  // capacity of 10 and an answer of 33 bytes, the reply has length 33 and no bytes: *len becomes
  // 33 and the buffer stays as it was.
  if (out.len != nullptr) *out.len = len;
}

// A string argument, sent with its terminating NUL (two for a multi-string).
void put_text(Writer &w, const char *s, bool multi) {
  w.u8(s != nullptr);
  if (s == nullptr) return;
  std::size_t n = 0;
  // Each turn skips one string and its NUL until an empty string is met. For "A\0B\0\0", n goes 2,
  // 4 and then 5 with the final NUL. The caller's list must end that way, or the loop runs past
  // it.
  if (multi) {
    while (s[n] != 0) n += std::strlen(s + n) + 1;
    n += 1;
  } else {
    n = std::strlen(s) + 1;
  }
  w.blob(s, static_cast<std::uint32_t>(n));
}

}  // namespace

std::uint32_t establish_context(Client &c, std::uint32_t scope, const void *reserved1,
                                const void *reserved2, std::int64_t *context) {
  // An address in the caller's process means nothing to the helper, so a set pointer is refused,
  // not dropped.
  if (reserved1 != nullptr || reserved2 != nullptr) {
    c.fault(c.self, "SCardEstablishContext: reserved arguments are not carried");
    return wire::bridge_fault;
  }
  Writer w;
  // The present value of *context goes along, so that the reply can return it unchanged if the
  // service does not set it.
  w.op(Op::establish_context).u32(scope).u8(context != nullptr).i64(context ? *context : 0);
  Call call(c, w, "SCardEstablishContext");
  const std::int64_t value = call.in().i64();
  const std::uint32_t rv = call.result();
  // ok() speaks of the exchange, not of the service's result, so the value is stored even when rv
  // is an error code.
  if (call.ok() && context != nullptr) *context = value;
  return rv;
}

std::uint32_t release_context(Client &c, std::int64_t context) {
  Writer w;
  w.op(Op::release_context).i64(context);
  Call call(c, w, "SCardReleaseContext");
  return call.result();
}

std::uint32_t is_valid_context(Client &c, std::int64_t context) {
  Writer w;
  w.op(Op::is_valid_context).i64(context);
  Call call(c, w, "SCardIsValidContext");
  return call.result();
}

std::uint32_t list_readers(Client &c, std::int64_t context, const char *groups, OutBuffer names) {
  Writer w;
  w.op(Op::list_readers).i64(context);
  put_text(w, groups, true);
  put_out(w, names);
  Call call(c, w, "SCardListReadersA");
  take_out(call, call.rv(), names);
  return call.result();
}

std::uint32_t connect(Client &c, std::int64_t context, const char *reader, std::uint32_t share,
                      std::uint32_t preferred, std::int64_t *card, std::uint32_t *active) {
  Writer w;
  w.op(Op::connect).i64(context);
  put_text(w, reader, false);
  w.u32(share).u32(preferred);
  w.u8(card != nullptr).i64(card ? *card : 0);
  w.u8(active != nullptr).u32(active ? *active : 0);
  Call call(c, w, "SCardConnectA");
  const std::int64_t card_value = call.in().i64();
  const std::uint32_t active_value = call.in().u32();
  const std::uint32_t rv = call.result();
  // Tested after result(), which can itself find the reply misshapen and turn ok() false.
  if (call.ok()) {
    if (card != nullptr) *card = card_value;
    if (active != nullptr) *active = active_value;
  }
  return rv;
}

std::uint32_t disconnect(Client &c, std::int64_t card, std::uint32_t disposition) {
  Writer w;
  w.op(Op::disconnect).i64(card).u32(disposition);
  Call call(c, w, "SCardDisconnect");
  return call.result();
}

std::uint32_t status(Client &c, std::int64_t card, OutBuffer name, std::uint32_t *state,
                     std::uint32_t *protocol, OutBuffer atr) {
  Writer w;
  w.op(Op::status).i64(card);
  put_out(w, name);
  w.u8(state != nullptr).u32(state ? *state : 0);
  w.u8(protocol != nullptr).u32(protocol ? *protocol : 0);
  put_out(w, atr);
  Call call(c, w, "SCardStatusA");
  // Name, state, protocol, ATR: the reply has the same order as the request, and both must match
  // the status case in serve.
  take_out(call, call.rv(), name);
  const std::uint32_t state_value = call.in().u32();
  const std::uint32_t protocol_value = call.in().u32();
  take_out(call, call.rv(), atr);
  const std::uint32_t result = call.result();
  if (call.ok()) {
    if (state != nullptr) *state = state_value;
    if (protocol != nullptr) *protocol = protocol_value;
  }
  return result;
}

std::uint32_t transmit(Client &c, std::int64_t card, const Pci *send_pci, const std::uint8_t *send,
                       std::uint32_t send_len, Pci *recv_pci, OutBuffer recv) {
  if (recv_pci != nullptr) {
    c.fault(c.self, "SCardTransmit: a receive protocol record is not carried");
    return wire::bridge_fault;
  }
  // The record is two 32-bit fields, 8 bytes. A greater length means that protocol bytes follow
  // it, which the request has no place for.
  if (send_pci != nullptr && send_pci->length != sizeof(Pci)) {
    c.fault(c.self, "SCardTransmit: protocol information beyond the record is not carried");
    return wire::bridge_fault;
  }
  Writer w;
  w.op(Op::transmit).i64(card);
  w.u8(send_pci != nullptr).u32(send_pci ? send_pci->protocol : 0);
  // Without a buffer the length goes alone, so the service still sees a null pointer together with
  // the caller's own length.
  w.u8(send != nullptr);
  if (send != nullptr)
    w.blob(send, send_len);
  else
    w.u32(send_len);
  put_out(w, recv);
  Call call(c, w, "SCardTransmit");
  take_out(call, call.rv(), recv);
  return call.result();
}

// Pairs with the malloc in take_out. The calling program may use another C runtime, whose free
// must not be given this memory.
void free_memory(void *p) { std::free(p); }

}  // namespace bridge

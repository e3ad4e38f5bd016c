// The Windows side of the bridge as plain code: each smart-card call made
// into a request, sent through a transport, and the helper's reply written
// into the caller's variables and buffers by the service's rules. Handles
// are signed 64-bit values here, DWORDs 32-bit; the DLL converts.
#pragma once

#include <cstdint>
#include <string>

#include "wire.h"

namespace bridge {

struct Client {
  void *self = nullptr;
  // One request and its reply; false when the helper cannot be reached.
  bool (*exchange)(void *self, const wire::Bytes &request, wire::Bytes *reply) = nullptr;
  // A call the bridge cannot carry. The DLL ends the program here; if the
  // handler returns, the call returns wire::bridge_fault.
  void (*fault)(void *self, const std::string &text) = nullptr;
};

// A caller's output buffer: data may be NULL (the length is asked for), len
// may be NULL (the service decides), and *len == wire::autoallocate makes
// data a pointer to where the allocated buffer's address goes (released with
// free_memory).
struct OutBuffer {
  void *data;
  std::uint32_t *len;
};

// SCARD_IO_REQUEST as Windows lays it out on every architecture.
struct Pci {
  std::uint32_t protocol;
  std::uint32_t length;
};

std::uint32_t establish_context(Client &c, std::uint32_t scope, const void *reserved1,
                                const void *reserved2, std::int64_t *context);
std::uint32_t release_context(Client &c, std::int64_t context);
std::uint32_t is_valid_context(Client &c, std::int64_t context);
std::uint32_t list_readers(Client &c, std::int64_t context, const char *groups, OutBuffer names);
std::uint32_t connect(Client &c, std::int64_t context, const char *reader, std::uint32_t share,
                      std::uint32_t preferred, std::int64_t *card, std::uint32_t *active);
std::uint32_t disconnect(Client &c, std::int64_t card, std::uint32_t disposition);
std::uint32_t status(Client &c, std::int64_t card, OutBuffer name, std::uint32_t *state,
                     std::uint32_t *protocol, OutBuffer atr);
std::uint32_t transmit(Client &c, std::int64_t card, const Pci *send_pci, const std::uint8_t *send,
                       std::uint32_t send_len, Pci *recv_pci, OutBuffer recv);
// Releases a buffer the bridge allocated for the caller.
void free_memory(void *p);

}  // namespace bridge

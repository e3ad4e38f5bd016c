// The native side of the bridge: one request carried out with pcsclite and
// its reply. Native only.
#pragma once

#include <cstdint>
#include <mutex>
#include <set>

#include "wire.h"

namespace bridge {

// The contexts one Windows process established and has not released; the
// helper releases them when the process's last connection closes, as the
// service does when a program ends.
struct ServeSession {
  std::mutex mutex;
  std::set<std::int64_t> contexts;
};

wire::Bytes serve(ServeSession &session, const wire::Bytes &request);
void serve_end(ServeSession &session);

}  // namespace bridge

// wine-pcsc-helper [PORT]: the native end of the smart-card bridge. Listens
// on 127.0.0.1:PORT (0 or none: a port the system picks), prints the port on
// its first output line, and carries out each request of the Windows
// winscard.dll with pcsclite, on the pcscd that PCSCLITE_CSOCK_NAME names or
// the default one. It ends with its parent, or on SIGTERM.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "serve.h"

namespace {

using wire::Bytes;

// Sessions by the id a Windows process sends in its hello, with the number of
// its open connections.
struct Sessions {
  std::mutex mutex;
  std::map<std::uint64_t, std::pair<std::shared_ptr<bridge::ServeSession>, int>> open;

  std::shared_ptr<bridge::ServeSession> join(std::uint64_t id) {
    std::lock_guard<std::mutex> lock(mutex);
    auto &entry = open[id];
    if (!entry.first) entry.first = std::make_shared<bridge::ServeSession>();
    ++entry.second;
    return entry.first;
  }
  void leave(std::uint64_t id) {
    std::shared_ptr<bridge::ServeSession> ended;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = open.find(id);
      if (it == open.end() || --it->second.second > 0) return;
      ended = it->second.first;
      open.erase(it);
    }
    bridge::serve_end(*ended);
  }
};

bool read_exact(int fd, void *p, std::size_t n) {
  auto *b = static_cast<std::uint8_t *>(p);
  while (n > 0) {
    const ssize_t got = read(fd, b, n);
    if (got <= 0) return false;
    b += got;
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

bool read_message(int fd, Bytes *message) {
  std::uint8_t head[4];
  if (!read_exact(fd, head, 4)) return false;
  const std::uint32_t n =
      head[0] | head[1] << 8 | head[2] << 16 | static_cast<std::uint32_t>(head[3]) << 24;
  if (n > wire::max_message) return false;
  message->resize(n);
  return read_exact(fd, message->data(), n);
}

bool write_message(int fd, const Bytes &payload) {
  wire::Writer w;
  w.blob(payload.data(), static_cast<std::uint32_t>(payload.size()));
  const std::uint8_t *p = w.bytes.data();
  std::size_t n = w.bytes.size();
  while (n > 0) {
    const ssize_t put = send(fd, p, n, MSG_NOSIGNAL);
    if (put <= 0) return false;
    p += put;
    n -= static_cast<std::size_t>(put);
  }
  return true;
}

void serve_connection(Sessions &sessions, int fd) {
  Bytes message;
  // The first message names the protocol version and the process's session.
  if (read_message(fd, &message)) {
    wire::Reader r(message);
    const auto op = static_cast<wire::Op>(r.u32());
    const std::uint32_t version = r.u32();
    const auto id = static_cast<std::uint64_t>(r.i64());
    if (!r.done() || op != wire::Op::hello || version != wire::version) {
      (void)write_message(fd, wire::fault_reply("the bridge and its helper are of different "
                                                "versions"));
    } else {
      wire::Writer ok;
      ok.u32(0);
      std::shared_ptr<bridge::ServeSession> session = sessions.join(id);
      bool open = write_message(fd, ok.bytes);
      while (open && read_message(fd, &message))
        open = write_message(fd, bridge::serve(*session, message));
      sessions.leave(id);
    }
  }
  close(fd);
}

}  // namespace

int main(int argc, char **argv) {
  prctl(PR_SET_PDEATHSIG, SIGTERM);
  if (getppid() == 1) return 1;
  const unsigned long port = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 0;
  const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (listener < 0 || port > 65535 ||
      bind(listener, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 ||
      listen(listener, 64) != 0 ||
      getsockname(listener, reinterpret_cast<sockaddr *>(&addr), &len) != 0) {
    std::perror("wine-pcsc-helper: cannot listen on 127.0.0.1");
    return 1;
  }
  std::printf("%u\n", ntohs(addr.sin_port));
  std::fflush(stdout);

  Sessions sessions;
  for (;;) {
    const int fd = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    std::thread([&sessions, fd] { serve_connection(sessions, fd); }).detach();
  }
}

// A TCP server on 127.0.0.1 that a test starts for one connection, with a
// scripted behaviour, and stops again when it goes out of scope.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

enum class ServerScript {
  echo,             // sends back what it receives, until the client closes
  send_then_hold,   // sends the bytes, then keeps the connection open
  send_then_close,  // sends the bytes, then closes
  reset,            // resets the connection when the client's first byte arrives
                    // (not at once: a reset before the client's connect has
                    // returned would fail the connect itself)
};

class TcpServer {
 public:
  explicit TcpServer(ServerScript script, std::vector<std::uint8_t> bytes = {});
  ~TcpServer();
  TcpServer(const TcpServer &) = delete;
  TcpServer &operator=(const TcpServer &) = delete;

  int port() const { return port_; }
  bool listening() const { return listener_ != bad_socket; }

  // A port on 127.0.0.1 where nothing listens: bound once, then let go.
  static int unused_port();

  static constexpr std::intptr_t bad_socket = -1;

 private:
  void serve();

  ServerScript script_;
  std::vector<std::uint8_t> bytes_;
  std::intptr_t listener_ = bad_socket;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// The sockets layer for the test's own sockets (a start-up on Windows).
struct TestSockets {
  TestSockets();
  ~TestSockets();
};

// The TCP exports against servers this test starts on 127.0.0.1.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstring>
#include <numeric>
#include <vector>

#if defined(_WIN32)
#include <winsock2.h>
#else
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

#include "handles.h"
#include "hostbridge.h"
#include "support/library.h"
#include "tcp_server.h"

namespace {

using Bytes = std::vector<std::uint8_t>;
using Clock = std::chrono::steady_clock;

long ms_since(Clock::time_point start) {
  return static_cast<long>(
      std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count());
}

Bytes counting_bytes(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  std::iota(b.begin(), b.end(), first);
  return b;
}

#if defined(_WIN32)
constexpr bool on_wine_like_target = true;
#else
constexpr bool on_wine_like_target = false;
#endif

// Processor time the whole process has used so far, from its own accounting.
long process_cpu_ms() {
#if defined(_WIN32)
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return -1;
  auto ms = [](const FILETIME &t) {
    return static_cast<long>(
        ((static_cast<std::uint64_t>(t.dwHighDateTime) << 32) | t.dwLowDateTime) / 10000);
  };
  return ms(kernel) + ms(user);
#else
  rusage use{};
  if (getrusage(RUSAGE_SELF, &use) != 0) return -1;
  auto ms = [](const timeval &t) { return static_cast<long>(t.tv_sec * 1000 + t.tv_usec / 1000); };
  return ms(use.ru_utime) + ms(use.ru_stime);
#endif
}

// Only the test's own start-up of the sockets layer is held (Windows): every
// one the library took has been released, and none that it did not take.
void expect_only_the_tests_start_up() {
#if defined(_WIN32)
  EXPECT_EQ(WSACleanup(), 0);
  EXPECT_NE(WSACleanup(), 0);
  WSADATA data;
  ASSERT_EQ(WSAStartup(MAKEWORD(2, 2), &data), 0);
#endif
}

// A value that was never a socket of this process.
constexpr intptr_t never_a_socket = 0x4321;

class Tcp : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_NE(connect_, nullptr);
    ASSERT_NE(close_, nullptr);
    ASSERT_NE(send_, nullptr);
    ASSERT_NE(recv_, nullptr);
    handles_before_ = open_handle_count();
    ASSERT_GT(handles_before_, 0) << "cannot count the open handles";
  }

  // Every test closes what it opened: the process holds as many handles as
  // before. (Wine makes some handles at first use, so there the check is
  // the repeated round of RepeatedUseLeavesNoHandleBehind.)
  void TearDown() override {
    if (!HasFailure() && !on_wine_like_target) {
      EXPECT_EQ(open_handle_count(), handles_before_);
    }
  }

  // The bytes go out and come back from an echo server.
  void expect_echo(intptr_t s, const Bytes &out) {
    ASSERT_EQ(send_(s, out.data(), static_cast<int>(out.size())), 0);
    Bytes in(out.size(), 0);
    int received = 0;
    EXPECT_EQ(recv_(s, in.data(), static_cast<int>(in.size()), &received, 5000), 0);
    EXPECT_EQ(in, out);
  }

  // The one byte that makes a reset server reset the connection.
  void poke(intptr_t s) {
    const unsigned char byte = 0x55;
    ASSERT_EQ(send_(s, &byte, 1), 0);
  }

  intptr_t connect_to(const TcpServer &server) {
    EXPECT_TRUE(server.listening());
    return connect_("127.0.0.1", server.port());
  }

  TestSockets sockets_;
  long handles_before_ = 0;
  hb_Socket_Connect_fn connect_ = HB_EXPORT_FN(Socket_Connect);
  hb_Socket_Close_fn close_ = HB_EXPORT_FN(Socket_Close);
  hb_Socket_Send_fn send_ = HB_EXPORT_FN(Socket_Send);
  hb_Socket_Recv_fn recv_ = HB_EXPORT_FN(Socket_Recv);
};

TEST_F(Tcp, EchoServerReturnsWhatWasSent) {
  TcpServer server(ServerScript::echo);
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  for (std::size_t size : {std::size_t{1}, std::size_t{10}, std::size_t{200000}}) {
    const Bytes out = counting_bytes(size, static_cast<std::uint8_t>(size));
    ASSERT_EQ(send_(s, out.data(), static_cast<int>(out.size())), 0) << size;
    Bytes in(size + 16, 0);
    int received = -1;
    // The buffer is larger than the reply and the server stays: the time-out ends the call.
    EXPECT_EQ(recv_(s, in.data(), static_cast<int>(size), &received, 10000), 0) << size;
    ASSERT_EQ(received, static_cast<int>(size));
    in.resize(size);
    EXPECT_EQ(in, out) << size;
  }
  EXPECT_EQ(close_(s), 0);
}

struct ReceiveCase {
  const char *name;
  ServerScript script;
  int size;
  int timeout_ms;
  int result;
  int received;
  long min_ms, max_ms;  // loose bounds on the call's own time-outs
};

// The server sends 10 bytes (1 to 10) before anything else.
const ReceiveCase receive_cases[] = {
    {"held open: the time-out ends the call", ServerScript::send_then_hold, 100, 3000, -1, 10,
     3000 - 40, 6500},
    {"closed after the bytes", ServerScript::send_then_close, 100, 3000, 0, 10, 0, 2900},
    {"closed, no time-out", ServerScript::send_then_close, 100, -1, 0, 10, 0, 2900},
    {"buffer fills first", ServerScript::send_then_hold, 4, 3000, 0, 4, 0, 2900},
    {"one receive only", ServerScript::send_then_hold, 100, 0, 0, 10, 0, 2900},
};

TEST_F(Tcp, ReceiveEndsAsTheServerAndTheTimeOutSay) {
  for (const ReceiveCase &c : receive_cases) {
    SCOPED_TRACE(c.name);
    TcpServer server(c.script, counting_bytes(10));
    const intptr_t s = connect_to(server);
    ASSERT_NE(s, -1);
    if (c.timeout_ms == 0) {
      // Let the bytes arrive first: a time-out of 0 makes one receive only.
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    Bytes in(static_cast<std::size_t>(c.size), 0);
    int received = -1;
    const auto start = Clock::now();
    EXPECT_EQ(recv_(s, in.data(), c.size, &received, c.timeout_ms), c.result);
    const long took = ms_since(start);
    EXPECT_GE(took, c.min_ms);
    EXPECT_LE(took, c.max_ms);
    ASSERT_EQ(received, c.received);
    in.resize(static_cast<std::size_t>(received));
    EXPECT_EQ(in, counting_bytes(static_cast<std::size_t>(received)));
    EXPECT_EQ(close_(s), 0);
  }
}

TEST_F(Tcp, BytesBeyondTheBufferWaitForTheNextCall) {
  TcpServer server(ServerScript::send_then_hold, counting_bytes(10));
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  unsigned char in[16] = {};
  int received = -1;
  EXPECT_EQ(recv_(s, in, 4, &received, 3000), 0);
  ASSERT_EQ(received, 4);
  EXPECT_EQ(Bytes(in, in + 4), counting_bytes(4));
  EXPECT_EQ(recv_(s, in, 6, &received, 3000), 0);
  ASSERT_EQ(received, 6);
  EXPECT_EQ(Bytes(in, in + 6), counting_bytes(6, 5));
  EXPECT_EQ(close_(s), 0);
}

// A silent server: one receive of at most the one-second wait, nothing received.
TEST_F(Tcp, TimeOutZeroMakesOneReceiveOnly) {
  TcpServer server(ServerScript::send_then_hold);
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  unsigned char in[8];
  int received = -1;
  const auto start = Clock::now();
  EXPECT_EQ(recv_(s, in, sizeof in, &received, 0), 0);
  const long took = ms_since(start);
  EXPECT_EQ(received, 0);
  EXPECT_GE(took, 800);
  EXPECT_LE(took, 3000);
  EXPECT_EQ(close_(s), 0);
}

// Without a time-out the call ends with -1 once the server's close or a
// broken connection shows before any byte, instead of receiving for ever.
TEST_F(Tcp, NoTimeOutEndsOnCloseOrResetBeforeAnyByte) {
  for (ServerScript script : {ServerScript::send_then_close, ServerScript::reset}) {
    SCOPED_TRACE(script == ServerScript::reset ? "reset" : "closed");
    TcpServer server(script);
    const intptr_t s = connect_to(server);
    ASSERT_NE(s, -1);
    if (script == ServerScript::reset) poke(s);
    unsigned char in[8];
    int received = -1;
    const auto start = Clock::now();
    EXPECT_EQ(recv_(s, in, sizeof in, &received, -1), -1);
    EXPECT_EQ(received, 0);
    EXPECT_LE(ms_since(start), 5000);
    // The socket stays usable for the close.
    EXPECT_EQ(close_(s), 0);
  }
}

TEST_F(Tcp, AResetConnectionFailsSendAndReceive) {
  TcpServer server(ServerScript::reset);
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  poke(s);
  unsigned char in[8];
  int received = -1;
  EXPECT_EQ(recv_(s, in, sizeof in, &received, 2000), -1);
  EXPECT_EQ(received, 0);
  const Bytes out = counting_bytes(100000);
  int result = 0;
  // The first send after a reset may still be taken by the system; the next cannot.
  for (int i = 0; i < 3 && result == 0; ++i)
    result = send_(s, out.data(), static_cast<int>(out.size()));
  EXPECT_EQ(result, -1);
  EXPECT_EQ(close_(s), 0);
}

TEST_F(Tcp, SendCountsZeroAndNegative) {
  TcpServer server(ServerScript::echo);
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  const unsigned char out[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  EXPECT_EQ(send_(s, out, 0), 0);
  EXPECT_EQ(send_(s, out, -5), -1);
  // Neither sent a byte: the echo has nothing to return.
  unsigned char in[8];
  int received = -1;
  EXPECT_EQ(recv_(s, in, sizeof in, &received, 0), 0);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(close_(s), 0);
}

TEST_F(Tcp, ReceiveRefusesBadArguments) {
  TcpServer server(ServerScript::send_then_hold, counting_bytes(10));
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  unsigned char in[8];
  int received = -1;
  EXPECT_EQ(recv_(s, in, -1, &received, 1000), -1);
  EXPECT_EQ(received, 0);
  received = -1;
  EXPECT_EQ(recv_(s, nullptr, 8, &received, 1000), -1);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(recv_(s, in, 8, nullptr, 1000), -1);
  // None of them took a byte.
  EXPECT_EQ(recv_(s, in, 8, &received, 3000), 0);
  ASSERT_EQ(received, 8);
  EXPECT_EQ(Bytes(in, in + 8), counting_bytes(8));
  EXPECT_EQ(close_(s), 0);
}

struct ConnectFailure {
  const char *name;
  const char *address;
  bool closed_port;
};

TEST_F(Tcp, ConnectFailsWithinTheConnectWait) {
  const ConnectFailure cases[] = {
      {"nothing listens", "127.0.0.1", true},
      {"not dotted IPv4 text", "not-an-address", false},
      {"a host name", "localhost", false},
      {"no text at all", nullptr, false},
  };
  for (const ConnectFailure &c : cases) {
    SCOPED_TRACE(c.name);
    const int port = c.closed_port ? TcpServer::unused_port() : 80;
    const auto start = Clock::now();
    EXPECT_EQ(connect_(c.address, port), -1);
    EXPECT_LE(ms_since(start), 7000);
  }
}

TEST_F(Tcp, SeveralConnectionsAtOnceEachHoldTheirOwnStartUp) {
  TcpServer a(ServerScript::echo), b(ServerScript::echo), c(ServerScript::echo);
  intptr_t s[3] = {connect_to(a), connect_to(b), connect_to(c)};
  for (intptr_t x : s) ASSERT_NE(x, -1);
  EXPECT_NE(s[0], s[1]);
  EXPECT_NE(s[1], s[2]);
  // Closing one leaves the others working.
  for (int closed = 0; closed < 3; ++closed) {
    for (int i = closed; i < 3; ++i) {
      const unsigned char out[3] = {static_cast<unsigned char>(i), 0x5A,
                                    static_cast<unsigned char>(closed)};
      ASSERT_EQ(send_(s[i], out, 3), 0);
      unsigned char in[3] = {};
      int received = 0;
      EXPECT_EQ(recv_(s[i], in, 3, &received, 5000), 0);
      EXPECT_EQ(std::memcmp(in, out, 3), 0) << i;
    }
    EXPECT_EQ(close_(s[closed]), 0);
  }
  expect_only_the_tests_start_up();
}

// A second close of a socket, or a close of a value that is no socket,
// closes nothing and releases no start-up: the other connection lives on.
TEST_F(Tcp, CloseRefusesWhatIsNoOpenSocket) {
  TcpServer a(ServerScript::echo), b(ServerScript::echo);
  const intptr_t sa = connect_to(a), sb = connect_to(b);
  ASSERT_NE(sa, -1);
  ASSERT_NE(sb, -1);
  // Both servers have accepted once their echo is back: no descriptor the
  // test process opens later can take sa's number and be closed by mistake.
  expect_echo(sa, {1, 2, 3});
  expect_echo(sb, {4});
  EXPECT_EQ(close_(sa), 0);
  EXPECT_EQ(close_(sa), -1);
  EXPECT_EQ(close_(sa), -1);
  EXPECT_EQ(close_(never_a_socket), -1);
  EXPECT_EQ(close_(-1), -1);
  if (sizeof(intptr_t) > 4) {
    // A value beyond the descriptor range must not wrap onto B.
    EXPECT_EQ(close_(static_cast<intptr_t>((static_cast<std::uint64_t>(1) << 32) |
                                           static_cast<std::uint32_t>(sb))),
              -1);
  }
  expect_echo(sb, {9, 8, 7, 6, 5});
  EXPECT_EQ(close_(sb), 0);
  EXPECT_EQ(close_(sb), -1);
  expect_only_the_tests_start_up();
}

#if !defined(_WIN32)
// A descriptor of the host's own that is no socket stays open.
TEST_F(Tcp, CloseLeavesAPipeOfTheHostOpen) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  EXPECT_EQ(close_(fds[0]), -1);
  EXPECT_EQ(close_(fds[1]), -1);
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  EXPECT_EQ(c, 'x');
  close(fds[0]);
  close(fds[1]);
}
#endif

// Ports are 16-bit: a number outside 1 to 65535 is refused before anything
// is opened, rather than cut to its low bits (P + 65536 would reach P).
TEST_F(Tcp, ConnectRefusesPortsOutsideTheRange) {
  TcpServer server(ServerScript::echo);
  ASSERT_TRUE(server.listening());
  const int p = server.port();
  for (int port : {0, -1, 65536, p + 65536, p - 65536, p + 131072, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(connect_("127.0.0.1", port), -2);
    EXPECT_EQ(connect_(nullptr, port), -2);
  }
  // The server's one connection is still there for a connect to P itself.
  const intptr_t s = connect_("127.0.0.1", p);
  ASSERT_NE(s, -1);
  expect_echo(s, {0x12, 0x34});
  EXPECT_EQ(close_(s), 0);
  // The refused connects held no start-up.
  expect_only_the_tests_start_up();
}

// A connection that answers every receive at once (closed by the server
// before a byte, or no socket at all) makes the call wait for its time-out
// asleep, not spinning: the process's processor time stays far below the
// time the call took.
TEST_F(Tcp, ReceiveWaitsAsleepOnADeadConnection) {
  TcpServer server(ServerScript::send_then_close);
  const intptr_t s = connect_to(server);
  ASSERT_NE(s, -1);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // let the close arrive
  for (intptr_t target : {s, never_a_socket}) {
    SCOPED_TRACE(target == s ? "closed by the server" : "no socket");
    unsigned char in[8];
    int received = -1;
    const long cpu_before = process_cpu_ms();
    ASSERT_GE(cpu_before, 0);
    const auto start = Clock::now();
    EXPECT_EQ(recv_(target, in, sizeof in, &received, 1500), -1);
    const long took = ms_since(start);
    const long cpu = process_cpu_ms() - cpu_before;
    EXPECT_EQ(received, 0);
    EXPECT_GE(took, 1500 - 40);
    EXPECT_LE(took, 4000);
    EXPECT_LT(cpu, took / 4) << "processor time " << cpu << " ms in " << took << " ms";
  }
  EXPECT_EQ(close_(s), 0);
}

TEST_F(Tcp, RepeatedUseLeavesNoHandleBehind) {
  const long growth = handle_growth([&] {
    {
      TcpServer server(ServerScript::send_then_close, counting_bytes(10));
      const intptr_t s = connect_to(server);
      ASSERT_NE(s, -1);
      unsigned char in[16];
      int received = 0;
      EXPECT_EQ(recv_(s, in, sizeof in, &received, 3000), 0);
      EXPECT_EQ(close_(s), 0);
    }
    {
      TcpServer server(ServerScript::reset);
      const intptr_t s = connect_to(server);
      ASSERT_NE(s, -1);
      poke(s);
      unsigned char in[16];
      int received = 0;
      EXPECT_EQ(recv_(s, in, sizeof in, &received, -1), -1);
      EXPECT_EQ(close_(s), 0);
    }
    EXPECT_EQ(connect_("127.0.0.1", TcpServer::unused_port()), -1);
    EXPECT_EQ(connect_("not-an-address", 80), -1);
  });
  EXPECT_EQ(growth, 0);
}

}  // namespace

// The serial channel on a pty: the library holds the terminal end as its
// port, the test drives the other end as the device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "channels/serial.h"
#include "handles.h"
#include "platform/platform.h"
#include "serial_io.h"

namespace {

// A pty pair; the device end stays with the test.
struct Pty {
  int device = -1;
  std::string port_path;

  bool open_pair() {
    device = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (device < 0 || grantpt(device) != 0 || unlockpt(device) != 0) return false;
    const char *name = ptsname(device);
    if (name == nullptr) return false;
    port_path = name;
    return fcntl(device, F_SETFL, fcntl(device, F_GETFL) | O_NONBLOCK) == 0;
  }
  // Unplugs the line: the port's end sees a hang-up.
  void unplug() {
    if (device >= 0) close(device);
    device = -1;
  }
  ~Pty() { unplug(); }
};

bool wait_for(int fd, short events, int ms) {
  pollfd p{fd, events, 0};
  return poll(&p, 1, ms) > 0 && (p.revents & events) != 0;
}

}  // namespace

class SerialIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(pty_.open_pair());
    port_ = serial_open_device(pty_.port_path.c_str(), 3, 9600);
    ASSERT_NE(port_, -1) << pty_.port_path;
  }
  void TearDown() override {
    if (port_ != -1) {
      EXPECT_EQ(serial_close(port_), 0);
    }
  }

  bool peer_write(const std::uint8_t *data, std::size_t n) {
    while (n > 0) {
      const ssize_t put = write(pty_.device, data, n);
      if (put > 0) {
        data += put;
        n -= static_cast<std::size_t>(put);
      } else if (put < 0 && errno != EAGAIN && errno != EINTR) {
        return false;
      } else {
        // A full line may not wake the writer at once: try again soon.
        wait_for(pty_.device, POLLOUT, 1);
      }
    }
    return true;
  }

  std::size_t peer_read(std::uint8_t *data, std::size_t n, int wait_ms) {
    std::size_t got = 0;
    const auto start = Clock::now();
    while (got < n && ms_since(start) < wait_ms) {
      if (!wait_for(pty_.device, POLLIN, 20)) continue;
      const ssize_t r = read(pty_.device, data + got, n - got);
      if (r > 0) got += static_cast<std::size_t>(r);
    }
    return got;
  }

  static int recv_(std::intptr_t h, unsigned char *b, int size, int *received, int timeout) {
    return serial_recv(h, b, size, received, timeout);
  }
  static int send_(std::intptr_t h, const unsigned char *d, unsigned int n) { return serial_send(h, d, n); }
  static int clear_(std::intptr_t h) { return serial_clear(h); }

  Pty pty_;
  std::intptr_t port_ = -1;
};

#include "serial_io_cases.h"

// The port table on pty ports: opens by number, closes by number and by handle.
class SerialTable : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(a_.open_pair());
    ASSERT_TRUE(b_.open_pair());
    handles_before_ = open_handle_count();
    ASSERT_GT(handles_before_, 0) << "cannot count the open handles";
  }
  void TearDown() override {
    for (int port = 0; port < serial_port_count; ++port) (void)serial_close_by_port(port);
    if (!HasFailure()) {
      EXPECT_EQ(open_handle_count(), handles_before_);
    }
  }
  Pty a_, b_;
  long handles_before_ = 0;
};

TEST_F(SerialTable, NumbersWithoutAnEntryAreRefused) {
  for (int port : {-1, 256, 100000}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(serial_open_device(a_.port_path.c_str(), port, 9600), -1);
    EXPECT_EQ(serial_close_by_port(port), -1);
  }
  EXPECT_EQ(serial_close_by_port(200), -1) << "never opened";
}

TEST_F(SerialTable, CloseByPortClosesOnceThenRefuses) {
  const std::intptr_t h = serial_open_device(a_.port_path.c_str(), 3, 9600);
  ASSERT_NE(h, -1);
  EXPECT_EQ(serial_table_entry(3), h);
  EXPECT_EQ(serial_close_by_port(3), 0);
  EXPECT_EQ(serial_table_entry(3), -1);
  EXPECT_EQ(serial_close_by_port(3), -1);
  // The handle is really closed: the end can be opened afresh.
  const std::intptr_t again = serial_open_device(a_.port_path.c_str(), 3, 9600);
  EXPECT_NE(again, -1);
}

TEST_F(SerialTable, CloseByHandleEmptiesTheEntry) {
  const std::intptr_t h = serial_open_device(a_.port_path.c_str(), 12, 115200);
  ASSERT_NE(h, -1);
  EXPECT_EQ(serial_close(h), 0);
  EXPECT_EQ(serial_table_entry(12), -1);
  EXPECT_EQ(serial_close_by_port(12), -1);
}

// No sharing: a second open of an open port fails and the first stays in the table.
TEST_F(SerialTable, ASecondOpenOfAnOpenPortFails) {
  const std::intptr_t h = serial_open_device(a_.port_path.c_str(), 3, 9600);
  ASSERT_NE(h, -1);
  EXPECT_EQ(serial_open_device(a_.port_path.c_str(), 3, 9600), -1);
  EXPECT_EQ(serial_open_device(a_.port_path.c_str(), 4, 9600), -1);
  EXPECT_EQ(serial_table_entry(3), h);
  EXPECT_EQ(serial_table_entry(4), -1);
  // The first handle still works.
  const unsigned char byte[1] = {0x42};
  EXPECT_EQ(serial_send(h, byte, 1), 0);
  EXPECT_EQ(serial_close_by_port(3), 0);
}

// A new open of a number replaces its entry; the older handle stays open
// until closed by handle.
TEST_F(SerialTable, AReopenedNumberHoldsTheNewestHandle) {
  const std::intptr_t first = serial_open_device(a_.port_path.c_str(), 5, 9600);
  const std::intptr_t second = serial_open_device(b_.port_path.c_str(), 5, 9600);
  ASSERT_NE(first, -1);
  ASSERT_NE(second, -1);
  EXPECT_EQ(serial_table_entry(5), second);
  EXPECT_EQ(serial_close(first), 0);
  EXPECT_EQ(serial_table_entry(5), second) << "closing the older handle emptied the newer entry";
  EXPECT_EQ(serial_close_by_port(5), 0);
}

TEST_F(SerialTable, FailedOpensLeaveNothingOpen) {
  // No such device; not a terminal; a rate the system has no name for.
  EXPECT_EQ(serial_open_device("/nonexistent/tty", 3, 9600), -1);
  EXPECT_EQ(serial_open_device("/dev/null", 3, 9600), -1);
  EXPECT_EQ(serial_open_device(a_.port_path.c_str(), 3, 12345), -1);
  EXPECT_EQ(serial_table_entry(3), -1);
}

TEST(SerialNames, PortNumbersNameTheirDevices) {
  struct Case {
    int port;
    const char *name;
    const char *path;  // where the name leads on this system
  };
  const Case cases[] = {
      {1, "COM1", "/dev/ttyS0"},
      {3, "COM3", "/dev/ttyS2"},
      {9, "COM9", "/dev/ttyS8"},
      {10, "\\\\.\\COM10", "/dev/ttyS9"},
      {12, "\\\\.\\COM12", "/dev/ttyS11"},
      {255, "\\\\.\\COM255", "/dev/ttyS254"},
  };
  for (const Case &c : cases) {
    char name[serial_name_room];
    ASSERT_TRUE(serial_device_name(c.port, name));
    EXPECT_STREQ(name, c.name);
    char path[64];
    ASSERT_TRUE(platform_serial_path(name, path, sizeof path));
    EXPECT_STREQ(path, c.path);
  }
  char path[64];
  EXPECT_FALSE(platform_serial_path("COM0", path, sizeof path)) << "COM numbers start at 1";
  ASSERT_TRUE(platform_serial_path("/dev/pts/7", path, sizeof path));
  EXPECT_STREQ(path, "/dev/pts/7");
}

// An unplugged line fails every transfer, and the handle can still be closed.
TEST(SerialUnplugged, TransfersFailAndTheHandleStillCloses) {
  Pty pty;
  ASSERT_TRUE(pty.open_pair());
  const long before = open_handle_count();
  const std::intptr_t h = serial_open_device(pty.port_path.c_str(), 7, 9600);
  ASSERT_NE(h, -1);
  pty.unplug();
  unsigned char buffer[8];
  int received = -1;
  // No time-out: nothing but the failure can end the call.
  EXPECT_EQ(serial_recv(h, buffer, sizeof buffer, &received, -1), -1);
  EXPECT_EQ(received, 0);
  EXPECT_EQ(serial_clear(h), -1);
  EXPECT_EQ(serial_send(h, buffer, sizeof buffer), -1);
  EXPECT_EQ(serial_close_by_port(7), 0);
  EXPECT_EQ(open_handle_count(), before - 1);  // the device end is gone too
}

// Only a serial device (a terminal, also one whose line hung up) is closed:
// descriptors of the host's own that are no terminal stay open.
TEST(SerialClose, RefusesWhatIsNoSerialDevice) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const int null_fd = open("/dev/null", O_RDWR | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  char path[] = "/tmp/hb-serial-close-XXXXXX";
  const int file_fd = mkostemp(path, O_CLOEXEC);
  ASSERT_GE(file_fd, 0);
  unlink(path);
  const int closed_fd = dup(null_fd);
  ASSERT_GE(closed_fd, 0);
  close(closed_fd);
  std::vector<std::intptr_t> refused = {-1,
                                        fds[0],
                                        fds[1],
                                        null_fd,
                                        file_fd,
                                        closed_fd,
                                        static_cast<std::intptr_t>(0x100000000LL + fds[0])};
  if (!isatty(0)) refused.push_back(0);  // the host's standard input
  for (std::intptr_t h : refused) {
    SCOPED_TRACE(h);
    EXPECT_EQ(serial_close(h), -1);
  }
  for (int fd : {fds[0], fds[1], null_fd, file_fd}) EXPECT_EQ(fcntl(fd, F_GETFD), FD_CLOEXEC) << fd;
  if (!isatty(0)) {
    EXPECT_NE(fcntl(0, F_GETFD), -1) << "standard input was closed";
  }
  ASSERT_EQ(write(fds[1], "x", 1), 1);
  char c = 0;
  EXPECT_EQ(read(fds[0], &c, 1), 1);
  for (int fd : {fds[0], fds[1], null_fd, file_fd}) close(fd);

  // A real port closes once; the second close is refused.
  Pty pty;
  ASSERT_TRUE(pty.open_pair());
  const std::intptr_t h = serial_open_device(pty.port_path.c_str(), 9, 9600);
  ASSERT_NE(h, -1);
  EXPECT_EQ(serial_close(h), 0);
  EXPECT_EQ(serial_close(h), -1);
  EXPECT_EQ(serial_close_by_port(9), -1);
}

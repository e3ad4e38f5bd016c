// The serial channel on a pty: the library holds the terminal end as its
// port, the test drives the other end as the device.
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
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
  static int send_(std::intptr_t h, const unsigned char *d, unsigned int n) {
    return serial_send(h, d, n);
  }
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

// A scratch folder for COM<n> links, removed with everything in it.
struct LinkFolder {
  std::string path;
  LinkFolder() {
    char name[] = "/tmp/hb-serial-XXXXXX";
    if (mkdtemp(name) != nullptr) path = name;
  }
  ~LinkFolder() {
    if (!path.empty()) (void)!std::system(("rm -rf '" + path + "'").c_str());
  }
  void link(const std::string &name, const std::string &target) const {
    ASSERT_EQ(symlink(target.c_str(), (path + "/" + name).c_str()), 0) << name;
  }
};

std::string mapped(const char *name) {
  char path[4096];
  return platform_serial_path(name, path, sizeof path) ? path : "(refused)";
}

TEST(SerialNames, PortNumbersNameTheirDevices) {
  const LinkFolder empty;  // no links: the numbers keep their ttyS meaning
  setenv("HOSTBRIDGE_SERIAL_DIR", empty.path.c_str(), 1);
  struct Case {
    int port;
    const char *name;
    const char *path;  // where the name leads on this system
  };
  const Case cases[] = {
      {1, "COM1", "/dev/ttyS0"},           {3, "COM3", "/dev/ttyS2"},
      {9, "COM9", "/dev/ttyS8"},           {10, "\\\\.\\COM10", "/dev/ttyS9"},
      {12, "\\\\.\\COM12", "/dev/ttyS11"}, {255, "\\\\.\\COM255", "/dev/ttyS254"},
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

// Links named COM<n> give numbers to any tty; the same no-sharing rules hold
// through them.
TEST(SerialLinks, ALinkedNumberOpensItsTarget) {
  Pty a, b;
  ASSERT_TRUE(a.open_pair());
  ASSERT_TRUE(b.open_pair());
  const LinkFolder folder;
  folder.link("COM3", a.port_path);
  folder.link("COM12", b.port_path);
  setenv("HOSTBRIDGE_SERIAL_DIR", folder.path.c_str(), 1);
  EXPECT_EQ(mapped("COM3"), folder.path + "/COM3");
  EXPECT_EQ(mapped("\\\\.\\COM12"), folder.path + "/COM12");
  EXPECT_EQ(mapped("COM4"), "/dev/ttyS3") << "a number without a link keeps its meaning";

  for (const auto &[port, pty] : {std::pair<int, Pty *>{3, &a}, {12, &b}}) {
    SCOPED_TRACE(port);
    const std::intptr_t h = serial_open(port, 115200);
    ASSERT_NE(h, -1);
    const unsigned char out[] = {0x10, 0x20, static_cast<unsigned char>(port)};
    ASSERT_EQ(serial_send(h, out, sizeof out), 0);
    unsigned char seen[3] = {};
    std::size_t got = 0;
    for (int i = 0; i < 100 && got < sizeof seen; ++i) {
      if (!wait_for(pty->device, POLLIN, 20)) continue;
      const ssize_t r = read(pty->device, seen + got, sizeof seen - got);
      if (r > 0) got += static_cast<std::size_t>(r);
    }
    ASSERT_EQ(got, sizeof seen);
    EXPECT_EQ(std::memcmp(seen, out, sizeof out), 0);
    const unsigned char back[] = {0x7E, 0x00, 0x81};
    ASSERT_EQ(write(pty->device, back, sizeof back), 3);
    unsigned char in[8];
    int received = 0;
    EXPECT_EQ(serial_recv(h, in, sizeof in, &received, 1000), 0);
    ASSERT_EQ(received, 3);
    EXPECT_EQ(std::memcmp(in, back, sizeof back), 0);
    EXPECT_EQ(serial_close_by_port(port), 0);
  }
}

TEST(SerialLinks, NoSharingThroughLinks) {
  Pty a;
  ASSERT_TRUE(a.open_pair());
  const LinkFolder folder;
  folder.link("COM3", a.port_path);
  folder.link("COM5", a.port_path);
  setenv("HOSTBRIDGE_SERIAL_DIR", folder.path.c_str(), 1);
  const std::intptr_t h = serial_open(3, 9600);
  ASSERT_NE(h, -1);
  EXPECT_EQ(serial_open(5, 9600), -1) << "a second name for an open device";
  EXPECT_EQ(serial_open_device(a.port_path.c_str(), 6, 9600), -1) << "the device by its path";
  EXPECT_EQ(serial_open(3, 9600), -1);
  EXPECT_EQ(serial_table_entry(3), h);
  EXPECT_EQ(serial_close(h), 0);
  const std::intptr_t again = serial_open(5, 9600);
  EXPECT_NE(again, -1) << "free again once closed";
  EXPECT_EQ(serial_close(again), 0);
}

TEST(SerialLinks, FoldersAreLookedAtInTheirOrder) {
  const LinkFolder runtime, chosen;
  ASSERT_EQ(mkdir((runtime.path + "/hostbridge").c_str(), 0700), 0);
  const std::string runtime_links = runtime.path + "/hostbridge";
  ASSERT_EQ(symlink("/dev/null", (runtime_links + "/COM7").c_str()), 0);
  chosen.link("COM8", "/dev/null");
  setenv("XDG_RUNTIME_DIR", runtime.path.c_str(), 1);

  unsetenv("HOSTBRIDGE_SERIAL_DIR");
  EXPECT_EQ(mapped("COM7"), runtime_links + "/COM7");
  EXPECT_EQ(mapped("COM8"), "/dev/ttyS7");
  setenv("HOSTBRIDGE_SERIAL_DIR", "", 1);  // empty counts as not set
  EXPECT_EQ(mapped("COM7"), runtime_links + "/COM7");
  // A chosen folder is the only one looked at.
  setenv("HOSTBRIDGE_SERIAL_DIR", chosen.path.c_str(), 1);
  EXPECT_EQ(mapped("COM7"), "/dev/ttyS6");
  EXPECT_EQ(mapped("COM8"), chosen.path + "/COM8");
  // Only an absolute runtime folder counts.
  unsetenv("HOSTBRIDGE_SERIAL_DIR");
  setenv("XDG_RUNTIME_DIR", "relative", 1);
  EXPECT_NE(mapped("COM7"), "relative/hostbridge/COM7");
  unsetenv("XDG_RUNTIME_DIR");
}

TEST(SerialLinks, ALinkLeadingNowhereFailsInsteadOfFallingBack) {
  const LinkFolder folder;
  folder.link("COM9", folder.path + "/unplugged-adapter");
  setenv("HOSTBRIDGE_SERIAL_DIR", folder.path.c_str(), 1);
  EXPECT_EQ(mapped("COM9"), folder.path + "/COM9");
  EXPECT_EQ(serial_open(9, 9600), -1);
  EXPECT_EQ(serial_table_entry(9), -1);
  // A link the caller's room cannot hold is refused, not replaced by ttyS.
  char small[8];
  EXPECT_FALSE(platform_serial_path("COM9", small, sizeof small));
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

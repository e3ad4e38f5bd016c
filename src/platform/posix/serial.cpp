// Serial devices through termios. COM<n> is a link named COM<n> in the
// serial folder when there is one (so USB adapters and other ttys get a
// number), else /dev/ttyS<n-1>, the mapping that Wine uses by default, so a
// host sees the same numbers on both systems.
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"

namespace {

int as_fd(std::intptr_t h) { return static_cast<int>(h); }

// The termios constant of a rate in bits per second; B0 for rates the
// system has no constant for.
speed_t speed_of(std::uint32_t baud) {
  struct Rate {
    std::uint32_t bits;
    speed_t speed;
  };
  static constexpr Rate rates[] = {
      {50, B50},           {75, B75},           {110, B110},         {134, B134},
      {150, B150},         {200, B200},         {300, B300},         {600, B600},
      {1200, B1200},       {1800, B1800},       {2400, B2400},       {4800, B4800},
      {9600, B9600},       {19200, B19200},     {38400, B38400},     {57600, B57600},
      {115200, B115200},   {230400, B230400},   {460800, B460800},   {500000, B500000},
      {576000, B576000},   {921600, B921600},   {1000000, B1000000}, {1152000, B1152000},
      {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
      {3500000, B3500000}, {4000000, B4000000},
  };
  for (const Rate &r : rates)
    if (r.bits == baud) return r.speed;
  return B0;
}

// The n of "COM<n>" or "\\.\COM<n>", or -1.
long com_number(const char *name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0) name += 4;
  if (std::strncmp(name, "COM", 3) != 0) return -1;
  name += 3;
  if (*name < '0' || *name > '9') return -1;
  long n = 0;
  for (; *name >= '0' && *name <= '9'; ++name) {
    n = n * 10 + (*name - '0');
    if (n > 1000000) return -1;
  }
  return *name == 0 ? n : -1;
}

bool fits(int written, std::size_t room) {
  return written >= 0 && static_cast<std::size_t>(written) < room;
}

// Writes "<folder>/COM<n>" to link when that entry exists (a link that
// leads nowhere included: the open then fails rather than reaching another
// device). HOSTBRIDGE_SERIAL_DIR, when set and not empty, is the only
// folder looked at; otherwise $XDG_RUNTIME_DIR/hostbridge, then
// /etc/hostbridge/serial.
bool serial_link(long n, char (&link)[4096]) {
  const auto found = [&](const char *folder, const char *sub) {
    struct stat st;
    return fits(std::snprintf(link, sizeof link, "%s%s/COM%ld", folder, sub, n), sizeof link) &&
           lstat(link, &st) == 0;
  };
  const char *chosen = std::getenv("HOSTBRIDGE_SERIAL_DIR");
  if (chosen != nullptr && *chosen != 0) return found(chosen, "");
  const char *runtime = std::getenv("XDG_RUNTIME_DIR");
  return (runtime != nullptr && *runtime == '/' && found(runtime, "/hostbridge")) ||
         found("/etc/hostbridge/serial", "");
}

}  // namespace

bool platform_serial_path(const char *name, char *path, std::size_t room) {
  const long n = com_number(name);
  if (n < 0) return fits(std::snprintf(path, room, "%s", name), room);
  if (n == 0) return false;  // COM numbers start at 1
  // A link too long for the room fails rather than falling back to ttyS.
  char link[4096];
  if (serial_link(n, link)) return fits(std::snprintf(path, room, "%s", link), room);
  return fits(std::snprintf(path, room, "/dev/ttyS%ld", n - 1), room);
}

std::intptr_t platform_serial_open(const char *name) {
  char path[4096];
  if (!platform_serial_path(name, path, sizeof path)) return platform_bad_handle;
  const int fd = open(path, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return platform_bad_handle;
  // No sharing: the lock keeps out every other open of this library (also a
  // privileged one, which TIOCEXCL lets through); TIOCEXCL keeps out other
  // programs.
  if (!isatty(fd) || flock(fd, LOCK_EX | LOCK_NB) != 0 || ioctl(fd, TIOCEXCL) != 0) {
    close(fd);
    return platform_bad_handle;
  }
  return fd;
}

bool platform_serial_set_line(std::intptr_t h, std::uint32_t baud) {
  const speed_t speed = speed_of(baud);
  if (speed == B0) return false;
  termios t;
  if (tcgetattr(as_fd(h), &t) != 0) return false;
  // Raw bytes both ways: no translation, no echo, no signals, no software
  // flow control; hardware flow control keeps the driver's setting.
  t.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL |
                                      IXON | IXOFF | IXANY | INPCK);
  t.c_oflag &= ~static_cast<tcflag_t>(OPOST);
  t.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | PARENB | CSTOPB);
  t.c_cflag |= CS8 | CREAD | CLOCAL;
  if (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0) return false;
  return tcsetattr(as_fd(h), TCSANOW, &t) == 0;
}

bool platform_serial_set_queues(std::intptr_t h, std::uint32_t, std::uint32_t) {
  // The tty layer sizes its own buffers; there is nothing to ask for.
  return isatty(as_fd(h)) != 0;
}

bool platform_serial_purge(std::intptr_t h) { return tcflush(as_fd(h), TCIOFLUSH) == 0; }

bool platform_serial_set_reads_immediate(std::intptr_t h) {
  // The descriptor is non-blocking, so a read with nothing pending fails with
  // EAGAIN at once; VMIN 1 keeps a read of 0 bytes for a hung-up line.
  termios t;
  if (tcgetattr(as_fd(h), &t) != 0) return false;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  return tcsetattr(as_fd(h), TCSANOW, &t) == 0;
}

int platform_serial_read(std::intptr_t h, void *buffer, std::uint32_t n) {
  if (n == 0) return 0;
  for (;;) {
    const ssize_t got = read(as_fd(h), buffer, n > 0x7FFFFFFFu ? 0x7FFFFFFFu : n);
    if (got > 0) return static_cast<int>(got);
    if (got == 0) return -1;  // the line hung up
    if (errno == EINTR) continue;
    return errno == EAGAIN || errno == EWOULDBLOCK ? 0 : -1;
  }
}

std::int64_t platform_serial_write(std::intptr_t h, const void *data, std::uint32_t n) {
  // Writes block as they do with the driver's usual write time-outs of 0:
  // while the output buffer is full, wait for room.
  for (;;) {
    const ssize_t put = write(as_fd(h), data, n);
    if (put >= 0) return put;
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return -1;
    pollfd p{as_fd(h), POLLOUT, 0};
    if (poll(&p, 1, -1) < 0 && errno != EINTR) return -1;
    if (p.revents & (POLLERR | POLLNVAL)) return -1;
  }
}

bool platform_serial_is_device(std::intptr_t h) {
  // A value that is no descriptor at all must not wrap onto one.
  if (h < 0 || h > INT_MAX) return false;
  struct stat st;
  if (fstat(as_fd(h), &st) != 0 || !S_ISCHR(st.st_mode)) return false;
  // A terminal answers the query; one whose line hung up (an unplugged
  // device, a pty whose other end closed) fails it with EIO and must still
  // be closable. Other character devices fail it with ENOTTY.
  return isatty(as_fd(h)) != 0 || errno == EIO;
}

bool platform_serial_close(std::intptr_t h) {
  (void)ioctl(as_fd(h), TIOCNXCL);
  return close(as_fd(h)) == 0;
}

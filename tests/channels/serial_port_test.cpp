// The serial exports on COM ports of the Wine prefix. The test runs with a
// pty pair (tests/channels/serial-pair-run): one end is COM3 and COM12, the
// port under test; the other is COM20, which this test drives as the device.
#include <windows.h>

#include "handles.h"
#include "hostbridge.h"
#include "serial_io.h"
#include "support/library.h"

namespace {

// The device end: plain kernel32 calls, reads returning at once.
struct Device {
  HANDLE h = INVALID_HANDLE_VALUE;

  bool open() {
    h = CreateFileA("\\\\.\\COM20", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                    nullptr);
    if (h == INVALID_HANDLE_VALUE) return false;
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    return SetCommTimeouts(h, &t) && PurgeComm(h, PURGE_RXCLEAR | PURGE_TXCLEAR);
  }
  ~Device() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }

  bool write(const std::uint8_t *data, std::size_t n) {
    while (n > 0) {
      DWORD put = 0;
      if (!WriteFile(h, data, static_cast<DWORD>(n), &put, nullptr)) return false;
      data += put;
      n -= put;
    }
    return true;
  }

  std::size_t read(std::uint8_t *data, std::size_t n, int wait_ms) {
    std::size_t got = 0;
    const auto start = Clock::now();
    while (got < n && ms_since(start) < wait_ms) {
      DWORD r = 0;
      if (!ReadFile(h, data + got, static_cast<DWORD>(n - got), &r, nullptr)) break;
      got += r;
      if (r == 0) Sleep(1);
    }
    return got;
  }
};

struct SerialExports {
  hb_COM_Open_fn open = HB_EXPORT_FN(COM_Open);
  hb_COM_Close_fn close = HB_EXPORT_FN(COM_Close);
  hb_COM_CloseByPort_fn close_by_port = HB_EXPORT_FN(COM_CloseByPort);
  hb_COM_ClearBuf_fn clear = HB_EXPORT_FN(COM_ClearBuf);
  hb_COM_Send_fn send = HB_EXPORT_FN(COM_Send);
  hb_COM_Recv_fn recv = HB_EXPORT_FN(COM_Recv);
};

}  // namespace

class SerialIo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.open()) << "COM20 is missing: run through serial-pair-run";
    port_ = com_.open(3, 9600);
    ASSERT_NE(port_, -1);
  }
  void TearDown() override {
    if (port_ != -1) {
      EXPECT_EQ(com_.close(port_), 0);
    }
  }

  bool peer_write(const std::uint8_t *data, std::size_t n) { return device_.write(data, n); }
  std::size_t peer_read(std::uint8_t *data, std::size_t n, int wait_ms) {
    return device_.read(data, n, wait_ms);
  }
  int recv_(intptr_t h, unsigned char *b, int size, int *received, int timeout) {
    return com_.recv(h, b, size, received, timeout);
  }
  int send_(intptr_t h, const unsigned char *d, unsigned int n) { return com_.send(h, d, n); }
  int clear_(intptr_t h) { return com_.clear(h); }

  SerialExports com_;
  Device device_;
  intptr_t port_ = -1;
};

#include "serial_io_cases.h"

class SerialPorts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(device_.open()) << "COM20 is missing: run through serial-pair-run";
    ASSERT_GT(open_handle_count(), 0) << "cannot count the open handles";
  }
  // One byte each way shows that the handle reaches the device.
  void expect_line_works(intptr_t h, std::uint8_t mark) {
    const std::uint8_t out[1] = {mark};
    ASSERT_EQ(com_.send(h, out, 1), 0);
    std::uint8_t in[1] = {};
    ASSERT_EQ(device_.read(in, 1, 2000), 1u);
    EXPECT_EQ(in[0], mark);
    const std::uint8_t back[1] = {static_cast<std::uint8_t>(~mark)};
    ASSERT_TRUE(device_.write(back, 1));
    unsigned char got[4] = {};
    int received = 0;
    EXPECT_EQ(com_.recv(h, got, sizeof got, &received, 2000), 0);
    ASSERT_EQ(received, 1);
    EXPECT_EQ(got[0], back[0]);
  }

  SerialExports com_;
  Device device_;
};

// Port 3 is "COM3", port 12 the device-namespace name "\\.\COM12": both
// lead to the same line here.
TEST_F(SerialPorts, PortNumbersOpenTheirDevices) {
  for (int port : {3, 12}) {
    SCOPED_TRACE(port);
    const intptr_t h = com_.open(port, 9600);
    ASSERT_NE(h, -1);
    expect_line_works(h, static_cast<std::uint8_t>(0xA0 + port));
    EXPECT_EQ(com_.close_by_port(port), 0);
  }
}

TEST_F(SerialPorts, CloseByPortRefusesNumbersWithoutAnOpenEntry) {
  for (int port : {-1, 256, 200}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(com_.close_by_port(port), -1);
  }
  const intptr_t h = com_.open(3, 115200);
  ASSERT_NE(h, -1);
  EXPECT_EQ(com_.close_by_port(3), 0);
  EXPECT_EQ(com_.close_by_port(3), -1);
}

TEST_F(SerialPorts, CloseByHandleEmptiesTheEntry) {
  const intptr_t h = com_.open(12, 9600);
  ASSERT_NE(h, -1);
  EXPECT_EQ(com_.close(h), 0);
  EXPECT_EQ(com_.close_by_port(12), -1);
}

TEST_F(SerialPorts, OpensThatCannotSucceedLeaveNothingOpen) {
  // Numbers without a table entry, and a port with no device behind it.
  for (int port : {-1, 256, 7}) {
    SCOPED_TRACE(port);
    EXPECT_EQ(com_.open(port, 9600), -1);
    EXPECT_EQ(com_.close_by_port(port), -1);
  }
}

// Wine makes some handles once, at first use: a leak shows as growth from
// one round of the same calls to the next.
TEST_F(SerialPorts, RepeatedUseLeavesNoHandleBehind) {
  const long growth = handle_growth([&] {
    const intptr_t a = com_.open(3, 9600);
    ASSERT_NE(a, -1);
    expect_line_works(a, 0x31);
    EXPECT_EQ(com_.close(a), 0);
    const intptr_t b = com_.open(12, 19200);
    ASSERT_NE(b, -1);
    EXPECT_EQ(com_.clear(b), 0);
    EXPECT_EQ(com_.close_by_port(12), 0);
    EXPECT_EQ(com_.open(7, 9600), -1);
    EXPECT_EQ(com_.open(256, 9600), -1);
  });
  EXPECT_EQ(growth, 0);
}

// hbcli serial PORT BAUD [--send HEX] [--recv SIZE] [--timeout MS]
// hbcli tcp ADDRESS PORT [--send HEX] [--recv SIZE] [--timeout MS]
//
// A small terminal: opens the channel, sends the bytes, receives up to SIZE
// bytes (printed as hex) within the time-out, and closes again.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cli.h"
#include "hostbridge.h"

namespace {

const char serial_usage[] =
    "usage: hbcli serial PORT BAUD [--send HEX] [--recv SIZE] [--timeout MS]\n"
    "  opens COM<PORT>, sends HEX, receives up to SIZE bytes within MS (default 1000)";
const char tcp_usage[] =
    "usage: hbcli tcp ADDRESS PORT [--send HEX] [--recv SIZE] [--timeout MS]\n"
    "  connects to ADDRESS:PORT, sends HEX, receives up to SIZE bytes within MS (default 1000)";

struct Exchange {
  Bytes send;
  int recv_size = 0;
  int timeout_ms = 1000;
};

bool parse_int(const char *text, int *value) {
  char *end = nullptr;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != 0 || v < -2147483647L - 1 || v > 2147483647L) return false;
  *value = static_cast<int>(v);
  return true;
}

// The options after the two positional arguments; false on bad input.
bool parse_exchange(int argc, char **argv, Exchange *x) {
  for (int i = 3; i < argc; ++i) {
    const char *a = argv[i];
    if (i + 1 >= argc) return false;
    const char *v = argv[++i];
    if (std::strcmp(a, "--send") == 0) {
      if (!cli_parse_hex(v, &x->send)) return false;
    } else if (std::strcmp(a, "--recv") == 0) {
      if (!parse_int(v, &x->recv_size) || x->recv_size < 0) return false;
    } else if (std::strcmp(a, "--timeout") == 0) {
      if (!parse_int(v, &x->timeout_ms)) return false;
    } else {
      return false;
    }
  }
  return true;
}

// Received bytes are printed even when the time-out ended the reception.
int finish_receive(const char *name, int rc, const Bytes &buffer, int received) {
  if (received > 0) cli_print_hex(buffer.data(), static_cast<std::size_t>(received));
  return rc == 0 ? 0 : cli_report(name, rc);
}

}  // namespace

int cmd_serial(const HbLibrary *lib, int argc, char **argv) {
  Exchange x;
  int port = 0, baud = 0;
  if (argc < 3 || !parse_int(argv[1], &port) || !parse_int(argv[2], &baud) ||
      !parse_exchange(argc, argv, &x))
    return cli_usage(serial_usage);
  auto open = cli_function<hb_COM_Open_fn>(lib, "COM_Open");
  auto close = cli_function<hb_COM_Close_fn>(lib, "COM_Close");
  auto send = cli_function<hb_COM_Send_fn>(lib, "COM_Send");
  auto recv = cli_function<hb_COM_Recv_fn>(lib, "COM_Recv");
  if (!open || !close || !send || !recv) return 1;

  const intptr_t h = open(port, baud);
  if (h == -1) return cli_report("COM_Open", -1);
  int status = 0;
  if (!x.send.empty()) {
    const int rc = send(h, x.send.data(), static_cast<unsigned int>(x.send.size()));
    if (rc != 0) status = cli_report("COM_Send", rc);
  }
  if (status == 0 && x.recv_size > 0) {
    Bytes buffer(static_cast<std::size_t>(x.recv_size));
    int received = 0;
    const int rc = recv(h, buffer.data(), x.recv_size, &received, x.timeout_ms);
    status = finish_receive("COM_Recv", rc, buffer, received);
  }
  const int rc = close(h);
  if (rc != 0 && status == 0) status = cli_report("COM_Close", rc);
  return status;
}

int cmd_tcp(const HbLibrary *lib, int argc, char **argv) {
  Exchange x;
  int port = 0;
  if (argc < 3 || !parse_int(argv[2], &port) || !parse_exchange(argc, argv, &x))
    return cli_usage(tcp_usage);
  auto connect = cli_function<hb_Socket_Connect_fn>(lib, "Socket_Connect");
  auto close = cli_function<hb_Socket_Close_fn>(lib, "Socket_Close");
  auto send = cli_function<hb_Socket_Send_fn>(lib, "Socket_Send");
  auto recv = cli_function<hb_Socket_Recv_fn>(lib, "Socket_Recv");
  if (!connect || !close || !send || !recv) return 1;

  const intptr_t s = connect(argv[1], port);
  if (s == -1) return cli_report("Socket_Connect", -1);
  int status = 0;
  if (!x.send.empty()) {
    const int rc = send(s, x.send.data(), static_cast<int>(x.send.size()));
    if (rc != 0) status = cli_report("Socket_Send", rc);
  }
  if (status == 0 && x.recv_size > 0) {
    Bytes buffer(static_cast<std::size_t>(x.recv_size));
    int received = 0;
    const int rc = recv(s, buffer.data(), x.recv_size, &received, x.timeout_ms);
    status = finish_receive("Socket_Recv", rc, buffer, received);
  }
  const int rc = close(s);
  if (rc != 0 && status == 0) status = cli_report("Socket_Close", rc);
  return status;
}

// hbcli serial PORT BAUD [--send HEX] [--recv SIZE] [--timeout MS] [--exact] [--hex|--text]
// hbcli tcp ADDRESS PORT [the same options]
//
// A small terminal: opens the channel, sends the bytes, receives up to SIZE
// bytes within the time-out, prints them and closes again.
#include <cstdio>
#include <string>

#include "cli.h"
#include "hostbridge.h"
#include "opts.h"
#include "stream.h"

namespace {

struct Exchange {
  Bytes send;
  long recv_size = 0;
  long timeout_ms = 1000;
  bool exact = false;
  bool text = false;
};

// An open channel and its exports. Receive and close have one shape for
// both kinds; the send counts differ in type (unsigned for a port).
struct Channel {
  std::string what;  // "COM3", "127.0.0.1:7"
  intptr_t handle = -1;
  hb_COM_Send_fn com_send = nullptr;
  hb_Socket_Send_fn socket_send = nullptr;
  hb_COM_Recv_fn recv = nullptr;
  hb_COM_Close_fn close = nullptr;
  std::string send_name, close_name;
};

// The family's Send, Recv and Close ("COM", "Socket"); false after a message.
bool channel_exports(const HbLibrary *lib, const std::string &family, Channel *ch) {
  ch->send_name = family + "_Send";
  ch->close_name = family + "_Close";
  void *send = cli_export(lib, ch->send_name.c_str());
  ch->recv = cli_function<hb_COM_Recv_fn>(lib, (family + "_Recv").c_str());
  ch->close = cli_function<hb_COM_Close_fn>(lib, ch->close_name.c_str());
  if (family == "COM")
    ch->com_send = reinterpret_cast<hb_COM_Send_fn>(send);
  else
    ch->socket_send = reinterpret_cast<hb_Socket_Send_fn>(send);
  return send != nullptr && ch->recv != nullptr && ch->close != nullptr;
}

int channel_send(const Channel &ch, const Bytes &b) {
  if (ch.com_send != nullptr)
    return ch.com_send(ch.handle, b.data(), static_cast<unsigned int>(b.size()));
  return ch.socket_send(ch.handle, b.data(), static_cast<int>(b.size()));
}

int parse_exchange(const Opts &o, Exchange *x) {
  if (o.has("send") && !cli_parse_hex(o.get("send"), &x->send))
    return cli_usage("--send takes hex text");
  if (o.has("recv") && !cli_parse_int(o.get("recv"), 0, 1 << 24, &x->recv_size))
    return cli_usage("--recv takes a count of bytes from 0 to 16777216");
  if (o.has("timeout") && !cli_parse_int(o.get("timeout"), -1, 2147483647L, &x->timeout_ms))
    return cli_usage("--timeout takes milliseconds (0: one read, -1: no limit)");
  if (!opts_exclusive(o, "hex", "text")) return cli_usage_error;
  if ((o.has("exact") || o.has("hex") || o.has("text") || o.has("timeout")) && !o.has("recv"))
    return cli_usage("--exact, --hex, --text and --timeout apply only with --recv");
  x->exact = o.has("exact");
  x->text = o.has("text");
  return cli_ok;
}

int run_exchange(const Channel &ch, const Exchange &x) {
  int status = cli_ok;
  if (!x.send.empty()) {
    const int rc = channel_send(ch, x.send);
    if (rc != 0)
      status =
          cli_fail("%s: result %d: cannot send to %s", ch.send_name.c_str(), rc, ch.what.c_str());
  }
  if (status == cli_ok && x.recv_size > 0) {
    Bytes buffer(static_cast<std::size_t>(x.recv_size));
    int received = 0;
    const int rc = ch.recv(ch.handle, buffer.data(), static_cast<int>(x.recv_size), &received,
                           static_cast<int>(x.timeout_ms));
    if (received < 0 || received > x.recv_size) received = 0;
    if (received > 0) {
      if (x.text) {
        stream_binary_stdio();
        std::fwrite(buffer.data(), 1, static_cast<std::size_t>(received), stdout);
      } else {
        cli_print_hex(buffer.data(), static_cast<std::size_t>(received));
      }
      std::fflush(stdout);
    }
    if (rc != 0) {
      std::fprintf(stderr, "hbcli: %s: time-out after %ld ms, %d of %ld bytes received\n",
                   ch.what.c_str(), x.timeout_ms, received, x.recv_size);
      if (received == 0) status = cli_failed;
    }
    if (x.exact && received < x.recv_size && status == cli_ok)
      status = cli_fail("%s: %d of %ld bytes received (--exact)", ch.what.c_str(), received,
                        x.recv_size);
  }
  const int rc = ch.close(ch.handle);
  if (rc != 0 && status == cli_ok) status = cli_report(ch.close_name.c_str(), rc, ch.what.c_str());
  return status;
}

constexpr std::initializer_list<OptSpec> exchange_options = {
    {"send", nullptr, true},   {"recv", nullptr, true}, {"timeout", nullptr, true},
    {"exact", nullptr, false}, {"hex", nullptr, false}, {"text", nullptr, false}};

}  // namespace

int cmd_serial(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv, exchange_options, "serial", &o); s != opts_go_on)
    return s;
  if (!opts_count(o, 2, 2)) return cli_usage_error;
  long port = 0, baud = 0;
  if (!cli_parse_int(o.args[0], 0, 255, &port)) return cli_usage("PORT is a number from 0 to 255");
  if (!cli_parse_int(o.args[1], 1, 2147483647L, &baud))
    return cli_usage("BAUD is a positive number");
  Exchange x;
  if (const int s = parse_exchange(o, &x); s != cli_ok) return s;

  Channel ch;
  ch.what = "COM" + std::to_string(port);
  auto open = cli_function<hb_COM_Open_fn>(lib, "COM_Open");
  if (open == nullptr || !channel_exports(lib, "COM", &ch)) return cli_failed;
  ch.handle = open(static_cast<int>(port), static_cast<int>(baud));
  if (ch.handle < 0)
    return cli_fail(
        "cannot open %s at %ld baud (COM_Open: result -1): no such port, in use, or the "
        "speed refused",
        ch.what.c_str(), baud);
  return run_exchange(ch, x);
}

int cmd_tcp(const HbLibrary *lib, int argc, char **argv) {
  Opts o;
  if (const int s = opts_command(argc, argv, exchange_options, "tcp", &o); s != opts_go_on)
    return s;
  if (!opts_count(o, 2, 2)) return cli_usage_error;
  long port = 0;
  if (!cli_parse_int(o.args[1], 1, 65535, &port))
    return cli_usage("PORT is a number from 1 to 65535");
  Exchange x;
  if (const int s = parse_exchange(o, &x); s != cli_ok) return s;

  Channel ch;
  ch.what = std::string(o.args[0]) + ":" + std::to_string(port);
  auto connect = cli_function<hb_Socket_Connect_fn>(lib, "Socket_Connect");
  if (connect == nullptr || !channel_exports(lib, "Socket", &ch)) return cli_failed;
  ch.handle = connect(o.args[0], static_cast<int>(port));
  if (ch.handle < 0)
    return cli_fail(
        "cannot connect to %s (Socket_Connect: result -1): refused, unreachable, not "
        "dotted IPv4, or no answer within 5 s",
        ch.what.c_str());
  return run_exchange(ch, x);
}

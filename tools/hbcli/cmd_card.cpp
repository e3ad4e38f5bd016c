// hbcli card list | atr READER | apdu READER HEX [HEX ...]
#if defined(_WIN32)
#include <windows.h>
#endif
#include <winscard.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "cli.h"
#include "hostbridge.h"

namespace {

const char usage[] =
    "usage: hbcli card list\n"
    "       hbcli card atr READER\n"
    "       hbcli card apdu READER HEX [HEX ...]\n"
    "  texts are printed as the library writes them (GBK bytes unchanged)";

struct CardFns {
  hb_GetCardListReader_fn list;
  hb_PowerOn_fn power_on;
  hb_PowerDown_fn power_down;
  hb_CardTransmit_fn transmit;
};

// The service handles the exports leave to their caller, released as a host
// releases them.
void release_handles(intptr_t context, intptr_t card) {
  if (card != 0) (void)SCardDisconnect(static_cast<SCARDHANDLE>(card), SCARD_LEAVE_CARD);
  if (context != 0) (void)SCardReleaseContext(static_cast<SCARDCONTEXT>(context));
}

int power_down(const CardFns &fn, CardChannel *ch) {
  std::vector<char> text(HB_CARD_POWER_DOWN_TEXT_ROOM);
  const int rc = fn.power_down(ch, text.data());
  std::printf("%s\n", text.data());
  if (rc != 0) release_handles(ch->context, ch->card);
  return rc == 0 ? 0 : 1;
}

}  // namespace

int cmd_card(const HbLibrary *lib, int argc, char **argv) {
  if (argc < 2) return cli_usage(usage);
  const char *what = argv[1];
  CardFns fn{cli_function<hb_GetCardListReader_fn>(lib, "GetCardListReader"),
             cli_function<hb_PowerOn_fn>(lib, "PowerOn"),
             cli_function<hb_PowerDown_fn>(lib, "PowerDown"),
             cli_function<hb_CardTransmit_fn>(lib, "CardTransmit")};
  if (!fn.list || !fn.power_on || !fn.power_down || !fn.transmit) return 1;

  if (std::strcmp(what, "list") == 0 && argc == 2) {
    std::vector<char> text(HB_CARD_LIST_TEXT_ROOM);
    intptr_t context = 0;
    const int rc = fn.list(&context, text.data());
    std::printf("%s\n", text.data());
    release_handles(context, 0);
    return rc == 0 ? 0 : 1;
  }

  const bool atr = std::strcmp(what, "atr") == 0 && argc == 3;
  const bool apdu = std::strcmp(what, "apdu") == 0 && argc >= 4;
  if (!atr && !apdu) return cli_usage(usage);
  std::vector<Bytes> commands;
  for (int i = 3; i < argc; ++i) {
    Bytes command;
    if (!cli_parse_hex(argv[i], &command) || command.empty()) return cli_usage("bad APDU hex");
    commands.push_back(command);
  }

  CardChannel ch{};
  std::vector<char> text(HB_CARD_POWER_ON_TEXT_ROOM);
  const int rc = fn.power_on(&ch, argv[2], text.data());
  std::printf("%s\n", text.data());
  if (rc != 0) {
    release_handles(ch.context, ch.card);
    return 1;
  }

  int status = 0;
  std::vector<unsigned char> response(HB_CARD_RESPONSE_ROOM);
  for (const Bytes &command : commands) {
    std::printf("> ");
    cli_print_hex(command.data(), command.size());
    const int n =
        fn.transmit(&ch, command.data(), static_cast<int>(command.size()), response.data());
    if (n < 0) {
      std::printf("! %s\n", reinterpret_cast<const char *>(response.data()));
      status = 1;
      break;
    }
    std::printf("< ");
    cli_print_hex(response.data(), static_cast<std::size_t>(n));
    if (n >= 2) std::printf("  SW %02X%02X\n", response[n - 2], response[n - 1]);
  }
  return power_down(fn, &ch) | status;
}

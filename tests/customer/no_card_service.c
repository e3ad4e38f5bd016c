/* A host on a machine that may have no card service: it loads the package's
 * library by path (argv[1]), asks for the readers and powers a card on, and
 * prints both texts; then it hashes "abc" with SM3 to show that the other
 * families work either way. Exit status 0 when the library loaded, both card
 * calls failed with the service's code and the digest is the published one. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "hostbridge.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: no_card_service LIBRARY\n");
    return 2;
  }
  void *lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
  if (lib == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
    return 1;
  }
  hb_GetCardListReader_fn list = (hb_GetCardListReader_fn)dlsym(lib, "GetCardListReader");
  hb_PowerOn_fn power_on = (hb_PowerOn_fn)dlsym(lib, "PowerOn");
  hb_SM3_Init_fn sm3_init = (hb_SM3_Init_fn)dlsym(lib, "SM3_Init");
  hb_SM3_Update_fn sm3_update = (hb_SM3_Update_fn)dlsym(lib, "SM3_Update");
  hb_SM3_Final_fn sm3_final = (hb_SM3_Final_fn)dlsym(lib, "SM3_Final");
  if (!list || !power_on || !sm3_init || !sm3_update || !sm3_final) {
    fprintf(stderr, "an export is missing\n");
    return 1;
  }
  int failed = 0;
  static char text[HB_CARD_LIST_TEXT_ROOM];
  intptr_t context = 0;
  int rc = list(&context, text);
  printf("GetCardListReader %d\n%s\n", rc, text);
  failed |= rc != -1 || strstr(text, "0x8010001D") == NULL;

  CardChannel channel;
  memset(&channel, 0, sizeof channel);
  rc = power_on(&channel, "Any Reader 00 00", text);
  printf("PowerOn %d\n%s\n", rc, text);
  failed |= rc != -1 || strstr(text, "0x8010001D") == NULL;

  static const unsigned char expected[32] = {0x66, 0xc7, 0xf0, 0xf4, 0x62, 0xee, 0xed, 0xd9,
                                             0xd1, 0xf2, 0xd4, 0x6b, 0xdc, 0x10, 0xe4, 0xe2,
                                             0x41, 0x67, 0xc4, 0x87, 0x5c, 0xf2, 0xf7, 0xa2,
                                             0x29, 0x7d, 0xa0, 0x2b, 0x8f, 0x4b, 0xa8, 0xe0};
  unsigned char out[32];
  intptr_t h = sm3_init();
  failed |= h == 0 || sm3_update(h, (const unsigned char *)"abc", 3) < 0 || sm3_final(h, out) < 0 ||
            memcmp(out, expected, 32) != 0;
  printf("SM3(abc) %s\n", memcmp(out, expected, 32) == 0 ? "matches" : "differs");
  return failed ? 1 : 0;
}

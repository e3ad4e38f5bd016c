/* A C host on Linux: loads libhostbridge.so by name at run time (dlopen)
 * and reaches every export through dlsym and the header's types.
 *     cc host_linux.c tour.c -I include -ldl && ./a.out [path/to/libhostbridge.so] */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>

#include "tour.h"

static void *library;

static hb_any_fn lookup(const char *name) {
  /* dlsym returns an object pointer; POSIX guarantees it converts to a
   * function pointer, which memcpy does without a cast warning. */
  void *address = dlsym(library, name);
  hb_any_fn fn;
  memcpy(&fn, &address, sizeof fn);
  return fn;
}

int main(int argc, char **argv) {
  /* RTLD_LOCAL keeps our MD5_Init and the like out of the global namespace,
   * where libcrypto would otherwise find them. */
  library = dlopen(argc > 1 ? argv[1] : "libhostbridge.so", RTLD_NOW | RTLD_LOCAL);
  if (library == NULL) {
    fprintf(stderr, "cannot load the library: %s\n", dlerror());
    return 2;
  }
  int rc = hb_tour(lookup);
  dlclose(library);
  return rc;
}

/* A C host on Windows: loads hostbridge.dll by name at run time
 * (LoadLibrary) and reaches every export through GetProcAddress and the
 * header's types. Use the x86 DLL in a 32-bit program, the x64 one in a
 * 64-bit program.
 *     i686-w64-mingw32-gcc host_windows.c tour.c -I include -o host.exe */
#include <stdio.h>
#include <windows.h>

#include "tour.h"

static HMODULE library;

static hb_any_fn lookup(const char *name) {
  /* FARPROC to the generic function type first: a cast between two
   * different function types draws -Wcast-function-type. */
  return (hb_any_fn)(void (*)(void))GetProcAddress(library, name);
}

int main(int argc, char **argv) {
  library = LoadLibraryA(argc > 1 ? argv[1] : "hostbridge.dll");
  if (library == NULL) {
    fprintf(stderr, "cannot load the library: error %lu\n", (unsigned long)GetLastError());
    return 2;
  }
  int rc = hb_tour(lookup);
  FreeLibrary(library);
  return rc;
}

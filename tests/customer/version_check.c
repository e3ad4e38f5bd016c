/* Reads the version resource of each file named on the command line, as
 * Explorer and installers do (GetFileVersionInfo), and checks it against the
 * expected version: the fixed file and product versions, and the strings a
 * user sees. Exit status 0 when every file passes.
 *   version_check VERSION FILE...   (VERSION as MAJOR.MINOR.PATCH) */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <windows.h>

static int failures;

static void check(int ok, const char *file, const char *what) {
  printf("%s  %s: %s\n", ok ? "ok  " : "FAIL", file, what);
  if (!ok) ++failures;
}

static const char *string_value(void *info, const char *name) {
  char path[128];
  char *value = NULL;
  UINT size = 0;
  snprintf(path, sizeof path, "\\StringFileInfo\\040904b0\\%s", name);
  if (!VerQueryValueA(info, path, (void **)&value, &size) || size == 0) return "";
  return value;
}

static void check_file(const char *file, unsigned major, unsigned minor, unsigned patch,
                       const char *version) {
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeA(file, &ignored);
  void *info = size ? malloc(size) : NULL;
  if (info == NULL || !GetFileVersionInfoA(file, 0, size, info)) {
    check(0, file, "has a version resource");
    free(info);
    return;
  }
  VS_FIXEDFILEINFO *fixed = NULL;
  UINT fixed_size = 0;
  const DWORD ms = (major << 16) | minor, ls = patch << 16;
  check(VerQueryValueA(info, "\\", (void **)&fixed, &fixed_size) && fixed_size >= sizeof *fixed &&
            fixed->dwSignature == 0xFEEF04BD && fixed->dwFileVersionMS == ms &&
            fixed->dwFileVersionLS == ls && fixed->dwProductVersionMS == ms &&
            fixed->dwProductVersionLS == ls,
        file, "fixed file and product version");

  const char *base = strrchr(file, '\\');
  base = base ? base + 1 : file;
  char internal[MAX_PATH];
  snprintf(internal, sizeof internal, "%s", base);
  char *dot = strrchr(internal, '.');
  if (dot) *dot = 0;
  check(strcmp(string_value(info, "FileVersion"), version) == 0, file, "FileVersion");
  check(strcmp(string_value(info, "ProductVersion"), version) == 0, file, "ProductVersion");
  check(strcmp(string_value(info, "ProductName"), "hostbridge") == 0, file, "ProductName");
  check(_stricmp(string_value(info, "OriginalFilename"), base) == 0, file, "OriginalFilename");
  check(_stricmp(string_value(info, "InternalName"), internal) == 0, file, "InternalName");
  check(strlen(string_value(info, "FileDescription")) > 0, file, "FileDescription");
  check(strstr(string_value(info, "LegalCopyright"), "hostbridge developers") != NULL, file,
        "LegalCopyright");
  free(info);
}

int main(int argc, char **argv) {
  unsigned major, minor, patch;
  if (argc < 3 || sscanf(argv[1], "%u.%u.%u", &major, &minor, &patch) != 3) {
    fprintf(stderr, "usage: version_check MAJOR.MINOR.PATCH FILE...\n");
    return 2;
  }
  for (int i = 2; i < argc; ++i) check_file(argv[i], major, minor, patch, argv[1]);
  return failures ? 1 : 0;
}

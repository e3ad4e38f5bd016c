#!/bin/sh
# Writes, from a package's hostbridge.def, the C source of
# customer_check_imports(): it imports every export by name through the
# import library (so the program loads only when the DLL has them all),
# compares each with what GetProcAddress finds, and checks that the two names
# of an alias are one function. Returns the number of mismatches.
#   tests/customer/imports.sh DEF > imports.c
set -eu
def=$1
names=$(awk '/^EXPORTS/ { e = 1; next } e { sub(/;.*/, ""); if (NF) print $1 }' "$def")
aliases=$(awk '/^EXPORTS/ { e = 1; next } e { sub(/;.*/, ""); if (NF == 3 && $2 == "=") print $1, $3 }' "$def")
cat <<'HEAD'
/* Generated from hostbridge.def by tests/customer/imports.sh. */
#if defined(CUSTOMER_FREESTANDING)
__declspec(dllimport) void *__stdcall GetModuleHandleA(const char *name);
__declspec(dllimport) void *__stdcall GetProcAddress(void *module, const char *name);
#else
#include <windows.h>
#endif
void customer_say(const char *text);
HEAD
for n in $names; do echo "__declspec(dllimport) void $n(void);"; done
cat <<'BODY'
int customer_check_imports(void) {
  int bad = 0;
  void *dll = (void *)GetModuleHandleA("hostbridge.dll");
  if (!dll) return 1;
BODY
for n in $names; do
  printf '  if ((void *)GetProcAddress(dll, "%s") != (void *)%s) {\n' "$n" "$n"
  printf '    customer_say("  import differs: %s\\n");\n    ++bad;\n  }\n' "$n"
done
echo "$aliases" | while read -r a b; do
  [ -n "$a" ] || continue
  # Read through volatile slots: a compiler may take two declared functions
  # for two addresses and fold the comparison away.
  printf '  {\n    void *volatile a = (void *)%s, *volatile b = (void *)%s;\n' "$a" "$b"
  printf '    if (a != b) {\n      customer_say("  alias differs: %s\\n");\n      ++bad;\n    }\n  }\n' "$a"
done
echo "  return bad;"
echo "}"

#!/bin/sh
# jar_test.sh LIBRARY OUT: makes the jar twice with scripts/dist-jar (with
# headers of a 32- and a 64-bit DLL standing in for the DLLs, which a native
# build has not got), requires the two to be byte for byte the same, then uses
# it as a customer does through scripts/customer-test-java.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
library=$1
out=$2
version=$(sed -n 's/^project(hostbridge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
rm -rf "$out"
mkdir -p "$out"
# MZ, the offset 64 of "PE\0\0" at 60, then the machine: 014C (x86) or 8664 (x64).
stub() { python3 -c 'import sys; h = bytearray(128); h[0:2] = b"MZ"; h[60] = 64; h[64:68] = b"PE\0\0"; h[68:70] = int(sys.argv[1], 16).to_bytes(2, "little"); sys.stdout.buffer.write(h)' "$1" >"$2"; }
stub 014C "$out/x86.dll"
stub 8664 "$out/x64.dll"
for run in a b; do
  "$root/scripts/dist-jar" "$out/$run" "$version" 1700000000 "$out/x86.dll" "$out/x64.dll" \
    "$library" >/dev/null
done
for jar in "hostbridge-$version.jar" "hostbridge-$version-sources.jar"; do
  cmp "$out/a/$jar" "$out/b/$jar"
done
echo "ok    two runs of dist-jar give the same jars"
exec "$root/scripts/customer-test-java" "$out/a"

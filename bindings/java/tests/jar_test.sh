#!/bin/sh
# jar_test.sh LIBRARY OUT: makes the jar twice with scripts/dist-jar (LIBRARY
# standing in for both DLLs, which a native build has not got), requires the
# two to be byte for byte the same, then uses it as a customer does through
# scripts/customer-test-java.
set -eu
root=$(cd "$(dirname "$0")/../../.." && pwd)
library=$1
out=$2
version=$(sed -n 's/^project(hostbridge VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")
rm -rf "$out"
"$root/scripts/dist-jar" "$out/a" "$version" 1700000000 "$library" "$library" "$library" >/dev/null
"$root/scripts/dist-jar" "$out/b" "$version" 1700000000 "$library" "$library" "$library" >/dev/null
for jar in "hostbridge-$version.jar" "hostbridge-$version-sources.jar"; do
  cmp "$out/a/$jar" "$out/b/$jar"
done
echo "ok    two runs of dist-jar give the same jars"
exec "$root/scripts/customer-test-java" "$out/a"

#!/bin/sh
# python_install.sh PYTHON PACKAGE_DIR LIBRARY SCRIPT: installs the package
# with pip from a copy of its folder (no package index; the build backend is
# the package's own, so build isolation needs nothing either)
# into a scratch folder, puts the library beside it, and runs SCRIPT from
# elsewhere with nothing else pointing at the library.
set -eu
python=$1 package=$2 library=$3 script=$4
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM
cp -r "$package" "$work/src"
rm -rf "$work/src/build" "$work/src"/*.egg-info
PIP_ROOT_USER_ACTION=ignore "$python" -m pip install --quiet --no-index --no-deps \
  --target "$work/site" "$work/src"
cp "$library" "$work/site/hostbridge/libhostbridge.so"
cd "$work"
env -u HOSTBRIDGE_LIBRARY PYTHONPATH="$work/site" PYTHONDONTWRITEBYTECODE=1 "$python" "$script"
# The library was found beside the package.
env -u HOSTBRIDGE_LIBRARY PYTHONPATH="$work/site" "$python" -c \
  'import hostbridge, os; p = hostbridge.library()._name; print("loaded", p); assert p.startswith(os.path.dirname(hostbridge.__file__)), p'

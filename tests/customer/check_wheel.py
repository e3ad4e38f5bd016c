#!/usr/bin/env python3
"""Checks a wheel as an installer reads it: the name's tag against WHEEL,
RECORD's sha256 and size of every file (and no file missing from it), the
native library at the path the package loads it from, of the right kind,
and for a manylinux wheel the glibc floor its tag names against the highest
GLIBC_ version the library asks for.

check_wheel.py WHEEL_FILE"""
import base64
import hashlib
import os
import re
import subprocess
import sys
import tempfile
import zipfile

NATIVES = {
    "win32": ("hostbridge/x86/hostbridge.dll", "PE32"),
    "win_amd64": ("hostbridge/x64/hostbridge.dll", "PE32+"),
}


def fail(why):
    sys.exit(f"FAIL  {os.path.basename(sys.argv[1])}: {why}")


def pe_kind(data):
    if data[:2] != b"MZ":
        return None
    pe = int.from_bytes(data[0x3C:0x40], "little")
    if data[pe:pe + 4] != b"PE\0\0":
        return None
    magic = int.from_bytes(data[pe + 24:pe + 26], "little")
    return {0x10B: "PE32", 0x20B: "PE32+"}.get(magic)


def main():
    path = sys.argv[1]
    m = re.match(r"(hostbridge)-([0-9.]+)-(py3)-(none)-(\w+)\.whl$", os.path.basename(path))
    if not m:
        fail("the file name is not NAME-VERSION-py3-none-PLATFORM.whl")
    name, version, _, _, platform = m.groups()
    info = f"{name}-{version}.dist-info"
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        if names != sorted(names[:-1]) + [f"{info}/RECORD"]:
            fail("entries not sorted with RECORD last")
        files = {n: z.read(n) for n in names}
        stamps = {z.getinfo(n).date_time for n in names}
    if len(stamps) != 1:
        fail(f"entries carry {len(stamps)} time stamps")
    wheel = files[f"{info}/WHEEL"].decode()
    if f"Tag: py3-none-{platform}\n" not in wheel or "Root-Is-Purelib: false\n" not in wheel:
        fail(f"WHEEL does not match the name:\n{wheel}")
    meta = files[f"{info}/METADATA"].decode()
    if f"Name: {name}\n" not in meta or f"Version: {version}\n" not in meta:
        fail("METADATA names another package")
    if "cJSON" not in files.get(f"{info}/LICENSE", b"").decode():
        fail("the licence lacks cJSON's notice")
    listed = {}
    for line in files[f"{info}/RECORD"].decode().splitlines():
        entry, digest, size = line.rsplit(",", 2)
        listed[entry] = (digest, size)
    if listed.pop(f"{info}/RECORD") != ("", ""):
        fail("RECORD lists itself with a hash")
    if set(listed) != set(files) - {f"{info}/RECORD"}:
        fail(f"RECORD and the zip differ: {sorted(set(listed) ^ (set(files) - {info + '/RECORD'}))}")
    for entry, (digest, size) in listed.items():
        data = files[entry]
        want = "sha256=" + base64.urlsafe_b64encode(hashlib.sha256(data).digest()).rstrip(b"=").decode()
        if digest != want or int(size) != len(data):
            fail(f"RECORD is wrong for {entry}")
    for module in ("__init__.py", "sm2.py", "card.py", "digest.py"):
        if f"hostbridge/{module}" not in files:
            fail(f"hostbridge/{module} is missing")

    natives = [n for n in files if n.endswith((".dll", ".so"))]
    if platform in NATIVES:
        where, kind = NATIVES[platform]
        if natives != [where] or pe_kind(files[where]) != kind:
            fail(f"expected only {where} ({kind}), found {natives}")
        print(f"ok    {os.path.basename(path)}: {len(files)} files, every hash, {where} ({kind})")
        return
    where = "hostbridge/libhostbridge.so"
    if natives != [where] or files[where][:4] != b"\x7fELF":
        fail(f"expected only {where}, found {natives}")
    with tempfile.NamedTemporaryFile(suffix=".so") as so:
        so.write(files[where])
        so.flush()
        dyn = subprocess.run(["objdump", "-T", so.name], capture_output=True, text=True,
                             check=True).stdout
    floor = max((int(a), int(b)) for a, b in re.findall(r"\bGLIBC_(\d+)\.(\d+)", dyn))
    want = "manylinux_%d_%d_x86_64" % floor
    if platform != want:
        fail(f"tagged {platform}, the library needs {want}")
    print(f"ok    {os.path.basename(path)}: {len(files)} files, every hash, {where}, glibc {floor[0]}.{floor[1]}")


if __name__ == "__main__":
    main()

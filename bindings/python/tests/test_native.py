"""The declarations against the export table; finding the library."""

import ctypes
import ctypes.util
import os
import re
import shutil
import subprocess
import sys

import pytest

import hostbridge
from hostbridge import _native

DEF = os.path.join(os.path.dirname(__file__), "..", "..", "..", "src", "frame", "hostbridge.def")


def table_names():
    with open(DEF) as f:
        text = f.read().split("EXPORTS", 1)[1]
    return {re.split(r"[\s=]", line.strip())[0] for line in text.splitlines()
            if line.strip() and not line.strip().startswith(";")}


def test_every_export_of_the_table_is_declared():
    names = table_names()
    assert set(_native.EXPORT_NAMES) == names, (
        "missing %s, not in the table %s" % (sorted(names - set(_native.EXPORT_NAMES)),
                                             sorted(set(_native.EXPORT_NAMES) - names)))


def test_every_export_the_package_calls_is_in_the_table():
    """A misspelt call (lib.SM2_Sing) would fail only when reached: every
    export named in the package's sources, called as an attribute of the
    library or named by a string, is one of the table's."""
    names = table_names()
    families = {n.rsplit("_", 1)[0] for n in names if "_" in n.lstrip("_")}
    package = os.path.dirname(hostbridge.__file__)
    called = set()
    for file in os.listdir(package):
        if not file.endswith(".py") or file == "_native.py":
            continue
        with open(os.path.join(package, file)) as f:
            source = f.read()
        called |= set(re.findall(r"(?:library\(\)|_lib)\.(\w+)\(", source))
        called |= {m for m in re.findall(r'"(_?[A-Za-z0-9]+_\w+)"', source)
                   if m.rsplit("_", 1)[0] in families}
    assert called, "the scan found the calls"
    assert {"SM2_CalcPBOCHash", "PowerOn", "COM_Open", "Socket_Recv"} <= called
    assert called <= names, "not in the export table: %s" % sorted(called - names)


def test_handles_keep_their_full_width():
    lib = hostbridge.library()
    for init in ("MD5_Init", "SHA1_Init", "SHA224_Init", "_SHA256_Init", "SHA384_Init",
                 "SHA512_Init", "SM3_Init", "COM_Open", "Socket_Connect"):
        assert getattr(lib, init).restype is ctypes.c_ssize_t
    assert ctypes.sizeof(hostbridge.CardChannel) == 3 * ctypes.sizeof(ctypes.c_void_p)
    # Many live contexts: heap addresses above 4 GiB must survive the trip.
    live = [hostbridge.sha512(b"x" * i) for i in range(200)]
    assert [d.digest() for d in live][-1] == __import__("hashlib").sha512(b"x" * 199).digest()


def test_loading_by_path_and_by_environment(monkeypatch):
    path = os.environ["HOSTBRIDGE_LIBRARY"]
    assert _native.candidates()[0] == path
    lib = hostbridge.load(path)
    assert hostbridge.library() is lib
    with pytest.raises(OSError):
        hostbridge.load("/nonexistent/libhostbridge.so")
    with pytest.raises(OSError, match="not a hostbridge library"):
        hostbridge.load(ctypes.util.find_library("c"))
    monkeypatch.setenv("HOSTBRIDGE_LIBRARY", "/nonexistent/libhostbridge.so")
    monkeypatch.setattr(_native, "_library", None)
    with pytest.raises(OSError, match="HOSTBRIDGE_LIBRARY"):
        hostbridge.sha1(b"")
    monkeypatch.setattr(_native, "_library", lib)


def test_the_search_order(monkeypatch):
    here = os.path.dirname(hostbridge.__file__)
    monkeypatch.delenv("HOSTBRIDGE_LIBRARY")
    assert _native.candidates() == [os.path.join(here, "libhostbridge.so"),
                                    os.path.join(here, "libhostbridge.so.1"),
                                    "libhostbridge.so", "libhostbridge.so.1"]
    # On Windows the DLL of the interpreter's width comes first.
    monkeypatch.setattr(_native.sys, "platform", "win32")
    arch = "x64" if ctypes.sizeof(ctypes.c_void_p) == 8 else "x86"
    assert _native.candidates() == [os.path.join(here, arch, "hostbridge.dll"),
                                    os.path.join(here, "hostbridge.dll"), "hostbridge.dll"]


def test_library_path_names_the_file_in_use(tmp_path):
    path = os.environ["HOSTBRIDGE_LIBRARY"]
    hostbridge.load(path)
    assert hostbridge.library_path() == os.path.abspath(path)
    # Found by the system's search, it is the file the loader took: run in
    # a process of its own with the library reachable only that way.
    folder = tmp_path / "lib"
    folder.mkdir()
    shutil.copy(path, folder / "libhostbridge.so")
    env = {k: v for k, v in os.environ.items() if k != "HOSTBRIDGE_LIBRARY"}
    env["LD_LIBRARY_PATH"] = str(folder)
    out = subprocess.run([sys.executable, "-c", "import hostbridge; print(hostbridge.library_path()); "
                          "print(hostbridge.sha1(b'abc').hexdigest())"],
                         env=env, capture_output=True, text=True, cwd=tmp_path)
    assert out.returncode == 0, out.stderr
    assert out.stdout.split() == [str(folder / "libhostbridge.so"),
                                  "a9993e364706816aba3e25717850c26c9cd0d89d"]


def pe_file(path, machine):
    """The headers a loader reads first: "MZ", the offset of the PE header
    at 60, "PE\\0\\0" and the machine field."""
    head = bytearray(128)
    head[0:2] = b"MZ"
    head[60:64] = (64).to_bytes(4, "little")
    head[64:68] = b"PE\0\0"
    head[68:70] = machine.to_bytes(2, "little")
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(bytes(head))
    return str(path)


def test_a_library_of_the_other_width_says_so(tmp_path, monkeypatch):
    mine = 8 * ctypes.sizeof(ctypes.c_void_p)
    other_machine, other = (0x014C, 32) if mine == 64 else (0x8664, 64)
    own_machine = 0x8664 if mine == 64 else 0x014C
    assert _native.library_width(pe_file(tmp_path / "a.dll", 0x014C)) == 32
    assert _native.library_width(pe_file(tmp_path / "b.dll", 0x8664)) == 64
    assert _native.library_width(os.environ["HOSTBRIDGE_LIBRARY"]) == mine
    assert _native.library_width(__file__) is None

    wrong = pe_file(tmp_path / "x64" / "hostbridge.dll", other_machine)
    with pytest.raises(hostbridge.WrongWidthError) as e:
        hostbridge.load(wrong)
    assert str(e.value) == "%s is a %d-bit DLL and this Python is %d-bit" % (wrong, other, mine)

    # Beside the package the path is shown as the package sees it, and the
    # search stops there rather than falling through to another library.
    monkeypatch.setattr(_native, "_HERE", str(tmp_path))
    monkeypatch.setattr(_native.sys, "platform", "win32")
    monkeypatch.delenv("HOSTBRIDGE_LIBRARY")
    arch = "x64" if mine == 64 else "x86"
    pe_file(tmp_path / arch / "hostbridge.dll", other_machine)
    monkeypatch.setattr(_native, "_library", None)
    with pytest.raises(hostbridge.WrongWidthError,
                       match=r"^%s/hostbridge.dll is a %d-bit DLL and this Python is %d-bit$"
                       % (arch, other, mine)):
        hostbridge.sha1(b"")
    # A DLL of the right width gets past the check (and then fails to load
    # here, since it is no library for this system).
    pe_file(tmp_path / arch / "hostbridge.dll", own_machine)
    with pytest.raises(OSError) as e:
        hostbridge.load(str(tmp_path / arch / "hostbridge.dll"))
    assert not isinstance(e.value, hostbridge.WrongWidthError)


def test_a_shared_object_of_the_other_width_says_so(tmp_path):
    mine = 8 * ctypes.sizeof(ctypes.c_void_p)
    with open(os.environ["HOSTBRIDGE_LIBRARY"], "rb") as f:
        head = bytearray(f.read(4096))
    head[4] = 1 if mine == 64 else 2  # the ELF class byte
    other = tmp_path / "libhostbridge.so"
    other.write_bytes(bytes(head))
    with pytest.raises(hostbridge.WrongWidthError,
                       match="libhostbridge.so is a %d-bit library and this Python is %d-bit"
                       % (96 - mine, mine)):
        hostbridge.load(str(other))

"""The declarations against the export table; finding the library."""

import ctypes
import ctypes.util
import os
import re

import pytest

import hostbridge
from hostbridge import _native

DEF = os.path.join(os.path.dirname(__file__), "..", "..", "..", "src", "frame", "hostbridge.def")


def test_every_export_of_the_table_is_declared():
    with open(DEF) as f:
        text = f.read().split("EXPORTS", 1)[1]
    names = {re.split(r"[\s=]", line.strip())[0] for line in text.splitlines()
             if line.strip() and not line.strip().startswith(";")}
    assert set(_native.EXPORT_NAMES) == names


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

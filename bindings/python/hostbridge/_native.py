"""Loading the library and the ctypes declaration of every export.

The library is looked for, in this order:

1. the path given to :func:`load` (or :func:`hostbridge.load`);
2. the path in the environment variable ``HOSTBRIDGE_LIBRARY`` (when it is
   set, nothing else is tried: a library named there that does not load is
   an error, never replaced by another one);
3. beside this package: on Windows ``x64/hostbridge.dll`` for a 64-bit
   interpreter or ``x86/hostbridge.dll`` for a 32-bit one, then
   ``hostbridge.dll``; elsewhere ``libhostbridge.so`` (and ``.so.1``);
4. the system's own search for ``hostbridge.dll`` / ``libhostbridge.so``.

Every export uses the C calling convention, so the library is a
:class:`ctypes.CDLL` on every system. A process loads only a library of its
own width: before loading, the file's header is read, and a DLL or shared
object of the other width is refused with a message that says so.
"""

from __future__ import annotations

import ctypes
import os
import sys
import threading
from ctypes import POINTER, c_char_p, c_int, c_ssize_t, c_ubyte, c_uint, c_void_p
from typing import List, Optional

__all__ = ["CardChannel", "library", "library_path", "load", "candidates"]

# intptr_t: the handle type of the interface, pointer-wide (32 bits on
# 32-bit Windows, 64 bits on 64-bit Windows and Linux).
intptr_t = c_ssize_t


class CardChannel(ctypes.Structure):
    """The caller-held card record, from PowerOn to PowerDown: three
    pointer-wide fields (the service context, the card connection, the
    address of the service's protocol record)."""

    _fields_ = [("context", intptr_t), ("card", intptr_t), ("protocol", c_void_p)]


# name: (result type, argument types). The digest and cipher families are
# written out by rule below.
_EXPORTS = {
    # serial ports
    "COM_Open": (intptr_t, [c_int, c_int]),
    "COM_Close": (c_int, [intptr_t]),
    "COM_CloseByPort": (c_int, [c_int]),
    "COM_ClearBuf": (c_int, [intptr_t]),
    "COM_Send": (c_int, [intptr_t, c_char_p, c_uint]),
    "COM_Recv": (c_int, [intptr_t, c_void_p, c_int, POINTER(c_int), c_int]),
    # TCP client
    "Socket_Connect": (intptr_t, [c_char_p, c_int]),
    "Socket_Close": (c_int, [intptr_t]),
    "Socket_Send": (c_int, [intptr_t, c_char_p, c_int]),
    "Socket_Recv": (c_int, [intptr_t, c_void_p, c_int, POINTER(c_int), c_int]),
    # smart cards
    "GetCardListReader": (c_int, [POINTER(intptr_t), c_void_p]),
    "PowerOn": (c_int, [POINTER(CardChannel), c_char_p, c_void_p]),
    "PowerDown": (c_int, [POINTER(CardChannel), c_void_p]),
    "CardTransmit": (c_int, [POINTER(CardChannel), c_char_p, c_int, c_void_p]),
    # block ciphers: out, in, len, key[, keylen][, iv], encrypt
    "AES_ECB": (c_int, [c_void_p, c_char_p, c_int, c_char_p, c_int, c_ubyte]),
    "AES_CBC": (c_int, [c_void_p, c_char_p, c_int, c_char_p, c_int, c_char_p, c_ubyte]),
    "DES_ECB": (c_int, [c_void_p, c_char_p, c_int, c_char_p, c_int, c_ubyte]),
    "DES_CBC": (c_int, [c_void_p, c_char_p, c_int, c_char_p, c_int, c_char_p, c_ubyte]),
    "SM4_ECB": (c_int, [c_void_p, c_char_p, c_int, c_char_p, c_ubyte]),
    "SM4_CBC": (c_int, [c_void_p, c_char_p, c_int, c_char_p, c_char_p, c_ubyte]),
    # RSA
    "RSA_Private": (c_int, [c_void_p, c_char_p, c_int, c_char_p]),
    "RSA_Public": (c_int, [c_void_p, c_char_p, c_int, c_char_p]),
    "RSA_GenerateKeys": (c_int, [c_int, c_void_p]),
    # SM2
    "SM2_GenerateKeys": (c_int, [c_void_p]),
    "SM2_CalcPublicKey": (c_int, [c_void_p, c_char_p]),
    "SM2_CalcPBOCHash": (c_int, [c_char_p, c_char_p, c_int, c_char_p, c_int, c_void_p]),
    "SM2_Sign": (c_int, [c_char_p, c_int, c_char_p, c_void_p]),
    "SM2_Verify": (c_int, [c_char_p, c_int, c_char_p, c_char_p]),
    "SM2_PublicEncrypt": (c_int, [c_char_p, c_int, c_char_p, c_int, c_void_p]),
    "SM2_PrivateDecrypt": (c_int, [c_void_p, c_int, c_char_p, c_void_p]),
    # host services
    "Show": (c_int, [intptr_t]),
    "B": (c_int, [c_void_p, POINTER(c_int)]),
    "C": (c_int, [c_void_p, POINTER(c_int)]),
}

# Digests: Init() -> handle, Update(handle, data, unsigned len), Final(handle, out).
for _init, _update, _final in [
    ("MD5_Init", "MD5_Update", "MD5_Final"),
    ("SHA1_Init", "SHA1_Update", "SHA1_Final"),
    ("SHA224_Init", "SHA224_Update", "SHA224_Final"),
    ("_SHA256_Init", "SHA256_Update", "SHA256_Final"),
    ("SHA384_Init", "SHA384_Update", "SHA384_Final"),
    ("SHA512_Init", "SHA512_Update", "SHA512_Final"),
    ("SM3_Init", "SM3_Update", "SM3_Final"),
]:
    _EXPORTS[_init] = (intptr_t, [])
    _EXPORTS[_update] = (c_int, [intptr_t, c_char_p, c_uint])
    _EXPORTS[_final] = (c_int, [intptr_t, c_void_p])

EXPORT_NAMES = tuple(sorted(_EXPORTS))

_lock = threading.Lock()
_library: Optional[ctypes.CDLL] = None
_library_path: Optional[str] = None

_HERE = os.path.dirname(os.path.abspath(__file__))
# The machine field of a PE header, and the class byte of an ELF one.
_PE_MACHINES = {0x014C: 32, 0x8664: 64, 0x01C4: 32, 0xAA64: 64}
_ELF_CLASSES = {1: 32, 2: 64}


def _shown(path: str) -> str:
    """A path beside the package relative to it (x64/hostbridge.dll)."""
    full = os.path.abspath(path)
    if full.startswith(_HERE + os.sep):
        return os.path.relpath(full, _HERE).replace(os.sep, "/")
    return path


def library_width(path: str) -> Optional[int]:
    """32 or 64: the width of the DLL (PE) or shared object (ELF) at
    ``path``, read from its header; None when the file is neither or cannot
    be read."""
    try:
        with open(path, "rb") as f:
            head = f.read(64)
            if head[:4] == b"\x7fELF" and len(head) > 4:
                return _ELF_CLASSES.get(head[4])
            if head[:2] != b"MZ" or len(head) < 64:
                return None
            f.seek(int.from_bytes(head[60:64], "little"))
            pe = f.read(6)
    except OSError:
        return None
    if pe[:4] != b"PE\0\0" or len(pe) < 6:
        return None
    return _PE_MACHINES.get(int.from_bytes(pe[4:6], "little"))


class WrongWidthError(OSError):
    """The library found is of the other width than this interpreter."""


def _check_width(path: str) -> None:
    width = library_width(path)
    mine = 8 * ctypes.sizeof(c_void_p)
    if width is not None and width != mine:
        kind = "DLL" if path.lower().endswith(".dll") else "library"
        raise WrongWidthError("%s is a %d-bit %s and this Python is %d-bit" % (_shown(path), width, kind, mine))


def _open(path: str) -> ctypes.CDLL:
    if os.path.exists(path):
        _check_width(path)
    return _declare(ctypes.CDLL(path))


def candidates() -> List[str]:
    """The places :func:`library` tries, in order, when nothing was loaded
    explicitly."""
    here = _HERE
    found: List[str] = []
    env = os.environ.get("HOSTBRIDGE_LIBRARY")
    if env:
        return [env]
    if sys.platform == "win32":
        arch = "x64" if ctypes.sizeof(c_void_p) == 8 else "x86"
        found += [os.path.join(here, arch, "hostbridge.dll"), os.path.join(here, "hostbridge.dll")]
        found.append("hostbridge.dll")
    else:
        found += [os.path.join(here, "libhostbridge.so"), os.path.join(here, "libhostbridge.so.1")]
        found += ["libhostbridge.so", "libhostbridge.so.1"]
    return found


def _declare(lib: ctypes.CDLL) -> ctypes.CDLL:
    missing = []
    for name, (restype, argtypes) in _EXPORTS.items():
        try:
            fn = getattr(lib, name)
        except AttributeError:
            missing.append(name)
            continue
        fn.restype = restype
        fn.argtypes = argtypes
    if missing:
        raise OSError("not a hostbridge library (missing %s)" % ", ".join(missing))
    return lib


def load(path: Optional[str] = None) -> ctypes.CDLL:
    """Loads the library from ``path`` (or by the search order above) and
    makes it the one every function of this package calls. Returns it."""
    global _library, _library_path
    with _lock:
        if path is not None:
            _library = _open(path)
            _library_path = _loaded_path(_library, path)
            return _library
        errors = []
        for candidate in candidates():
            if os.path.isabs(candidate) and not os.path.exists(candidate):
                errors.append("%s: no such file" % candidate)
                continue
            try:
                _library = _open(candidate)
                _library_path = _loaded_path(_library, candidate)
                return _library
            except WrongWidthError:
                # The answer, not a miss: a second library further down
                # would only hide it.
                raise
            except OSError as e:
                errors.append("%s: %s" % (candidate, e))
        raise OSError(
            "hostbridge library not found; set HOSTBRIDGE_LIBRARY or call hostbridge.load(path). "
            "Tried: " + "; ".join(errors or candidates())
        )


def _loaded_path(lib: ctypes.CDLL, name: str) -> str:
    """The file the system loaded for ``name``: the name itself when it is
    a path, else what the loader found by its search."""
    if os.path.sep in name or (os.altsep and os.altsep in name):
        return os.path.abspath(name)
    if sys.platform == "win32":
        buffer = ctypes.create_unicode_buffer(32768)
        kernel32 = ctypes.WinDLL("kernel32", use_last_error=True)
        kernel32.GetModuleFileNameW.argtypes = [c_void_p, ctypes.c_wchar_p, ctypes.c_uint32]
        if kernel32.GetModuleFileNameW(c_void_p(lib._handle), buffer, len(buffer)):
            return buffer.value
        return name
    # dladdr on one of the library's own exports names its file.
    class DlInfo(ctypes.Structure):
        _fields_ = [("dli_fname", c_char_p), ("dli_fbase", c_void_p),
                    ("dli_sname", c_char_p), ("dli_saddr", c_void_p)]

    try:
        libc = ctypes.CDLL(None)
        libc.dladdr.argtypes = [c_void_p, POINTER(DlInfo)]
        info = DlInfo()
        if libc.dladdr(ctypes.cast(lib.SM3_Init, c_void_p), ctypes.byref(info)) and info.dli_fname:
            return os.path.abspath(os.fsdecode(info.dli_fname))
    except (AttributeError, OSError):
        pass
    return name


def library_path() -> str:
    """The path of the loaded native library (loading it by the search
    order on first use)."""
    library()
    path = _library_path
    assert path is not None
    return path


def library() -> ctypes.CDLL:
    """The loaded library, loading it by the search order on first use."""
    lib = _library
    if lib is None:
        lib = load()
    return lib

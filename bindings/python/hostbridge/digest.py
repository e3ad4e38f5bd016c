"""Message digests in the manner of :mod:`hashlib`.

Each object holds one library context from creation until :meth:`digest`
(or :meth:`hexdigest`) is first called or the object goes away, whichever
comes first. The library cannot copy a context or continue one after its
Final, so :meth:`update` after :meth:`digest` raises :class:`ValueError`,
and a second :meth:`digest` returns the same bytes as the first.
"""

from __future__ import annotations

import ctypes
from typing import Optional

from . import _native
from ._errors import BytesLike, FailedError, as_bytes, check

__all__ = [
    "Digest",
    "md5",
    "sha1",
    "sha224",
    "sha256",
    "sha384",
    "sha512",
    "sm3",
    "new",
    "algorithms_available",
]

# name: (Init, Update, Final, digest size, block size)
_FAMILIES = {
    "md5": ("MD5_Init", "MD5_Update", "MD5_Final", 16, 64),
    "sha1": ("SHA1_Init", "SHA1_Update", "SHA1_Final", 20, 64),
    "sha224": ("SHA224_Init", "SHA224_Update", "SHA224_Final", 28, 64),
    "sha256": ("_SHA256_Init", "SHA256_Update", "SHA256_Final", 32, 64),
    "sha384": ("SHA384_Init", "SHA384_Update", "SHA384_Final", 48, 128),
    "sha512": ("SHA512_Init", "SHA512_Update", "SHA512_Final", 64, 128),
    "sm3": ("SM3_Init", "SM3_Update", "SM3_Final", 32, 64),
}

algorithms_available = frozenset(_FAMILIES)

# The library counts an Update's length as an unsigned 32-bit value: longer
# data go in pieces.
_MAX_PIECE = 1 << 30


class Digest:
    """A running digest. Create it through :func:`new` or the named
    constructors (:func:`sha256` ...)."""

    __slots__ = ("name", "digest_size", "block_size", "_lib", "_update", "_final", "_handle",
                 "_result")

    def __init__(self, name: str, data: Optional[BytesLike] = None) -> None:
        try:
            init, update, final, size, block = _FAMILIES[name.lower()]
        except KeyError:
            raise ValueError("unsupported digest: %r" % (name,)) from None
        self.name = name.lower()
        self.digest_size = size
        self.block_size = block
        self._handle = 0
        self._result: Optional[bytes] = None
        self._lib = _native.library()
        self._update = getattr(self._lib, update)
        self._final = getattr(self._lib, final)
        handle = getattr(self._lib, init)()
        if not handle:
            raise FailedError("%s: no memory for a digest context" % init)
        self._handle = handle
        if data is not None:
            self.update(data)

    def update(self, data: BytesLike) -> None:
        """Absorbs ``data``."""
        if self._handle == 0:
            raise ValueError("update() after digest(): the context is released")
        data = as_bytes(data)
        if len(data) <= _MAX_PIECE:
            check(self._update(self._handle, data, len(data)), self.name + " update")
            return
        for start in range(0, len(data), _MAX_PIECE):
            piece = data[start : start + _MAX_PIECE]
            check(self._update(self._handle, piece, len(piece)), self.name + " update")

    def digest(self) -> bytes:
        """The raw digest of everything absorbed; releases the context."""
        if self._result is None:
            out = ctypes.create_string_buffer(self.digest_size)
            handle, self._handle = self._handle, 0
            check(self._final(handle, out), self.name + " final")
            self._result = out.raw
        return self._result

    def hexdigest(self) -> str:
        """:meth:`digest` as lowercase hexadecimal text."""
        return self.digest().hex()

    def copy(self) -> "Digest":
        raise NotImplementedError("the library's digest contexts cannot be copied")

    def close(self) -> None:
        """Releases the context without computing the digest."""
        handle, self._handle = self._handle, 0
        if handle:
            self._final(handle, None)

    def __del__(self) -> None:
        # At interpreter shutdown the library may already be gone.
        try:
            self.close()
        except Exception:  # pragma: no cover
            pass

    def __repr__(self) -> str:
        return "<hostbridge %s digest>" % self.name


def new(name: str, data: Optional[BytesLike] = None) -> Digest:
    """A digest object by name: md5, sha1, sha224, sha256, sha384, sha512, sm3."""
    return Digest(name, data)


def md5(data: Optional[BytesLike] = None) -> Digest:
    return Digest("md5", data)


def sha1(data: Optional[BytesLike] = None) -> Digest:
    return Digest("sha1", data)


def sha224(data: Optional[BytesLike] = None) -> Digest:
    return Digest("sha224", data)


def sha256(data: Optional[BytesLike] = None) -> Digest:
    return Digest("sha256", data)


def sha384(data: Optional[BytesLike] = None) -> Digest:
    return Digest("sha384", data)


def sha512(data: Optional[BytesLike] = None) -> Digest:
    return Digest("sha512", data)


def sm3(data: Optional[BytesLike] = None) -> Digest:
    return Digest("sm3", data)


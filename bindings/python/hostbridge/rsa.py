"""RSA: key generation with e = 3 and the raw operations on one block (no
padding, no hashing). A block is exactly as long as the modulus (L =
ceil(bits / 8) bytes) and, read as a big-endian number, below it.
"""

from __future__ import annotations

import ctypes
import re
from dataclasses import dataclass
from typing import Optional, Union

from . import _native
from ._errors import BadArgumentError, BytesLike, FailedError, as_bytes, check

__all__ = ["RsaKey", "KEY_BLOCK_SIZE", "generate_keys", "public", "private"]

KEY_BLOCK_SIZE = 2816
# (field, offset, slot size) of the key block; values are right-aligned.
_SLOTS = [
    ("n", 0, 512),
    ("e", 512, 512),
    ("d", 1024, 512),
    ("p", 1536, 256),
    ("q", 1792, 256),
    ("dp", 2048, 256),
    ("dq", 2304, 256),
    ("qinv", 2560, 256),
]
_TEXT_NAMES = {"N": "n", "E": "e", "D": "d", "P": "p", "Q": "q", "DP": "dp", "DQ": "dq",
               "InverseQ": "qinv"}
_FIELD = re.compile(r'([A-Za-z]+):"([0-9A-Fa-f]*)"')


@dataclass(frozen=True)
class RsaKey:
    """An RSA key as big-endian byte strings. A public key needs ``n`` (and
    ``e``: 3 or 65537); a private one also ``p``, ``q``, ``dp``, ``dq`` and
    ``qinv``. ``d`` is kept when known but not needed."""

    n: bytes
    e: bytes = b"\x03"
    d: bytes = b""
    p: bytes = b""
    q: bytes = b""
    dp: bytes = b""
    dq: bytes = b""
    qinv: bytes = b""
    text: Optional[str] = None

    @classmethod
    def from_text(cls, text: Union[str, bytes]) -> "RsaKey":
        """Parses the key text of :func:`generate_keys`:
        ``{N:"..",E:"03",D:"..",P:"..",Q:"..",DP:"..",DQ:"..",InverseQ:".."}``."""
        if isinstance(text, bytes):
            text = text.decode("ascii")
        fields = {}
        for name, value in _FIELD.findall(text):
            if name not in _TEXT_NAMES:
                raise ValueError("unknown field %r in the key text" % name)
            fields[_TEXT_NAMES[name]] = bytes.fromhex(value)
        if "n" not in fields:
            raise ValueError("the key text has no N")
        return cls(text=text, **fields)

    @property
    def bits(self) -> int:
        """The modulus length in bits."""
        return int.from_bytes(self.n, "big").bit_length()

    @property
    def size(self) -> int:
        """The block length in bytes, ceil(bits / 8)."""
        return (self.bits + 7) // 8

    @property
    def exponent(self) -> int:
        return int.from_bytes(self.e, "big")

    @property
    def block(self) -> bytes:
        """The 2816-byte key block that RSA_Public and RSA_Private read."""
        out = bytearray(KEY_BLOCK_SIZE)
        for field, offset, size in _SLOTS:
            value = getattr(self, field).lstrip(b"\x00")
            if field == "e":
                # Only the slot's first byte is read: 3 selects e = 3, any
                # other value e = 65537.
                e = int.from_bytes(value, "big")
                if e not in (3, 65537):
                    raise BadArgumentError("e must be 3 or 65537, not %d" % e)
                out[offset] = 3 if e == 3 else 1
                continue
            if len(value) > size:
                raise BadArgumentError("%s is longer than its %d-byte slot" % (field, size))
            out[offset + size - len(value) : offset + size] = value
        return bytes(out)

    def public_key(self) -> "RsaKey":
        """The same key without its private values."""
        return RsaKey(n=self.n, e=self.e)


def generate_keys(bits: int = 1024) -> RsaKey:
    """A new key with e = 3 and a modulus of exactly ``bits`` bits (even, 512
    to 4096). Takes a random time: under a second at 1024 bits, seconds at
    2048, longer at 4096."""
    if bits % 2 or not 512 <= bits <= 4096:
        raise BadArgumentError("bits must be even and 512 to 4096, not %d" % bits)
    text = ctypes.create_string_buffer(4661)
    rc = _native.library().RSA_GenerateKeys(bits, text)
    if rc != 0:
        raise FailedError("RSA_GenerateKeys failed (%d)" % rc, rc)
    return RsaKey.from_text(text.value.decode("ascii"))


def _operate(name: str, key: RsaKey, block: BytesLike) -> bytes:
    if not isinstance(key, RsaKey):
        raise TypeError("key must be an RsaKey")
    block = as_bytes(block, "block")
    if not 0 < key.bits <= 4096:
        raise BadArgumentError("the modulus must be 1 to 4096 bits")
    if len(block) != key.size:
        raise BadArgumentError(
            "block must be %d bytes (the modulus length), not %d" % (key.size, len(block))
        )
    if int.from_bytes(block, "big") >= int.from_bytes(key.n, "big"):
        raise BadArgumentError("block must be below the modulus")
    out = ctypes.create_string_buffer(len(block))
    fn = getattr(_native.library(), name)
    rc = fn(out, block, key.bits, key.block)
    if rc == -1:
        raise FailedError("%s refused the key or block" % name)
    check(rc, name)
    return out.raw


def public(key: RsaKey, block: BytesLike) -> bytes:
    """block^e mod n."""
    return _operate("RSA_Public", key, block)


def private(key: RsaKey, block: BytesLike) -> bytes:
    """block^d mod n, through p, q, dp, dq and qinv."""
    return _operate("RSA_Private", key, block)

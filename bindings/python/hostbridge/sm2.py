"""SM2 on the recommended 256-bit curve: keys, the signer-identity digest,
signatures and public-key encryption.

Raw bytes throughout: a private key is d (32 bytes, big-endian); a public
key is x || y (64 bytes, no leading format byte); a signature is r || s
(64 bytes). A ciphertext is C1 || C2 || C3 (layout 0) or C1 || C3 || C2
(layout 1): 96 bytes more than the message.
"""

from __future__ import annotations

import ctypes
from typing import Tuple

from . import _native
from ._errors import BadArgumentError, BytesLike, FailedError, as_bytes, check

__all__ = [
    "DEFAULT_ID",
    "C1C2C3",
    "C1C3C2",
    "generate_keys",
    "public_key",
    "pboc_hash",
    "sign",
    "verify",
    "encrypt",
    "decrypt",
]

# The signer identity that applications use when they agree on none.
DEFAULT_ID = b"1234567812345678"
C1C2C3 = 0
C1C3C2 = 1
_OVERHEAD = 96


def _sized(value: BytesLike, size: int, name: str) -> bytes:
    value = as_bytes(value, name)
    if len(value) != size:
        raise BadArgumentError("%s must be %d bytes, not %d" % (name, size, len(value)))
    return value


def _digest(value: BytesLike) -> bytes:
    value = as_bytes(value, "digest")
    if not 1 <= len(value) <= 35:
        raise BadArgumentError("digest must be 1 to 35 bytes, not %d" % len(value))
    return value


def generate_keys() -> Tuple[bytes, bytes]:
    """A new key pair: (public key of 64 bytes, private key of 32 bytes)."""
    out = ctypes.create_string_buffer(96)
    check(_native.library().SM2_GenerateKeys(out), "SM2_GenerateKeys")
    return out.raw[:64], out.raw[64:]


def public_key(private: BytesLike) -> bytes:
    """The 64-byte public key of a 32-byte private key. A private key that
    is 0 modulo the group order has none (:class:`BadArgumentError`)."""
    private = _sized(private, 32, "private key")
    out = ctypes.create_string_buffer(64)
    check(_native.library().SM2_CalcPublicKey(out, private), "SM2_CalcPublicKey")
    return out.raw


def pboc_hash(public: BytesLike, message: BytesLike, id: BytesLike = DEFAULT_ID) -> bytes:
    """The 32-byte digest e = SM3(Z || message) that :func:`sign` signs, Z
    the identity digest of ``id`` and ``public``. ``message`` must not be
    empty."""
    public = _sized(public, 64, "public key")
    message = as_bytes(message, "message")
    id = as_bytes(id, "id")
    if not message:
        raise BadArgumentError("message must not be empty")
    out = ctypes.create_string_buffer(32)
    rc = _native.library().SM2_CalcPBOCHash(public, message, len(message), id, len(id), out)
    check(rc, "SM2_CalcPBOCHash")
    return out.raw


def sign(digest: BytesLike, private: BytesLike) -> bytes:
    """The 64-byte signature r || s of ``digest`` (1 to 35 bytes, usually
    from :func:`pboc_hash`). Each call draws a new random scalar."""
    digest = _digest(digest)
    private = _sized(private, 32, "private key")
    out = ctypes.create_string_buffer(64)
    check(_native.library().SM2_Sign(digest, len(digest), private, out), "SM2_Sign")
    return out.raw


def verify(digest: BytesLike, signature: BytesLike, public: BytesLike) -> bool:
    """True when ``signature`` is valid for ``digest`` under ``public``;
    False when it is not or the public key is not on the curve."""
    digest = _digest(digest)
    signature = _sized(signature, 64, "signature")
    public = _sized(public, 64, "public key")
    rc = _native.library().SM2_Verify(digest, len(digest), signature, public)
    if rc == -1:
        return False
    check(rc, "SM2_Verify")
    return True


def encrypt(message: BytesLike, public: BytesLike, layout: int = C1C2C3) -> bytes:
    """Encrypts ``message`` (not empty) for ``public``; the ciphertext is 96
    bytes longer, in ``layout`` 0 (C1 || C2 || C3) or 1 (C1 || C3 || C2). A
    public key off the curve raises :class:`FailedError`."""
    message = as_bytes(message, "message")
    public = _sized(public, 64, "public key")
    if not message:
        raise BadArgumentError("message must not be empty")
    if layout not in (C1C2C3, C1C3C2):
        raise BadArgumentError("layout must be 0 (C1C2C3) or 1 (C1C3C2), not %r" % (layout,))
    out = ctypes.create_string_buffer(len(message) + _OVERHEAD)
    rc = _native.library().SM2_PublicEncrypt(message, len(message), public, layout, out)
    if rc == -1:
        raise FailedError("SM2_PublicEncrypt: the public key is not on the curve")
    check(rc, "SM2_PublicEncrypt")
    return out.raw


def decrypt(ciphertext: BytesLike, private: BytesLike) -> bytes:
    """The message of a ciphertext in either layout. A ciphertext that does
    not check (C1 off the curve, a C3 mismatch) raises
    :class:`FailedError`; the caller's ``ciphertext`` is never changed."""
    ciphertext = as_bytes(ciphertext, "ciphertext")
    private = _sized(private, 32, "private key")
    if len(ciphertext) <= _OVERHEAD:
        raise BadArgumentError("ciphertext must be longer than 96 bytes, not %d" % len(ciphertext))
    # The export rearranges its input in place: it gets a copy.
    work = ctypes.create_string_buffer(ciphertext, len(ciphertext))
    out = ctypes.create_string_buffer(len(ciphertext) - _OVERHEAD)
    rc = _native.library().SM2_PrivateDecrypt(work, len(ciphertext), private, out)
    if rc == -1:
        raise FailedError("SM2_PrivateDecrypt: the ciphertext does not check")
    check(rc, "SM2_PrivateDecrypt")
    return out.raw

"""Block ciphers without padding: AES, DES and triple DES, SM4, in ECB and
CBC modes. Every function returns new bytes of the data's length.

Rules (a :class:`~hostbridge.BadArgumentError`, which is a
:class:`ValueError`, names the one broken):

- AES: key of 16, 24 or 32 bytes; data a positive multiple of 16 bytes;
  CBC iv of 16 bytes.
- DES: key of 8 (single DES), 16 (two-key triple DES) or 24 bytes
  (three-key triple DES), parity bits ignored; data a positive multiple of
  8 bytes; CBC iv of 8 bytes.
- SM4: key of 16 bytes; data a positive multiple of 16 bytes; CBC iv of 16
  bytes.

Each CBC call starts its chain from ``iv``: to continue a message, pass the
last ciphertext block of the previous call as the next ``iv``.
"""

from __future__ import annotations

import ctypes

from . import _native
from ._errors import BadArgumentError, BytesLike, as_bytes, check

__all__ = [
    "aes_ecb_encrypt",
    "aes_ecb_decrypt",
    "aes_cbc_encrypt",
    "aes_cbc_decrypt",
    "des_ecb_encrypt",
    "des_ecb_decrypt",
    "des_cbc_encrypt",
    "des_cbc_decrypt",
    "sm4_ecb_encrypt",
    "sm4_ecb_decrypt",
    "sm4_cbc_encrypt",
    "sm4_cbc_decrypt",
]

# name: (block size, accepted key lengths, ECB export, CBC export, has keylen argument)
_CIPHERS = {
    "AES": (16, (16, 24, 32), "AES_ECB", "AES_CBC", True),
    "DES": (8, (8, 16, 24), "DES_ECB", "DES_CBC", True),
    "SM4": (16, (16,), "SM4_ECB", "SM4_CBC", False),
}


def _run(cipher: str, cbc: bool, key: BytesLike, iv, data: BytesLike, encrypt: bool) -> bytes:
    block, key_sizes, ecb_name, cbc_name, has_keylen = _CIPHERS[cipher]
    key = as_bytes(key, "key")
    data = as_bytes(data)
    if len(key) not in key_sizes:
        raise BadArgumentError(
            "%s key must be %s bytes, not %d"
            % (cipher, " or ".join(str(n) for n in key_sizes), len(key))
        )
    if len(data) == 0 or len(data) % block != 0:
        raise BadArgumentError(
            "%s data must be a positive multiple of %d bytes, not %d" % (cipher, block, len(data))
        )
    if len(data) > 0x7FFFFFFF:
        raise BadArgumentError("%s data must be shorter than 2 GiB" % cipher)
    args = [key, len(key)] if has_keylen else [key]
    if cbc:
        iv = as_bytes(iv, "iv")
        if len(iv) != block:
            raise BadArgumentError("%s iv must be %d bytes, not %d" % (cipher, block, len(iv)))
        args.append(iv)
    out = ctypes.create_string_buffer(len(data))
    fn = getattr(_native.library(), cbc_name if cbc else ecb_name)
    check(fn(out, data, len(data), *args, 1 if encrypt else 0), fn.__name__)
    return out.raw


def aes_ecb_encrypt(key: BytesLike, data: BytesLike) -> bytes:
    """AES-ECB encryption of ``data`` (a multiple of 16 bytes)."""
    return _run("AES", False, key, None, data, True)


def aes_ecb_decrypt(key: BytesLike, data: BytesLike) -> bytes:
    """AES-ECB decryption of ``data`` (a multiple of 16 bytes)."""
    return _run("AES", False, key, None, data, False)


def aes_cbc_encrypt(key: BytesLike, iv: BytesLike, data: BytesLike) -> bytes:
    """AES-CBC encryption of ``data`` from ``iv`` (16 bytes)."""
    return _run("AES", True, key, iv, data, True)


def aes_cbc_decrypt(key: BytesLike, iv: BytesLike, data: BytesLike) -> bytes:
    """AES-CBC decryption of ``data`` from ``iv`` (16 bytes)."""
    return _run("AES", True, key, iv, data, False)


def des_ecb_encrypt(key: BytesLike, data: BytesLike) -> bytes:
    """DES or triple DES (by key length) ECB encryption (data: multiple of 8)."""
    return _run("DES", False, key, None, data, True)


def des_ecb_decrypt(key: BytesLike, data: BytesLike) -> bytes:
    """DES or triple DES (by key length) ECB decryption (data: multiple of 8)."""
    return _run("DES", False, key, None, data, False)


def des_cbc_encrypt(key: BytesLike, iv: BytesLike, data: BytesLike) -> bytes:
    """DES or triple DES CBC encryption from ``iv`` (8 bytes)."""
    return _run("DES", True, key, iv, data, True)


def des_cbc_decrypt(key: BytesLike, iv: BytesLike, data: BytesLike) -> bytes:
    """DES or triple DES CBC decryption from ``iv`` (8 bytes)."""
    return _run("DES", True, key, iv, data, False)


def sm4_ecb_encrypt(key: BytesLike, data: BytesLike) -> bytes:
    """SM4-ECB encryption of ``data`` (a multiple of 16 bytes)."""
    return _run("SM4", False, key, None, data, True)


def sm4_ecb_decrypt(key: BytesLike, data: BytesLike) -> bytes:
    """SM4-ECB decryption of ``data`` (a multiple of 16 bytes)."""
    return _run("SM4", False, key, None, data, False)


def sm4_cbc_encrypt(key: BytesLike, iv: BytesLike, data: BytesLike) -> bytes:
    """SM4-CBC encryption of ``data`` from ``iv`` (16 bytes)."""
    return _run("SM4", True, key, iv, data, True)


def sm4_cbc_decrypt(key: BytesLike, iv: BytesLike, data: BytesLike) -> bytes:
    """SM4-CBC decryption of ``data`` from ``iv`` (16 bytes)."""
    return _run("SM4", True, key, iv, data, False)

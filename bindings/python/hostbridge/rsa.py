"""RSA: key generation with e = 3 and the raw operations on one block (no
padding, no hashing). A block is exactly as long as the modulus (L =
ceil(bits / 8) bytes) and, read as a big-endian number, below it.

Keys travel as PEM or DER in the forms openssl reads and writes: PKCS#8
("PRIVATE KEY") or PKCS#1 ("RSA PRIVATE KEY") for private keys,
SubjectPublicKeyInfo ("PUBLIC KEY") or PKCS#1 ("RSA PUBLIC KEY") for public
ones. The library's operations take e = 3 or e = 65537.
"""

from __future__ import annotations

import ctypes
import re
from dataclasses import dataclass
from dataclasses import field as _field
from typing import Optional, Union

from . import _der, _native
from ._errors import BadArgumentError, BytesLike, FailedError, as_bytes, check

__all__ = [
    "RsaKey", "KEY_BLOCK_SIZE", "generate_keys", "public", "private",
    "private_key_to_der", "private_key_to_pem", "public_key_to_der", "public_key_to_pem",
    "load_private_key_der", "load_private_key_pem", "load_public_key_der", "load_public_key_pem",
]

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
    # The generator's text when the key came from it; not part of the key.
    text: Optional[str] = _field(default=None, compare=False)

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


# Key files. PKCS#1 RSAPrivateKey is SEQUENCE { 0, n, e, d, p, q, dp, dq,
# qinv }, RSAPublicKey SEQUENCE { n, e }; PKCS#8 and SubjectPublicKeyInfo
# wrap them under rsaEncryption with NULL parameters.
_RSA_ENCRYPTION = _der.sequence(_der.oid("1.2.840.113549.1.1.1"), _der.encode(_der.NULL, b""))
_PRIVATE_FIELDS = ("n", "e", "d", "p", "q", "dp", "dq", "qinv")
_FORMATS = ("pkcs8", "pkcs1")


def _number(value: bytes) -> int:
    return int.from_bytes(value, "big")


def _private_values(key: RsaKey) -> dict:
    if not isinstance(key, RsaKey):
        raise TypeError("key must be an RsaKey")
    values = {f: _number(getattr(key, f)) for f in _PRIVATE_FIELDS}
    for f in ("n", "e", "p", "q", "dp", "dq", "qinv"):
        if values[f] == 0:
            raise BadArgumentError("a private key needs %s" % f)
    if values["d"] == 0:
        # Any d with e d = 1 modulo lcm(p - 1, q - 1) is the key's; the
        # operations themselves use the CRT values.
        p1, q1 = values["p"] - 1, values["q"] - 1
        from math import gcd

        values["d"] = pow(values["e"], -1, p1 * q1 // gcd(p1, q1))
    return values


def private_key_to_der(key: RsaKey, format: str = "pkcs8") -> bytes:
    """The private key as DER: PKCS#8 PrivateKeyInfo (``"pkcs8"``) or PKCS#1
    RSAPrivateKey (``"pkcs1"``)."""
    if format not in _FORMATS:
        raise BadArgumentError("format must be 'pkcs8' or 'pkcs1', not %r" % (format,))
    values = _private_values(key)
    pkcs1 = _der.sequence(_der.integer(0), *(_der.integer(values[f]) for f in _PRIVATE_FIELDS))
    if format == "pkcs1":
        return pkcs1
    return _der.sequence(_der.integer(0), _RSA_ENCRYPTION, _der.encode(_der.OCTET_STRING, pkcs1))


def private_key_to_pem(key: RsaKey, format: str = "pkcs8") -> bytes:
    """:func:`private_key_to_der` as PEM ("PRIVATE KEY" or "RSA PRIVATE KEY")."""
    der = private_key_to_der(key, format)
    return _der.pem_encode("PRIVATE KEY" if format == "pkcs8" else "RSA PRIVATE KEY", der)


def public_key_to_der(key: RsaKey, format: str = "spki") -> bytes:
    """The public key as DER: SubjectPublicKeyInfo (``"spki"``) or PKCS#1
    RSAPublicKey (``"pkcs1"``)."""
    if format not in ("spki", "pkcs1"):
        raise BadArgumentError("format must be 'spki' or 'pkcs1', not %r" % (format,))
    if not isinstance(key, RsaKey):
        raise TypeError("key must be an RsaKey")
    n, e = _number(key.n), _number(key.e)
    if n == 0 or e == 0:
        raise BadArgumentError("a public key needs n and e")
    pkcs1 = _der.sequence(_der.integer(n), _der.integer(e))
    if format == "pkcs1":
        return pkcs1
    return _der.sequence(_RSA_ENCRYPTION, _der.encode(_der.BIT_STRING, b"\x00" + pkcs1))


def public_key_to_pem(key: RsaKey, format: str = "spki") -> bytes:
    """:func:`public_key_to_der` as PEM ("PUBLIC KEY" or "RSA PUBLIC KEY")."""
    der = public_key_to_der(key, format)
    return _der.pem_encode("PUBLIC KEY" if format == "spki" else "RSA PUBLIC KEY", der)


def _bytes_of(value: int) -> bytes:
    return value.to_bytes(max(1, (value.bit_length() + 7) // 8), "big")


def _check_algorithm(reader: "_der.Reader") -> None:
    algorithm = reader.sequence()
    kind = algorithm.oid()
    if kind != "1.2.840.113549.1.1.1":
        raise reader.fail("not an RSA key (algorithm %s)" % kind)
    if not algorithm.done:
        algorithm.null()
    algorithm.end()


def _from_pkcs1_private(der: bytes) -> RsaKey:
    outer = _der.Reader(der, "RSA private key")
    body = outer.sequence()
    outer.end()
    if body.integer() != 0:
        raise body.fail("only two-prime keys (version 0) are supported")
    values = {f: body.integer() for f in _PRIVATE_FIELDS}
    body.end()
    n, p, q = values["n"], values["p"], values["q"]
    if p * q != n or values["qinv"] * q % p != 1:
        raise body.fail("the key's values do not fit together (n = p q, qinv q = 1 mod p)")
    return RsaKey(**{f: _bytes_of(v) for f, v in values.items()})


def load_private_key_der(data: BytesLike) -> RsaKey:
    """The key of a PKCS#8 PrivateKeyInfo or a PKCS#1 RSAPrivateKey."""
    data = as_bytes(data, "data")
    outer = _der.Reader(data, "RSA private key")
    info = outer.sequence()
    outer.end()
    info.integer()
    if info.peek() == _der.INTEGER:  # PKCS#1: n follows the version
        return _from_pkcs1_private(data)
    _check_algorithm(info)
    pkcs1 = info.element(_der.OCTET_STRING)
    return _from_pkcs1_private(pkcs1)


def load_private_key_pem(data) -> RsaKey:
    """The key of PEM "PRIVATE KEY" (``openssl genpkey -algorithm RSA``) or
    "RSA PRIVATE KEY" (``openssl rsa -traditional``) text."""
    label, der = _der.pem_decode(data, ["PRIVATE KEY", "RSA PRIVATE KEY"])
    return load_private_key_der(der) if label == "PRIVATE KEY" else _from_pkcs1_private(der)


def _from_pkcs1_public(der: bytes) -> RsaKey:
    outer = _der.Reader(der, "RSA public key")
    body = outer.sequence()
    outer.end()
    n, e = body.integer(), body.integer()
    body.end()
    return RsaKey(n=_bytes_of(n), e=_bytes_of(e))


def load_public_key_der(data: BytesLike) -> RsaKey:
    """The key of a SubjectPublicKeyInfo or a PKCS#1 RSAPublicKey."""
    data = as_bytes(data, "data")
    outer = _der.Reader(data, "RSA public key")
    info = outer.sequence()
    outer.end()
    if info.peek() == _der.INTEGER:
        return _from_pkcs1_public(data)
    _check_algorithm(info)
    key = _from_pkcs1_public(info.bit_string())
    info.end()
    return key


def load_public_key_pem(data) -> RsaKey:
    """The key of PEM "PUBLIC KEY" (``openssl pkey -pubout``) or "RSA PUBLIC
    KEY" (``openssl rsa -RSAPublicKey_out``) text."""
    label, der = _der.pem_decode(data, ["PUBLIC KEY", "RSA PUBLIC KEY"])
    return load_public_key_der(der) if label == "PUBLIC KEY" else _from_pkcs1_public(der)

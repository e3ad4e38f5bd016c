"""SM2 on the recommended 256-bit curve: keys, message signatures, the
signer-identity digest, public-key encryption, and the key and signature
files that other tools read and write.

Raw bytes throughout: a private key is d (32 bytes, big-endian); a public
key is x || y (64 bytes, no leading format byte); a signature is r || s
(64 bytes). A ciphertext is C1 || C2 || C3 (layout 0) or C1 || C3 || C2
(layout 1): 96 bytes more than the message.

    public, private = sm2.generate_keys()
    signature = sm2.sign_message(b"hello", private)
    assert sm2.verify_message(b"hello", signature, public)
    pem = sm2.private_key_to_pem(private)              # PKCS#8, as openssl writes it
    der = sm2.signature_to_der(signature)              # SEQUENCE { r, s }

A message signature signs e = SM3(Z || message), Z the digest of the signer
identity (``DEFAULT_ID`` unless both sides agree on another) and the public
key: the same signature as ``openssl pkeyutl -sign -rawin -digest sm3
-pkeyopt distid:1234567812345678``.
"""

from __future__ import annotations

import ctypes
from typing import Optional, Tuple

from . import _der, _native
from ._errors import BadArgumentError, BytesLike, FailedError, as_bytes, check
from .digest import sm3

__all__ = [
    "DEFAULT_ID",
    "C1C2C3",
    "C1C3C2",
    "generate_keys",
    "public_key",
    "pboc_hash",
    "sign_message",
    "verify_message",
    "sign_digest",
    "verify_digest",
    "encrypt",
    "decrypt",
    "private_key_to_der",
    "private_key_to_pem",
    "public_key_to_der",
    "public_key_to_pem",
    "load_private_key_der",
    "load_private_key_pem",
    "load_public_key_der",
    "load_public_key_pem",
    "signature_to_der",
    "signature_from_der",
]

# The signer identity that applications use when they agree on none.
DEFAULT_ID = b"1234567812345678"
C1C2C3 = 0
C1C3C2 = 1
_OVERHEAD = 96
# The curve's published values that the identity digest covers, and its order.
_CURVE_A = bytes.fromhex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF00000000FFFFFFFFFFFFFFFC")
_CURVE_B = bytes.fromhex("28E9FA9E9D9F5E344D5A9E4BCF6509A7F39789F515AB8F92DDBCBD414D940E93")
_GX = bytes.fromhex("32C4AE2C1F1981195F9904466A39C9948FE30BBFF2660BE1715A4589334C74C7")
_GY = bytes.fromhex("BC3736A2F4F6779C59BDCEE36B692153D0A9877CC62A474002DF32E52139F0A0")
_ORDER = 0xFFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123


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


_public_of = public_key  # for the functions whose argument is named public_key


def _identity_digest(public: bytes, identity: bytes) -> bytes:
    """Z = SM3(ENTL || ID || a || b || xG || yG || xA || yA), through the
    library's SM3."""
    z = sm3((8 * len(identity)).to_bytes(2, "big"))
    z.update(identity)
    z.update(_CURVE_A + _CURVE_B + _GX + _GY + public)
    return z.digest()


def pboc_hash(public: BytesLike, message: BytesLike, identity: BytesLike = DEFAULT_ID) -> bytes:
    """The 32-byte digest e = SM3(Z || message) that :func:`sign_message`
    signs, Z the identity digest of ``identity`` and ``public``. The
    library's ``SM2_CalcPBOCHash`` computes it; an empty message, which that
    export refuses, is hashed through the library's SM3 the same way."""
    public = _sized(public, 64, "public key")
    message = as_bytes(message, "message")
    identity = as_bytes(identity, "identity")
    # ENTL holds the identity's length in bits in 16 bits: a longer one
    # would be hashed with its length cut, which no other signer does.
    if len(identity) >= 8192:
        raise BadArgumentError("identity must be shorter than 8192 bytes, not %d" % len(identity))
    if not message:
        return sm3(_identity_digest(public, identity)).digest()
    if len(message) > 0x7FFFFFFF:
        raise BadArgumentError("message must be shorter than 2 GiB")
    out = ctypes.create_string_buffer(32)
    rc = _native.library().SM2_CalcPBOCHash(public, message, len(message), identity, len(identity), out)
    check(rc, "SM2_CalcPBOCHash")
    return out.raw


def sign_digest(digest: BytesLike, private: BytesLike) -> bytes:
    """The 64-byte signature r || s of ``digest`` (1 to 35 bytes, usually
    from :func:`pboc_hash`). Each call draws a new random scalar. To sign a
    message, use :func:`sign_message`."""
    digest = _digest(digest)
    private = _sized(private, 32, "private key")
    out = ctypes.create_string_buffer(64)
    check(_native.library().SM2_Sign(digest, len(digest), private, out), "SM2_Sign")
    return out.raw


def verify_digest(digest: BytesLike, signature: BytesLike, public: BytesLike) -> bool:
    """True when ``signature`` (r || s) is valid for ``digest`` under
    ``public``; False when it is not or the public key is not on the
    curve."""
    digest = _digest(digest)
    signature = _sized(signature, 64, "signature")
    public = _sized(public, 64, "public key")
    rc = _native.library().SM2_Verify(digest, len(digest), signature, public)
    if rc == -1:
        return False
    check(rc, "SM2_Verify")
    return True


def sign_message(
    message: BytesLike,
    private_key: BytesLike,
    public_key: Optional[BytesLike] = None,
    identity: BytesLike = DEFAULT_ID,
) -> bytes:
    """The 64-byte signature r || s of ``message`` (any length, empty too)
    by the signer ``identity``: e from :func:`pboc_hash`, then the digest
    signature. ``public_key`` is derived from ``private_key`` when not
    given; a given one that does not belong to it makes a signature that no
    one verifies, so it is refused."""
    private_key = _sized(private_key, 32, "private key")
    derived = _public_of(private_key)
    if public_key is not None and _sized(public_key, 64, "public key") != derived:
        raise BadArgumentError("public key does not belong to the private key")
    return sign_digest(pboc_hash(derived, message, identity), private_key)


def verify_message(
    message: BytesLike,
    signature: BytesLike,
    public_key: BytesLike,
    identity: BytesLike = DEFAULT_ID,
) -> bool:
    """True when ``signature`` (r || s; see :func:`signature_from_der` for
    the DER form) is ``identity``'s valid signature of ``message`` under
    ``public_key``."""
    signature = _sized(signature, 64, "signature")
    return verify_digest(pboc_hash(public_key, message, identity), signature, public_key)


# Key and signature files: PKCS#8 private keys and SubjectPublicKeyInfo
# public keys with the SM2 curve under id-ecPublicKey, as openssl writes
# them; signatures as DER SEQUENCE { r INTEGER, s INTEGER }.
_EC_PUBLIC_KEY = "1.2.840.10045.2.1"
_SM2_CURVE = "1.2.156.10197.1.301"
_ALGORITHM = _der.sequence(_der.oid(_EC_PUBLIC_KEY), _der.oid(_SM2_CURVE))


def _check_algorithm(reader: "_der.Reader") -> None:
    algorithm = reader.sequence()
    kind = algorithm.oid()
    if kind != _EC_PUBLIC_KEY:
        raise reader.fail("not an elliptic-curve key (algorithm %s)" % kind)
    curve = algorithm.oid() if algorithm.peek() == _der.OID else None
    if curve != _SM2_CURVE:
        raise reader.fail("not an SM2 key (curve %s)" % curve)
    algorithm.end()


def _point(encoded: bytes, reader: "_der.Reader") -> bytes:
    if len(encoded) != 65 or encoded[0] != 4:
        raise reader.fail("the public key is not an uncompressed point (04 || x || y)")
    return encoded[1:]


def private_key_to_der(private: BytesLike, public: Optional[BytesLike] = None) -> bytes:
    """The PKCS#8 PrivateKeyInfo of ``private``, with its public key (derived
    when not given; a given one must belong to it)."""
    private = _sized(private, 32, "private key")
    derived = _public_of(private)
    if public is not None and _sized(public, 64, "public key") != derived:
        raise BadArgumentError("public key does not belong to the private key")
    ec_key = _der.sequence(
        _der.integer(1),
        _der.encode(_der.OCTET_STRING, private),
        _der.encode(0xA1, _der.encode(_der.BIT_STRING, b"\x00\x04" + derived)),
    )
    return _der.sequence(_der.integer(0), _ALGORITHM, _der.encode(_der.OCTET_STRING, ec_key))


def private_key_to_pem(private: BytesLike, public: Optional[BytesLike] = None) -> bytes:
    """:func:`private_key_to_der` as PEM ("PRIVATE KEY")."""
    return _der.pem_encode("PRIVATE KEY", private_key_to_der(private, public))


def public_key_to_der(public: BytesLike) -> bytes:
    """The SubjectPublicKeyInfo of ``public``."""
    public = _sized(public, 64, "public key")
    return _der.sequence(_ALGORITHM, _der.encode(_der.BIT_STRING, b"\x00\x04" + public))


def public_key_to_pem(public: BytesLike) -> bytes:
    """:func:`public_key_to_der` as PEM ("PUBLIC KEY")."""
    return _der.pem_encode("PUBLIC KEY", public_key_to_der(public))


def _ec_private_key(body: bytes, curve_required: bool) -> Tuple[bytes, bytes]:
    """(public, private) of an ECPrivateKey: SEQUENCE { 1, d, [0] curve
    (optional inside PKCS#8), [1] public key (optional) }."""
    ec_key = _der.Reader(body, "SM2 private key").sequence()
    if ec_key.integer() != 1:
        raise ec_key.fail("unknown EC private key version")
    d = ec_key.element(_der.OCTET_STRING)
    if len(d) != 32:
        raise ec_key.fail("the private key must be 32 bytes, not %d" % len(d))
    if not 0 < int.from_bytes(d, "big") < _ORDER:
        raise ec_key.fail("the private key is outside 1 to n - 1")
    if ec_key.peek() == 0xA0:
        params = _der.Reader(ec_key.element(0xA0), "SM2 private key")
        curve = params.oid()
        if curve != _SM2_CURVE:
            raise params.fail("not an SM2 key (curve %s)" % curve)
        params.end()
    elif curve_required:
        raise ec_key.fail("the key names no curve")
    public = _public_of(d)
    if ec_key.peek() == 0xA1:
        held = _der.Reader(ec_key.element(0xA1), "SM2 private key")
        if _point(held.bit_string(), held) != public:
            raise held.fail("the public key held in the file does not belong to the private key")
        held.end()
    ec_key.end()
    return public, d


def load_private_key_der(data: BytesLike) -> Tuple[bytes, bytes]:
    """(public key, private key) from a PKCS#8 PrivateKeyInfo or an
    ECPrivateKey naming the SM2 curve (what ``openssl pkey -outform DER``
    writes). A public key held in the file must belong to the private one."""
    data = as_bytes(data, "data")
    outer = _der.Reader(data, "SM2 private key")
    info = outer.sequence()
    outer.end()
    version = info.integer()
    if version == 1 and info.peek() == _der.OCTET_STRING:
        return _ec_private_key(data, curve_required=True)
    if version not in (0, 1):  # 1: a public key [1] may follow (RFC 5958)
        raise info.fail("unknown PKCS#8 version")
    _check_algorithm(info)
    # Attributes [0] and a public key [1] may follow; the key's own one is
    # the one checked.
    return _ec_private_key(info.element(_der.OCTET_STRING), curve_required=False)


def load_private_key_pem(data) -> Tuple[bytes, bytes]:
    """(public key, private key) from PEM "PRIVATE KEY" text (str or
    bytes), as ``openssl genpkey -algorithm SM2`` writes it, or "EC PRIVATE
    KEY" naming the SM2 curve."""
    label, der = _der.pem_decode(data, ["PRIVATE KEY", "EC PRIVATE KEY"])
    if label == "EC PRIVATE KEY":
        return _ec_private_key(der, curve_required=True)
    return load_private_key_der(der)


def load_public_key_der(data: BytesLike) -> bytes:
    """The 64-byte public key of a SubjectPublicKeyInfo."""
    outer = _der.Reader(as_bytes(data, "data"), "SM2 public key")
    info = outer.sequence()
    outer.end()
    _check_algorithm(info)
    public = _point(info.bit_string(), info)
    info.end()
    return public


def load_public_key_pem(data) -> bytes:
    """The 64-byte public key of PEM "PUBLIC KEY" text, as ``openssl pkey
    -pubout`` writes it."""
    return load_public_key_der(_der.pem_decode(data, ["PUBLIC KEY"])[1])


def signature_to_der(signature: BytesLike) -> bytes:
    """DER SEQUENCE { r, s } of a 64-byte r || s signature."""
    signature = _sized(signature, 64, "signature")
    return _der.sequence(_der.integer(int.from_bytes(signature[:32], "big")),
                         _der.integer(int.from_bytes(signature[32:], "big")))


def signature_from_der(der: BytesLike) -> bytes:
    """The 64-byte r || s of a DER signature. r and s must fit 32 bytes
    (whether they are in range is the verification's question)."""
    outer = _der.Reader(as_bytes(der, "signature"), "SM2 signature")
    pair = outer.sequence()
    outer.end()
    r, s = pair.integer(), pair.integer()
    pair.end()
    if r.bit_length() > 256 or s.bit_length() > 256:
        raise pair.fail("r and s must fit 32 bytes")
    return r.to_bytes(32, "big") + s.to_bytes(32, "big")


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

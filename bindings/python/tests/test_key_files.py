"""Message signatures and key files against the openssl command line, both
ways: what the binding writes, openssl reads and verifies; what openssl
writes, the binding reads and verifies."""

import os
import shutil
import subprocess

import pytest

import hostbridge
from hostbridge import rsa, sm2

OPENSSL = shutil.which("openssl")
pytestmark = pytest.mark.skipif(OPENSSL is None, reason="no openssl command")
SM3_DISTID = ["-rawin", "-digest", "sm3", "-pkeyopt", "distid:1234567812345678"]

D_A = bytes.fromhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8")
PUB_A = bytes.fromhex(
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13")
MESSAGES = [b"", b"a", b"hello", bytes(range(256)) * 40]


def openssl(*args, input=None):
    run = subprocess.run([OPENSSL, *map(str, args)], input=input, capture_output=True)
    assert run.returncode == 0, run.stderr.decode(errors="replace")
    return run.stdout


def openssl_verifies(tmp_path, public_pem, message, der_signature, identity="1234567812345678"):
    (tmp_path / "pub.pem").write_bytes(public_pem)
    (tmp_path / "msg").write_bytes(message)
    (tmp_path / "sig").write_bytes(der_signature)
    run = subprocess.run([OPENSSL, "pkeyutl", "-verify", "-pubin", "-inkey", tmp_path / "pub.pem",
                          "-rawin", "-digest", "sm3", "-pkeyopt", "distid:" + identity,
                          "-in", tmp_path / "msg", "-sigfile", tmp_path / "sig"],
                         capture_output=True)
    return run.returncode == 0 and b"Signature Verified Successfully" in run.stdout


@pytest.fixture(scope="module")
def openssl_sm2_key(tmp_path_factory):
    """A key made by openssl: its PKCS#8 PEM, its public key PEM, and the
    raw bytes openssl prints for both."""
    folder = tmp_path_factory.mktemp("sm2")
    openssl("genpkey", "-algorithm", "SM2", "-out", folder / "key.pem")
    openssl("pkey", "-in", folder / "key.pem", "-pubout", "-out", folder / "pub.pem")
    openssl("pkcs8", "-topk8", "-nocrypt", "-in", folder / "key.pem", "-outform", "DER",
            "-out", folder / "key.der")
    # openssl's own DER form of the key is the bare ECPrivateKey.
    openssl("pkey", "-in", folder / "key.pem", "-outform", "DER", "-out", folder / "sec1.der")
    text = openssl("pkey", "-in", folder / "key.pem", "-noout", "-text").decode()
    blocks = {}
    name = None
    for line in text.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            name = line[:-1]
            blocks[name] = ""
        elif name and line.startswith(" "):
            blocks[name] += line.strip().replace(":", "")
    private = bytes.fromhex(blocks["priv"])[-32:]
    public = bytes.fromhex(blocks["pub"])
    assert public[0] == 4
    return {"folder": folder, "private": private.rjust(32, b"\0"), "public": public[1:]}


def test_message_signatures_of_the_binding_verify_in_openssl(tmp_path):
    public, private = sm2.generate_keys()
    pem = sm2.public_key_to_pem(public)
    for message in MESSAGES:
        signature = sm2.sign_message(message, private)
        assert len(signature) == 64
        assert sm2.verify_message(message, signature, public)
        assert openssl_verifies(tmp_path, pem, message, sm2.signature_to_der(signature)), message[:8]
        # ... and openssl sees the fault when the message changes.
        assert not openssl_verifies(tmp_path, pem, message + b"!", sm2.signature_to_der(signature))
    # Another identity signs differently, and openssl checks it under that one.
    signature = sm2.sign_message(b"hello", private, identity=b"ALICE123@YAHOO.COM")
    assert openssl_verifies(tmp_path, pem, b"hello", sm2.signature_to_der(signature),
                            identity="ALICE123@YAHOO.COM")
    assert not openssl_verifies(tmp_path, pem, b"hello", sm2.signature_to_der(signature))
    assert sm2.verify_message(b"hello", signature, public, identity=b"ALICE123@YAHOO.COM")
    assert not sm2.verify_message(b"hello", signature, public)


def test_openssl_signatures_verify_in_the_binding(tmp_path, openssl_sm2_key):
    folder = openssl_sm2_key["folder"]
    public = sm2.load_public_key_pem((folder / "pub.pem").read_bytes())
    assert public == openssl_sm2_key["public"]
    for message in MESSAGES:
        (tmp_path / "msg").write_bytes(message)
        der = openssl("pkeyutl", "-sign", "-inkey", folder / "key.pem", *SM3_DISTID,
                      "-in", tmp_path / "msg")
        signature = sm2.signature_from_der(der)
        assert sm2.signature_to_der(signature) == der, "DER written back byte for byte"
        assert sm2.verify_message(message, signature, public)
        assert not sm2.verify_message(message + b"x", signature, public)
        assert not sm2.verify_message(message, signature, public, identity=b"1234567812345679")
        tampered = bytearray(signature)
        tampered[40] ^= 0x10
        assert not sm2.verify_message(message, bytes(tampered), public)


def test_openssl_key_files_load_and_the_binding_writes_the_same_bytes(openssl_sm2_key):
    folder = openssl_sm2_key["folder"]
    pem = (folder / "key.pem").read_bytes()
    public, private = sm2.load_private_key_pem(pem)
    assert (public, private) == (openssl_sm2_key["public"], openssl_sm2_key["private"])
    assert sm2.load_private_key_pem(pem.decode()) == (public, private), "str is read too"
    assert sm2.load_private_key_der((folder / "key.der").read_bytes()) == (public, private)
    sec1 = (folder / "sec1.der").read_bytes()
    assert sm2.load_private_key_der(sec1) == (public, private)
    assert sm2.load_private_key_pem(hostbridge._der.pem_encode("EC PRIVATE KEY", sec1)) == (public, private)
    assert sm2.private_key_to_pem(private) == pem
    assert sm2.private_key_to_pem(private, public) == pem
    assert sm2.private_key_to_der(private) == (folder / "key.der").read_bytes()
    assert sm2.public_key_to_pem(public) == (folder / "pub.pem").read_bytes()
    # A key openssl loaded from the binding's file signs what the binding verifies.
    signature = sm2.sign_message(b"from a loaded key", private)
    assert sm2.verify_message(b"from a loaded key", signature, public)


def test_binding_key_files_are_read_by_openssl(tmp_path):
    public, private = sm2.generate_keys()
    (tmp_path / "key.pem").write_bytes(sm2.private_key_to_pem(private))
    (tmp_path / "key.der").write_bytes(sm2.private_key_to_der(private))
    (tmp_path / "pub.der").write_bytes(sm2.public_key_to_der(public))
    openssl("pkey", "-in", tmp_path / "key.pem", "-check", "-noout")
    for name, form in (("key.pem", "PEM"), ("key.der", "DER")):
        out = openssl("pkey", "-in", tmp_path / name, "-inform", form, "-pubout")
        assert sm2.load_public_key_pem(out) == public
    out = openssl("pkey", "-pubin", "-in", tmp_path / "pub.der", "-inform", "DER", "-pubout")
    assert out == sm2.public_key_to_pem(public)
    # openssl signs with the binding's private key file; the binding verifies.
    (tmp_path / "msg").write_bytes(b"signed by openssl with our key")
    der = openssl("pkeyutl", "-sign", "-inkey", tmp_path / "key.pem", *SM3_DISTID,
                  "-in", tmp_path / "msg")
    assert sm2.verify_message(b"signed by openssl with our key", sm2.signature_from_der(der), public)


def test_the_empty_message_path_agrees_with_the_export():
    """The empty message is hashed through SM3 beside the export; for any
    other message both routes give the export's digest."""
    from hostbridge.sm2 import _identity_digest

    for identity in (b"", b"1234567812345678", b"x" * 300):
        for message in (b"m", b"message digest", bytes(1000)):
            z = _identity_digest(PUB_A, identity)
            assert hostbridge.sm3(z + message).digest() == sm2.pboc_hash(PUB_A, message, identity)
    assert sm2.pboc_hash(PUB_A, b"") == hostbridge.sm3(_identity_digest(PUB_A, sm2.DEFAULT_ID)).digest()


def test_message_signing_rules():
    public = sm2.public_key(D_A)
    assert sm2.verify_message(b"m", sm2.sign_message(b"m", D_A, public), public)
    other, _ = sm2.generate_keys()
    with pytest.raises(hostbridge.BadArgumentError, match="does not belong"):
        sm2.sign_message(b"m", D_A, other)
    with pytest.raises(hostbridge.BadArgumentError, match="does not belong"):
        sm2.private_key_to_pem(D_A, other)
    with pytest.raises(hostbridge.BadArgumentError, match="shorter than 8192"):
        sm2.sign_message(b"m", D_A, identity=bytes(8192))
    assert sm2.verify_message(b"m", sm2.sign_message(b"m", D_A, identity=bytes(8191)), public,
                              identity=bytes(8191))
    with pytest.raises(hostbridge.BadArgumentError, match="signature must be 64 bytes"):
        sm2.verify_message(b"m", sm2.signature_to_der(sm2.sign_message(b"m", D_A)), public)
    assert not sm2.verify_message(b"m", sm2.sign_message(b"m", D_A), bytes(64)), "off the curve"
    assert not hasattr(sm2, "sign") and not hasattr(sm2, "verify"), \
        "the digest calls carry the names that say so"


def der_int(value_hex):
    body = bytes.fromhex(value_hex)
    return bytes([2, len(body)]) + body


@pytest.mark.parametrize(
    "der,rule",
    [
        (b"", "truncated"),
        (bytes.fromhex("3007") + der_int("01") + der_int("01"), "truncated"),
        (bytes.fromhex("3006") + der_int("01") + der_int("01") + b"\0", "after the last element"),
        (bytes.fromhex("3007") + der_int("0001") + der_int("01"), "shortest form"),
        (bytes.fromhex("3006") + der_int("81") + der_int("01"), "negative"),
        (bytes.fromhex("308106") + der_int("01") + der_int("01"), "length not in its shortest form"),
        (bytes.fromhex("3003") + der_int("01"), "truncated"),
        (bytes.fromhex("3009") + der_int("01") + der_int("01") + der_int("01"), "after the last"),
        (bytes.fromhex("3026") + der_int("01" * 33) + der_int("01"), "fit 32 bytes"),
        (bytes.fromhex("3106") + der_int("01") + der_int("01"), "expected tag 0x30"),
    ],
)
def test_malformed_signatures_are_refused(der, rule):
    with pytest.raises(hostbridge.BadArgumentError, match=rule):
        sm2.signature_from_der(der)


def test_signature_der_of_short_and_high_values():
    for r, s in ((1, 1), (0x80, 0x7F), (2**255, 2**256 - 1), (0x00FF, 2**248)):
        raw = r.to_bytes(32, "big") + s.to_bytes(32, "big")
        der = sm2.signature_to_der(raw)
        assert sm2.signature_from_der(der) == raw
        # openssl reads the same pair.
        text = openssl("asn1parse", "-inform", "DER", input=der).decode()
        assert "%X" % r in text.upper() and "%X" % s in text.upper()


def test_key_files_that_are_not_sm2_keys_are_refused(tmp_path):
    openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
            "-out", tmp_path / "p256.pem")
    openssl("pkey", "-in", tmp_path / "p256.pem", "-pubout", "-out", tmp_path / "p256pub.pem")
    openssl("genpkey", "-algorithm", "ED25519", "-out", tmp_path / "ed.pem")
    with pytest.raises(hostbridge.BadArgumentError, match="not an SM2 key"):
        sm2.load_private_key_pem((tmp_path / "p256.pem").read_bytes())
    with pytest.raises(hostbridge.BadArgumentError, match="not an SM2 key"):
        sm2.load_public_key_pem((tmp_path / "p256pub.pem").read_bytes())
    with pytest.raises(hostbridge.BadArgumentError, match="not an elliptic-curve key"):
        sm2.load_private_key_pem((tmp_path / "ed.pem").read_bytes())
    with pytest.raises(hostbridge.BadArgumentError, match="no PEM block labelled PUBLIC KEY"):
        sm2.load_public_key_pem((tmp_path / "ed.pem").read_bytes())
    openssl("pkey", "-in", tmp_path / "ed.pem", "-aes-128-cbc", "-passout", "pass:x",
            "-out", tmp_path / "enc.pem")
    with pytest.raises(hostbridge.BadArgumentError, match="encrypted private keys"):
        sm2.load_private_key_pem((tmp_path / "enc.pem").read_bytes())

    # A file whose public key is not the private key's: refused, not trusted.
    public, private = sm2.generate_keys()
    other, _ = sm2.generate_keys()
    der = bytearray(sm2.private_key_to_der(private))
    der[-64:] = other
    with pytest.raises(hostbridge.BadArgumentError, match="does not belong"):
        sm2.load_private_key_der(bytes(der))
    # A private key of 0 or of n and above is no key.
    for d in (bytes(32), bytes.fromhex("FFFFFFFEFFFFFFFFFFFFFFFFFFFFFFFF7203DF6B21C6052B53BBF40939D54123")):
        der = bytearray(sm2.private_key_to_der(private))
        at = der.index(private)
        der[at : at + 32] = d
        with pytest.raises(hostbridge.BadArgumentError, match="outside 1 to n - 1"):
            sm2.load_private_key_der(bytes(der))
    # A compressed point is not read (openssl writes uncompressed ones).
    spki = bytearray(sm2.public_key_to_der(public))
    compressed = spki[:-65] + bytes([2 + (public[-1] & 1)]) + public[:32]
    compressed[1] -= 32
    compressed[compressed.index(b"\x03\x42\x00") + 1] -= 32
    with pytest.raises(hostbridge.BadArgumentError, match="uncompressed"):
        sm2.load_public_key_der(bytes(compressed))


# RSA keys: openssl's in both PKCS forms, the library's generated key
# written back for openssl, and the raw operations against openssl's.

@pytest.fixture(scope="module")
def openssl_rsa_files(tmp_path_factory):
    folder = tmp_path_factory.mktemp("rsa")
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1536", "-out", folder / "p8.pem")
    openssl("rsa", "-in", folder / "p8.pem", "-traditional", "-out", folder / "p1.pem")
    openssl("pkey", "-in", folder / "p8.pem", "-pubout", "-out", folder / "spki.pem")
    openssl("rsa", "-in", folder / "p8.pem", "-RSAPublicKey_out", "-out", folder / "p1pub.pem")
    openssl("pkey", "-in", folder / "p8.pem", "-outform", "DER", "-out", folder / "p8.der")
    return folder


def test_openssl_rsa_keys_in_both_forms(tmp_path, openssl_rsa_files):
    folder = openssl_rsa_files
    key = rsa.load_private_key_pem((folder / "p8.pem").read_bytes())
    assert key.bits == 1536 and key.exponent == 65537
    assert rsa.load_private_key_pem((folder / "p1.pem").read_text()) == key
    assert rsa.load_private_key_der((folder / "p8.der").read_bytes()) == key
    assert rsa.load_public_key_pem((folder / "spki.pem").read_bytes()) == key.public_key()
    assert rsa.load_public_key_pem((folder / "p1pub.pem").read_bytes()) == key.public_key()
    # Written back byte for byte in each form.
    assert rsa.private_key_to_pem(key) == (folder / "p8.pem").read_bytes()
    assert rsa.private_key_to_pem(key, "pkcs1") == (folder / "p1.pem").read_bytes()
    assert rsa.public_key_to_pem(key) == (folder / "spki.pem").read_bytes()
    assert rsa.public_key_to_pem(key, "pkcs1") == (folder / "p1pub.pem").read_bytes()
    # The library's raw private operation with the loaded key is openssl's.
    block = os.urandom(key.size)
    block = bytes([block[0] & 0x7F]) + block[1:]
    (tmp_path / "block").write_bytes(block)
    theirs = openssl("pkeyutl", "-decrypt", "-inkey", folder / "p8.pem", "-pkeyopt",
                     "rsa_padding_mode:none", "-in", tmp_path / "block")
    assert rsa.private(key, block) == theirs
    assert rsa.public(rsa.load_public_key_pem((folder / "spki.pem").read_bytes()), theirs) == block


def test_generated_rsa_keys_are_valid_for_openssl(tmp_path):
    key = rsa.generate_keys(1024)
    for form in ("pkcs8", "pkcs1"):
        (tmp_path / "key.pem").write_bytes(rsa.private_key_to_pem(key, form))
        openssl("pkey", "-in", tmp_path / "key.pem", "-check", "-noout")
        assert rsa.load_private_key_pem((tmp_path / "key.pem").read_bytes()) == key
    (tmp_path / "pub.pem").write_bytes(rsa.public_key_to_pem(key))
    block = (0x1234567).to_bytes(key.size, "big")
    (tmp_path / "block").write_bytes(block)
    theirs = openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", tmp_path / "pub.pem", "-pkeyopt",
                     "rsa_padding_mode:none", "-in", tmp_path / "block")
    assert theirs == rsa.public(key, block)
    assert rsa.private(key, theirs) == block
    # Without d, the file still carries one that openssl accepts.
    import dataclasses

    (tmp_path / "nod.pem").write_bytes(rsa.private_key_to_pem(dataclasses.replace(key, d=b"")))
    openssl("pkey", "-in", tmp_path / "nod.pem", "-check", "-noout")


def test_an_exponent_the_library_does_not_take_loads_but_does_not_operate(tmp_path):
    openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:512", "-pkeyopt",
            "rsa_keygen_pubexp:17", "-out", tmp_path / "e17.pem")
    key = rsa.load_private_key_pem((tmp_path / "e17.pem").read_bytes())
    assert key.exponent == 17
    assert rsa.private_key_to_pem(key) == (tmp_path / "e17.pem").read_bytes()
    with pytest.raises(hostbridge.BadArgumentError, match="e must be 3 or 65537, not 17"):
        rsa.public(key, bytes(key.size))


def test_rsa_key_files_that_do_not_fit_are_refused(openssl_rsa_files):
    key = rsa.load_private_key_pem((openssl_rsa_files / "p8.pem").read_bytes())
    broken = rsa.RsaKey(n=key.n, e=key.e, d=key.d, p=key.p, q=key.p, dp=key.dp, dq=key.dq, qinv=key.qinv)
    with pytest.raises(hostbridge.BadArgumentError, match="do not fit together"):
        rsa.load_private_key_der(rsa.private_key_to_der(broken, "pkcs1"))
    with pytest.raises(hostbridge.BadArgumentError, match="not an RSA key"):
        rsa.load_private_key_der(sm2.private_key_to_der(D_A))
    with pytest.raises(hostbridge.BadArgumentError, match="a private key needs p"):
        rsa.private_key_to_pem(key.public_key())
    with pytest.raises(hostbridge.BadArgumentError, match="format must be"):
        rsa.private_key_to_pem(key, "pem")


def test_pkcs8_versions():
    public, private = sm2.generate_keys()
    der = bytearray(sm2.private_key_to_der(private))
    at = der.index(b"\x02\x01\x00")
    for version, ok in ((1, True), (2, False)):
        der[at + 2] = version
        if ok:
            assert sm2.load_private_key_der(bytes(der)) == (public, private)
        else:
            with pytest.raises(hostbridge.BadArgumentError, match="unknown PKCS#8 version"):
                sm2.load_private_key_der(bytes(der))

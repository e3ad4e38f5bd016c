#!/usr/bin/env python3
"""A customer's Python host, run by the interpreter of a fresh venv that has
only the installed wheel: the native library is the one inside the package,
and SM2 signatures cross to the openssl command line in both directions
(openssl's message form: SM3 over the identity digest and the message,
identity 1234567812345678).

wheel_host.py WORK_DIR"""
import os
import subprocess
import sys

import hostbridge
from hostbridge import sm2

work = sys.argv[1]
ID = b"1234567812345678"
OPENSSL_ID = ["-pkeyopt", "distid:" + ID.decode()]
# SubjectPublicKeyInfo of an SM2 key up to the point (id-ecPublicKey, the
# SM2 curve's OID, a BIT STRING of 66 bytes holding 04 || x || y).
SPKI_PREFIX = bytes.fromhex("3059301306072a8648ce3d020106082a811ccf5501822d034200")


def check(what, ok):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        sys.exit(1)


def der_integer(value):
    raw = value.to_bytes(32, "big").lstrip(b"\0") or b"\0"
    if raw[0] & 0x80:
        raw = b"\0" + raw
    return b"\x02" + bytes([len(raw)]) + raw


def signature_der(sig):
    if hasattr(sm2, "signature_to_der"):
        return sm2.signature_to_der(sig)
    body = der_integer(int.from_bytes(sig[:32], "big")) + der_integer(int.from_bytes(sig[32:], "big"))
    return b"\x30" + bytes([len(body)]) + body


def signature_raw(der):
    if hasattr(sm2, "signature_from_der"):
        return sm2.signature_from_der(der)
    pos, out = 2, b""
    for _ in range(2):
        n = der[pos + 1]
        out += int.from_bytes(der[pos + 2:pos + 2 + n], "big").to_bytes(32, "big")
        pos += 2 + n
    return out


def public_pem_file(public, path):
    if hasattr(sm2, "public_key_to_pem"):
        data = sm2.public_key_to_pem(public)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return
    with open(path + ".der", "wb") as f:
        f.write(SPKI_PREFIX + b"\x04" + public)
    subprocess.run(["openssl", "pkey", "-pubin", "-inform", "DER", "-in", path + ".der", "-out", path],
                   check=True)


def sign_message(message, private, public):
    if hasattr(sm2, "sign_message"):
        return sm2.sign_message(message, private, public, identity=ID)
    return sm2.sign(sm2.pboc_hash(public, message, ID), private)


def verify_message(message, sig, public):
    if hasattr(sm2, "verify_message"):
        return sm2.verify_message(message, sig, public, identity=ID)
    return sm2.verify(sm2.pboc_hash(public, message, ID), sig, public)


def openssl_verify(message_file, sig_file, pem_file):
    run = subprocess.run(["openssl", "pkeyutl", "-verify", "-pubin", "-inkey", pem_file, "-rawin",
                          "-digest", "sm3"] + OPENSSL_ID + ["-in", message_file, "-sigfile", sig_file],
                         capture_output=True, text=True)
    return run.returncode == 0 and "Signature Verified Successfully" in run.stdout


def path(name):
    return os.path.join(work, name)


here = os.path.dirname(os.path.abspath(hostbridge.__file__))
native = hostbridge.library_path() if hasattr(hostbridge, "library_path") else None
if native is not None:
    check(f"the native library is the package's own ({native})",
          os.path.dirname(os.path.abspath(native)) == here)
else:
    print("note  hostbridge.library_path() is not in this version of the package")
check("sha256(b'abc')", hostbridge.sha256(b"abc").hexdigest() ==
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")

# The binding signs, openssl verifies.
public, private = sm2.generate_keys()
message = b"a message signed by the wheel"
with open(path("message"), "wb") as f:
    f.write(message)
sig = sign_message(message, private, public)
with open(path("binding.sig"), "wb") as f:
    f.write(signature_der(sig))
public_pem_file(public, path("binding.pub.pem"))
check("openssl verifies the binding's SM2 signature of the message",
      openssl_verify(path("message"), path("binding.sig"), path("binding.pub.pem")))
with open(path("other"), "wb") as f:
    f.write(message + b".")
check("openssl refuses it for another message",
      not openssl_verify(path("other"), path("binding.sig"), path("binding.pub.pem")))

# openssl signs, the binding verifies.
subprocess.run(["openssl", "genpkey", "-algorithm", "SM2", "-out", path("openssl.key")], check=True)
subprocess.run(["openssl", "pkey", "-in", path("openssl.key"), "-pubout", "-out",
                path("openssl.pub.pem")], check=True)
subprocess.run(["openssl", "pkeyutl", "-sign", "-inkey", path("openssl.key"), "-rawin", "-digest",
                "sm3"] + OPENSSL_ID + ["-in", path("message"), "-out", path("openssl.sig")],
               check=True)
with open(path("openssl.pub.pem"), "rb") as f:
    pem = f.read()
if hasattr(sm2, "load_public_key_pem"):
    their_public = sm2.load_public_key_pem(pem)
else:
    der = subprocess.run(["openssl", "pkey", "-pubin", "-in", path("openssl.pub.pem"), "-outform",
                          "DER"], capture_output=True, check=True).stdout
    their_public = der[-64:]
with open(path("openssl.sig"), "rb") as f:
    their_sig = signature_raw(f.read())
check("the binding verifies openssl's SM2 signature of the message",
      verify_message(message, their_sig, their_public))
check("the binding refuses it for another message",
      not verify_message(message + b".", their_sig, their_public))

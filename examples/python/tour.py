#!/usr/bin/env python3
"""A Python host: digests, a cipher, SM2 and RSA through the hostbridge
package, each result checked against a published value. Run it with the
package installed (pip install bindings/python) or
with PYTHONPATH=bindings/python; HOSTBRIDGE_LIBRARY names the library when
it is not beside the package or on the system's search path."""

import sys

import hostbridge
from hostbridge import rsa, sm2

failed = []


def show(what, value, expected=None):
    print("%-18s %s" % (what, value))
    if expected is not None and value != expected:
        print("%-18s expected %s" % ("", expected))
        failed.append(what)


show("SHA-256(abc)", hostbridge.sha256(b"abc").hexdigest(),
     "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")
d = hostbridge.sm3()
d.update(b"ab")
d.update(b"c")
show("SM3(abc)", d.hexdigest(), "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0")

key = bytes.fromhex("2b7e151628aed2a6abf7158809cf4f3c")
iv = bytes(range(16))
ct = hostbridge.aes_cbc_encrypt(key, iv, bytes.fromhex("6bc1bee22e409f96e93d7e117393172a"))
show("AES-128-CBC", ct.hex(), "7649abac8119b246cee98e9b12e9197d")
try:
    hostbridge.aes_cbc_encrypt(key, iv, b"not a block")
except ValueError as e:
    show("bad length", e)

# The published example key of the standard and its digest of "message digest".
d_a = bytes.fromhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8")
pub_a = sm2.public_key(d_a)
show("SM2 e", sm2.pboc_hash(pub_a, b"message digest").hex(),
     "f0b43e94ba45accaace692ed534382eb17e6ab5a19ce7b31f4486fdfc0d28640")
public, private = sm2.generate_keys()
signature = sm2.sign_message(b"message digest", private)
show("SM2 verify", sm2.verify_message(b"message digest", signature, public), True)
# Keys and signatures as other tools read them: PKCS#8 PEM, DER r and s.
pem = sm2.private_key_to_pem(private)
show("SM2 PEM", pem.splitlines()[0].decode(), "-----BEGIN PRIVATE KEY-----")
show("SM2 PEM back", sm2.load_private_key_pem(pem) == (public, private), True)
show("SM2 DER sig", sm2.signature_from_der(sm2.signature_to_der(signature)) == signature, True)
show("SM2 round trip", sm2.decrypt(sm2.encrypt(b"secret", public), private), b"secret")

key = rsa.generate_keys(1024)
block = (42).to_bytes(key.size, "big")
show("RSA round trip", rsa.private(key, rsa.public(key, block)) == block, True)

print("library           %s" % hostbridge.library_path())
print("FAILED: " + ", ".join(failed) if failed else "all results as expected")
sys.exit(1 if failed else 0)

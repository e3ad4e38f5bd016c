#!/usr/bin/env python3
"""A customer's Python host, run by the interpreter of a fresh venv that has
only the installed wheel: the native library is the one inside the package,
and SM2 keys and signatures cross to the openssl command line in both
directions (openssl's message form: SM3 over the identity digest and the
message, identity 1234567812345678; keys as PKCS#8 and SubjectPublicKeyInfo
PEM, signatures as the DER SEQUENCE of r and s).

wheel_host.py WORK_DIR"""
import os
import subprocess
import sys

import hostbridge
from hostbridge import sm2

work = sys.argv[1]
ID = b"1234567812345678"
OPENSSL_SM2 = ["-rawin", "-digest", "sm3", "-pkeyopt", "distid:" + ID.decode()]


def check(what, ok):
    print(("ok    " if ok else "FAIL  ") + what)
    if not ok:
        sys.exit(1)


def path(name):
    return os.path.join(work, name)


def write(name, data):
    with open(path(name), "wb") as f:
        f.write(data)
    return path(name)


def read(name):
    with open(path(name), "rb") as f:
        return f.read()


def openssl(*args):
    return subprocess.run(["openssl"] + list(args), capture_output=True)


def openssl_verifies(message_file, sig_file, key_args):
    run = openssl("pkeyutl", "-verify", *key_args, *OPENSSL_SM2, "-in", message_file,
                  "-sigfile", sig_file)
    return run.returncode == 0 and b"Signature Verified Successfully" in run.stdout


here = os.path.dirname(os.path.abspath(hostbridge.__file__))
native = hostbridge.library_path()
check(f"the native library is the package's own ({native})",
      os.path.dirname(os.path.abspath(native)) == here)
check("sha256(b'abc')", hostbridge.sha256(b"abc").hexdigest() ==
      "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad")

message = b"a message signed across the wheel and openssl"
message_file = write("message", message)
other_file = write("other", message + b".")

# The binding makes the key and the signature; openssl reads both.
public, private = sm2.generate_keys()
write("binding.key.pem", sm2.private_key_to_pem(private, public))
write("binding.pub.pem", sm2.public_key_to_pem(public))
write("binding.sig", sm2.signature_to_der(sm2.sign_message(message, private)))
derived = openssl("pkey", "-in", path("binding.key.pem"), "-pubout")
check("openssl reads the binding's private key and derives its public key",
      derived.returncode == 0 and sm2.load_public_key_pem(derived.stdout) == public)
check("openssl verifies the binding's signature of the message",
      openssl_verifies(message_file, path("binding.sig"), ["-pubin", "-inkey", path("binding.pub.pem")]))
check("openssl refuses it for another message",
      not openssl_verifies(other_file, path("binding.sig"), ["-pubin", "-inkey", path("binding.pub.pem")]))

# openssl makes the key and the signature; the binding reads both.
check("openssl makes an SM2 key",
      openssl("genpkey", "-algorithm", "SM2", "-out", path("openssl.key.pem")).returncode == 0)
pub_pem = openssl("pkey", "-in", path("openssl.key.pem"), "-pubout").stdout
check("openssl signs the message",
      openssl("pkeyutl", "-sign", "-inkey", path("openssl.key.pem"), *OPENSSL_SM2, "-in",
              message_file, "-out", path("openssl.sig")).returncode == 0)
their_public = sm2.load_public_key_pem(pub_pem)
their_sig = sm2.signature_from_der(read("openssl.sig"))
check("the binding verifies openssl's signature of the message",
      sm2.verify_message(message, their_sig, their_public, identity=ID))
check("the binding refuses it for another message",
      not sm2.verify_message(message + b".", their_sig, their_public, identity=ID))
loaded_public, loaded_private = sm2.load_private_key_pem(read("openssl.key.pem"))
check("the binding reads openssl's private key", loaded_public == their_public)
write("by-their-key.sig", sm2.signature_to_der(sm2.sign_message(message, loaded_private)))
check("openssl verifies what the binding signed with openssl's key",
      openssl_verifies(message_file, path("by-their-key.sig"), ["-inkey", path("openssl.key.pem")]))

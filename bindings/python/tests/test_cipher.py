"""Ciphers against the published vectors and cryptography; the argument rules."""

import os

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes

import hostbridge
from conftest import vector_blocks


def nist_cases(folder, files, key_of):
    for name in files:
        for b in vector_blocks("ciphers", folder, *name):
            if "PLAINTEXT" not in b:
                continue
            yield (key_of(b), bytes.fromhex(b.get("IV", "")), bytes.fromhex(b["PLAINTEXT"]),
                   bytes.fromhex(b["CIPHERTEXT"]), b["SECTION"])


def aes_key(b):
    return bytes.fromhex(b["KEY"])


def tdes_key(b):
    if "KEYS" in b:
        return bytes.fromhex(b["KEYS"] * 3)
    return bytes.fromhex(b["KEY1"] + b["KEY2"] + b["KEY3"])


CASES = [
    ("aes", "ecb", "AES", [("ECB", "ECBMMT%d.rsp" % n) for n in (128, 192, 256)], aes_key),
    ("aes", "cbc", "AES", [("CBC", "CBCMMT%d.rsp" % n) for n in (128, 192, 256)], aes_key),
    ("des", "ecb", "3DES", [("ECB", "TECBMMT%d.rsp" % n) for n in (1, 2, 3)], tdes_key),
    ("des", "cbc", "3DES", [("CBC", "TCBCMMT%d.rsp" % n) for n in (1, 2, 3)], tdes_key),
    ("sm4", "ecb", "SM4", [("draft-ribose-cfrg-sm4-10-ecb.txt",)], aes_key),
    ("sm4", "cbc", "SM4", [("draft-ribose-cfrg-sm4-10-cbc.txt",)], aes_key),
]


@pytest.mark.parametrize("cipher,mode,folder,files,key_of", CASES,
                         ids=["%s-%s" % (c[0], c[1]) for c in CASES])
def test_published_vectors(cipher, mode, folder, files, key_of):
    enc = getattr(hostbridge, "%s_%s_encrypt" % (cipher, mode))
    dec = getattr(hostbridge, "%s_%s_decrypt" % (cipher, mode))
    count = 0
    for key, iv, plain, ct, section in nist_cases(folder, files, key_of):
        args = (key, iv) if mode == "cbc" else (key,)
        if section != "DECRYPT":
            assert enc(*args, plain) == ct
        assert dec(*args, ct) == plain
        count += 1
    assert count > 0


def test_agrees_with_cryptography_on_random_data():
    for _ in range(20):
        data = os.urandom(16 * (1 + os.urandom(1)[0] % 20))
        iv = os.urandom(16)
        for size in (16, 24, 32):
            key = os.urandom(size)
            e = Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
            assert hostbridge.aes_cbc_encrypt(key, iv, data) == e.update(data) + e.finalize()
        key = os.urandom(16)
        e = Cipher(algorithms.SM4(key), modes.ECB()).encryptor()
        assert hostbridge.sm4_ecb_encrypt(key, data) == e.update(data) + e.finalize()
        key = os.urandom(24)
        e = Cipher(algorithms.TripleDES(key), modes.CBC(iv[:8])).encryptor()
        assert hostbridge.des_cbc_encrypt(key, iv[:8], data) == e.update(data) + e.finalize()
    # Single DES is triple DES with one key three times.
    key = os.urandom(8)
    assert hostbridge.des_ecb_encrypt(key, data) == hostbridge.des_ecb_encrypt(key * 3, data)


def test_inputs_are_not_changed_and_bytes_like_is_taken():
    key, iv = bytearray(os.urandom(16)), bytearray(16)
    data = bytearray(os.urandom(32))
    keep = bytes(data)
    out = hostbridge.sm4_cbc_encrypt(key, iv, memoryview(data))
    assert isinstance(out, bytes) and data == keep
    assert hostbridge.sm4_cbc_decrypt(bytes(key), bytes(iv), out) == keep


@pytest.mark.parametrize(
    "call,rule",
    [
        (lambda: hostbridge.aes_ecb_encrypt(bytes(15), bytes(16)), "AES key must be 16 or 24 or 32 bytes, not 15"),
        (lambda: hostbridge.aes_ecb_decrypt(bytes(16), bytes(17)), "multiple of 16 bytes, not 17"),
        (lambda: hostbridge.aes_cbc_encrypt(bytes(16), bytes(8), bytes(16)), "AES iv must be 16 bytes, not 8"),
        (lambda: hostbridge.des_ecb_encrypt(bytes(12), bytes(8)), "DES key must be 8 or 16 or 24 bytes, not 12"),
        (lambda: hostbridge.des_cbc_decrypt(bytes(8), bytes(8), b""), "positive multiple of 8 bytes, not 0"),
        (lambda: hostbridge.des_cbc_encrypt(bytes(8), bytes(16), bytes(8)), "DES iv must be 8 bytes"),
        (lambda: hostbridge.sm4_ecb_encrypt(bytes(32), bytes(16)), "SM4 key must be 16 bytes, not 32"),
        (lambda: hostbridge.sm4_cbc_decrypt(bytes(16), bytes(16), bytes(8)), "multiple of 16 bytes, not 8"),
    ],
)
def test_bad_lengths_raise_value_error_with_the_rule(call, rule):
    with pytest.raises(ValueError) as e:
        call()
    assert rule in str(e.value)
    assert isinstance(e.value, hostbridge.BadArgumentError) and e.value.code == -2

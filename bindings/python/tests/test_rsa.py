"""RSA against cryptography: generated keys are sound and their raw
operations agree with an independent implementation."""

import os

import pytest
from cryptography.hazmat.primitives.asymmetric import rsa as crsa

import hostbridge
from hostbridge import rsa


@pytest.fixture(scope="module")
def key():
    return rsa.generate_keys(1024)


def test_generated_key_text_parses_into_a_sound_key(key):
    assert key.bits == 1024 and key.size == 128 and key.exponent == 3
    n, p, q = (int.from_bytes(v, "big") for v in (key.n, key.p, key.q))
    d, dp, dq, qinv = (int.from_bytes(v, "big") for v in (key.d, key.dp, key.dq, key.qinv))
    assert p * q == n and p > q
    # cryptography checks the whole private key when it is built.
    crsa.RSAPrivateNumbers(p, q, d, dp, dq, qinv, crsa.RSAPublicNumbers(3, n)).private_key()
    assert key.text.startswith('{N:"') and rsa.RsaKey.from_text(key.text) == key
    block = key.block
    assert len(block) == rsa.KEY_BLOCK_SIZE and block[512] == 3
    assert block[384:512] == key.n and block[1728:1792] == key.p


def test_operations_agree_with_plain_arithmetic(key):
    n = int.from_bytes(key.n, "big")
    d = int.from_bytes(key.d, "big")
    for _ in range(5):
        m = int.from_bytes(os.urandom(128), "big") % n
        block = m.to_bytes(128, "big")
        c = rsa.public(key, block)
        assert int.from_bytes(c, "big") == pow(m, 3, n)
        assert rsa.private(key, c) == block
        assert int.from_bytes(rsa.private(key, block), "big") == pow(m, d, n)
    # A public-only key works for the public operation.
    assert rsa.public(key.public_key(), (7).to_bytes(128, "big")) == (343).to_bytes(128, "big")


def test_a_key_from_cryptography_with_e_65537():
    other = crsa.generate_private_key(public_exponent=65537, key_size=1024).private_numbers()
    to = lambda v: v.to_bytes(128 if v.bit_length() > 512 else 64, "big")
    key = rsa.RsaKey(n=to(other.public_numbers.n), e=(65537).to_bytes(3, "big"),
                     p=to(other.p), q=to(other.q), dp=to(other.dmp1), dq=to(other.dmq1),
                     qinv=to(other.iqmp))
    m = int.from_bytes(os.urandom(127), "big")
    c = rsa.public(key, m.to_bytes(128, "big"))
    assert int.from_bytes(c, "big") == pow(m, 65537, other.public_numbers.n)
    assert rsa.private(key, c) == m.to_bytes(128, "big")


def test_bad_arguments(key):
    for bits in (511, 513, 4098, 0):
        with pytest.raises(hostbridge.BadArgumentError, match="bits must be even"):
            rsa.generate_keys(bits)
    with pytest.raises(hostbridge.BadArgumentError, match="block must be 128 bytes"):
        rsa.public(key, bytes(127))
    with pytest.raises(hostbridge.BadArgumentError, match="below the modulus"):
        rsa.private(key, b"\xff" * 128)
    with pytest.raises(hostbridge.FailedError):
        rsa.private(key.public_key(), bytes(128))  # no primes: refused by the library
    with pytest.raises(TypeError):
        rsa.public(key.block, bytes(128))

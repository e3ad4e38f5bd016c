"""Digests against hashlib, cryptography and the published vectors; the
context life cycle; no growth of the library's memory."""

import hashlib
import os

import pytest
from cryptography.hazmat.primitives import hashes

import hostbridge
from conftest import malloc_in_use, vector_blocks

NAMES = ["md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sm3"]


def peer(name, data):
    if name == "sm3":
        h = hashes.Hash(hashes.SM3())
        h.update(data)
        return h.finalize()
    return hashlib.new(name, data).digest()


@pytest.mark.parametrize("name", NAMES)
def test_matches_the_peer_at_every_length_and_split(name):
    data = os.urandom(700)
    for n in (0, 1, 55, 56, 63, 64, 65, 111, 112, 127, 128, 129, 700):
        assert getattr(hostbridge, name)(data[:n]).digest() == peer(name, data[:n]), n
    d = hostbridge.new(name)
    for piece in (data[:3], b"", data[3:200], data[200:]):
        d.update(piece)
    assert d.hexdigest() == peer(name, data).hex()


@pytest.mark.parametrize(
    "name,path",
    [
        ("md5", ("hashes", "MD5", "rfc-1321.txt")),
        ("sha1", ("hashes", "SHA1", "SHA1ShortMsg.rsp")),
        ("sha224", ("hashes", "SHA2", "SHA224ShortMsg.rsp")),
        ("sha256", ("hashes", "SHA2", "SHA256LongMsg.rsp")),
        ("sha384", ("hashes", "SHA2", "SHA384ShortMsg.rsp")),
        ("sha512", ("hashes", "SHA2", "SHA512LongMsg.rsp")),
        ("sm3", ("hashes", "SM3", "oscca.txt")),
    ],
)
def test_published_vectors(name, path):
    blocks = [b for b in vector_blocks(*path) if "MD" in b]
    assert blocks
    for b in blocks:
        msg = bytes.fromhex(b["MSG"])[: int(b["LEN"]) // 8]
        assert hostbridge.new(name, msg).hexdigest() == b["MD"].lower(), b["LEN"]


def test_hashlib_shape():
    d = hostbridge.sha256(b"ab")
    assert (d.name, d.digest_size, d.block_size) == ("sha256", 32, 64)
    assert (hostbridge.sha384().block_size, hostbridge.sm3().digest_size) == (128, 32)
    d.update(bytearray(b"c"))
    d.update(memoryview(b""))
    first = d.digest()
    assert first == hashlib.sha256(b"abc").digest()
    assert d.digest() == first, "a second digest() gives the same bytes"
    assert d.hexdigest() == first.hex()
    with pytest.raises(ValueError):
        d.update(b"more")
    with pytest.raises(ValueError):
        hostbridge.new("sha3_256")
    with pytest.raises(TypeError):
        hostbridge.md5("text")
    assert hostbridge.algorithms_available == set(NAMES)


def test_contexts_are_released():
    def churn(finish):
        for i in range(10000):
            d = hostbridge.new(NAMES[i % len(NAMES)], b"x" * (i % 100))
            if finish:
                d.digest()
            del d

    churn(True)  # settle the allocator
    for finish in (True, False):  # by digest(), by the object going away
        before = malloc_in_use()
        churn(finish)
        growth = malloc_in_use() - before
        assert growth < 64 * 1024, (finish, growth)

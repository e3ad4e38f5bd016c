"""Shared pieces of the binding's tests: the published vector files, the
library's memory in use, and the private smart-card stack."""

import ctypes
import os
import subprocess

import pytest

VECTORS = "/usr/lib/python3/dist-packages/cryptography_vectors"


def vector_blocks(*path):
    """The blocks of a NIST-style vector file as dicts (upper-case keys),
    each with "SECTION" set to the bracketed heading above it."""
    full = os.path.join(VECTORS, *path)
    if not os.path.exists(full):
        pytest.skip("vector file missing: " + full)
    blocks, block, section = [], {}, None
    with open(full) as f:
        for raw in f:
            line = raw.strip()
            if line.startswith("["):
                section = line.strip("[]")
                continue
            if not line or line.startswith("#"):
                if block:
                    blocks.append(block)
                    block = {}
                continue
            if "=" in line:
                key, _, value = line.partition("=")
                block[key.strip().upper()] = value.strip()
                block["SECTION"] = section
    if block:
        blocks.append(block)
    return blocks


def malloc_in_use():
    """Bytes the C allocator has handed out and not taken back."""

    class MallInfo2(ctypes.Structure):
        _fields_ = [(n, ctypes.c_size_t) for n in (
            "arena", "ordblks", "smblks", "hblks", "hblkhd", "usmblks", "fsmblks",
            "uordblks", "fordblks", "keepcost")]

    libc = ctypes.CDLL(None)
    libc.mallinfo2.restype = MallInfo2
    info = libc.mallinfo2()
    return info.uordblks + info.hblkhd


@pytest.fixture(scope="session")
def card_stack():
    """A private pcscd with a virtual card in reader "<name> 00 00"; yields
    the decoded reader names. The name's GBK bytes end in 乗 (81 5C, whose
    second byte is a backslash, escaped in the library's JSON) and a byte 80
    that is no GBK character, kept as U+DC80. PC/SC reads the socket name
    once per process, so every card test shares this one."""
    program = os.environ.get("HB_CARD_STACK")
    if not program:
        pytest.skip("HB_CARD_STACK (the card stack fixture program) is not set")
    name = "虚拟读卡器 PCD 乗".encode("gbk") + b"\x80"
    proc = subprocess.Popen([program.encode(), b"--reader", name], stdin=subprocess.PIPE,
                            stdout=subprocess.PIPE)
    lines = [proc.stdout.readline().decode("latin-1").strip() for _ in range(2)]
    if not lines[0].startswith("PCSCLITE_CSOCK_NAME="):
        proc.kill()
        proc.wait()
        pytest.fail("the card stack did not start: %r" % lines)
    os.environ["PCSCLITE_CSOCK_NAME"] = lines[0].partition("=")[2]
    base = name.decode("gbk", errors="surrogateescape")
    try:
        yield [base + " 00 00", base + " 00 01"]
    finally:
        proc.stdin.close()
        proc.wait(timeout=20)

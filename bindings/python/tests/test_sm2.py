"""SM2 against the published examples on the recommended curve, round trips
and the argument rules."""

import pytest

import hostbridge
from hostbridge import sm2

D_A = bytes.fromhex("3945208F7B2144B13F36E38AC6D39F95889393692860B51A42FB81EF4DF7C5B8")
PUB_A = bytes.fromhex(
    "09F9DF311E5421A150DD7D161E4BC5C672179FAD1833FC076BB08FF356F35020"
    "CCEA490CE26775A52DC6EA718CC1AA600AED05FBF35E084A6632F6072DA9AD13")
E_A = bytes.fromhex("F0B43E94BA45ACCAACE692ED534382EB17E6AB5A19CE7B31F4486FDFC0D28640")
SIG_A = bytes.fromhex(
    "F5A03B0648D2C4630EEAC513E1BB81A15944DA3827D5B74143AC7EACEEE720B3"
    "B1B6AA29DF212FD8763182BC0D421CA1BB9038FD1F7F42D4840B69C485BBC1AA")
C1 = bytes.fromhex(
    "04EBFC718E8D1798620432268E77FEB6415E2EDE0E073C0F4F640ECD2E149A73"
    "E858F9D81E5430A57B36DAAB8F950A3C64E6EE6A63094D99283AFF767E124DF0")
C2 = bytes.fromhex("21886CA989CA9C7D58087307CA93092D651EFA")
C3 = bytes.fromhex("59983C18F809E262923C53AEC295D30383B54E39D609D160AFCB1908D0BD8766")


def test_published_key_digest_and_signature():
    assert sm2.public_key(D_A) == PUB_A
    assert sm2.pboc_hash(PUB_A, b"message digest") == E_A
    assert sm2.pboc_hash(PUB_A, b"message digest", identity=b"1234567812345678") == E_A
    assert sm2.verify_digest(E_A, SIG_A, PUB_A)
    fresh = sm2.sign_digest(E_A, D_A)
    assert fresh != SIG_A and sm2.verify_digest(E_A, fresh, PUB_A)
    for broken in (SIG_A[:-1] + bytes([SIG_A[-1] ^ 1]), bytes(64)):
        assert sm2.verify_digest(E_A, broken, PUB_A) is False
    assert sm2.verify_digest(E_A[:-1] + b"\x00", SIG_A, PUB_A) is False
    assert sm2.verify_digest(E_A, SIG_A, bytes(64)) is False, "a public key off the curve"


def test_published_ciphertext_in_both_layouts():
    for layout in (C1 + C2 + C3, C1 + C3 + C2):
        keep = bytes(layout)
        assert sm2.decrypt(layout, D_A) == b"encryption standard"
        assert layout == keep, "the caller's ciphertext is not rearranged"
    with pytest.raises(hostbridge.FailedError):
        sm2.decrypt(C1 + C2 + bytes(32), D_A)


def test_round_trips_with_new_keys():
    public, private = sm2.generate_keys()
    assert (len(public), len(private)) == (64, 32)
    assert sm2.public_key(private) == public
    for message in (b"x", b"hello" * 100):
        e = sm2.pboc_hash(public, message, identity=b"ALICE@EXAMPLE")
        assert sm2.verify_digest(e, sm2.sign_digest(e, private), public)
        assert not sm2.verify_digest(sm2.pboc_hash(public, message), sm2.sign_digest(e, private), public)
        for layout in (sm2.C1C2C3, sm2.C1C3C2):
            c = sm2.encrypt(message, public, layout)
            assert len(c) == len(message) + 96
            assert sm2.decrypt(c, private) == message
        _, other = sm2.generate_keys()
        with pytest.raises(hostbridge.FailedError):
            sm2.decrypt(sm2.encrypt(message, public), other)
    with pytest.raises(hostbridge.FailedError):
        sm2.encrypt(b"m", bytes(64))


@pytest.mark.parametrize(
    "call,rule",
    [
        (lambda: sm2.public_key(bytes(31)), "private key must be 32 bytes"),
        (lambda: sm2.public_key(bytes(32)), "invalid argument"),  # d = 0: no public key
        (lambda: sm2.pboc_hash(PUB_A, b"m", bytes(8192)), "identity must be shorter than 8192"),
        (lambda: sm2.pboc_hash(PUB_A[:63], b"m"), "public key must be 64 bytes"),
        (lambda: sm2.sign_digest(b"", D_A), "digest must be 1 to 35 bytes, not 0"),
        (lambda: sm2.sign_digest(bytes(36), D_A), "digest must be 1 to 35 bytes, not 36"),
        (lambda: sm2.verify_digest(E_A, SIG_A[:63], PUB_A), "signature must be 64 bytes"),
        (lambda: sm2.encrypt(b"", PUB_A), "message must not be empty"),
        (lambda: sm2.encrypt(b"m", PUB_A, layout=2), "layout must be 0"),
        (lambda: sm2.decrypt(bytes(96), D_A), "longer than 96 bytes"),
    ],
)
def test_bad_arguments(call, rule):
    with pytest.raises(hostbridge.BadArgumentError) as e:
        call()
    assert rule in str(e.value)

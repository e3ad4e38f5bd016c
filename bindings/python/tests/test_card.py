"""Cards through the private pcscd with the virtual card: reader names and
texts decoded from GBK, a card session, failures with the service's code."""

import pytest

import hostbridge


def test_readers_are_listed_decoded(card_stack):
    # The name's last character has a backslash for its second byte, which
    # the library's JSON escapes; the byte 80 after it is no GBK character.
    assert hostbridge.readers() == card_stack
    assert card_stack[0] == "虚拟读卡器 PCD 乗\udc80 00 00"
    # The service context of every listing is released: more listings than
    # the service allows one client to hold at once all succeed.
    for _ in range(40):
        assert len(hostbridge.readers()) == 2


def test_a_card_session(card_stack):
    with hostbridge.Card(card_stack[0]) as card:
        assert card.atr == bytes.fromhex("3B021450")
        assert card.protocol == 0  # T=0
        assert card.transmit(bytes.fromhex("00A4040000")) == b"\x90\x00"
        assert card.transmit(bytearray.fromhex("00B000000A")) == bytes(range(10)) + b"\x90\x00"
        # 61 04 is followed by GET RESPONSE inside the library.
        assert card.transmit(bytes.fromhex("80CA000000")) == bytes.fromhex("DEADBEEF9000")
        echo = bytes(range(200))
        assert card.transmit(b"\x80\xEE\x00\x00" + bytes([len(echo)]) + echo) == echo + b"\x90\x00"
        assert card.transmit(bytes.fromhex("FF000000")) == b"\x6D\x00"
    assert card.closed
    card.close()  # a second close does nothing
    with pytest.raises(ValueError):
        card.transmit(b"\x00\xA4\x04\x00")


@pytest.mark.parametrize(
    "reader,code,text",
    [
        (1, 0x8010000C, "The operation requires a Smart Card, but no Smart Card is currently in the device."),
        ("No Such Reader", 0x80100009, "The specified reader name is not recognized."),
    ],
)
def test_power_on_failures_carry_the_service_code(card_stack, reader, code, text):
    name = card_stack[reader] if isinstance(reader, int) else reader
    for _ in range(20):  # what a failed power-on leaves is released
        with pytest.raises(hostbridge.CardError) as e:
            hostbridge.Card(name)
    err = e.value
    assert (err.ret, err.service_call, err.service_code, err.service_text) == (
        2, "SCardConnect", code, text)
    assert err.code == -1 and isinstance(err, hostbridge.FailedError)
    assert err.message == "SCardConnect返回0x%08X：%s" % (code, text)


def test_transmit_failures_carry_the_service_code(card_stack):
    with hostbridge.Card(card_stack[0]) as card:
        with pytest.raises(hostbridge.CardError) as e:
            card.transmit(bytes.fromhex("80FF0000"))  # answers more than the room
        err = e.value
        assert (err.service_call, err.service_code, err.ret) == ("SCardTransmit", 0x80100008, None)
        assert err.message == (
            "SCardTransmit返回0x80100008：The data buffer to receive returned data is too "
            "small for the returned data.")
        # The session goes on.
        assert card.transmit(bytes.fromhex("00A4040000")) == b"\x90\x00"

"""Smart cards through the system's PC/SC service.

The library reports reader and power results as JSON text whose fixed
messages hold GBK bytes; here they are parsed and decoded, and a failure
becomes a :class:`~hostbridge.CardError` carrying the service's code and
description. Reader names are decoded from GBK as well (bytes that are not
GBK survive the round trip back into :class:`Card`)::

    with hostbridge.Card(hostbridge.readers()[0]) as card:
        print(card.atr.hex(), card.protocol)
        response = card.transmit(bytes.fromhex("00A4040000"))
"""

from __future__ import annotations

import ctypes
import ctypes.util
import json
import re
import sys
from typing import List, Optional

from . import _native
from ._errors import BytesLike, CardError, as_bytes
from ._resource import Resource

__all__ = ["readers", "Card", "decode_text"]

ENCODING = "gbk"
_LIST_ROOM = 12320
_POWER_ON_ROOM = 2088
_POWER_DOWN_ROOM = 159
_RESPONSE_ROOM = 2198
# "<call>返回0x<code>：<description>", the failure text of a service call.
_FAILURE = re.compile(r"(SCard\w+)\u8fd4\u56de0x([0-9A-Fa-f]+)\uff1a(.*)\Z", re.S)


def decode_text(raw: bytes) -> str:
    """A text of the library as str: GBK, with undecodable bytes kept as
    surrogates (``errors="surrogateescape"``)."""
    return raw.decode(ENCODING, errors="surrogateescape")


def _encode(name: str) -> bytes:
    return name.encode(ENCODING, errors="surrogateescape")


def _failure(message: str, ret: Optional[int]) -> CardError:
    m = _FAILURE.search(message)
    if not m:
        return CardError(message, ret)
    return CardError(message, ret, m.group(1), int(m.group(2), 16), m.group(3).strip() or None)


def _decoded(value):
    """value with every string, read byte for byte, decoded from GBK."""
    if isinstance(value, str):
        return decode_text(value.encode("latin-1"))
    if isinstance(value, list):
        return [_decoded(v) for v in value]
    if isinstance(value, dict):
        return {_decoded(k): _decoded(v) for k, v in value.items()}
    return value


def _parse(buffer: ctypes.Array) -> dict:
    # The library escapes bytes, not characters: the second byte of a GBK
    # character may be a backslash, written escaped. So the JSON is parsed
    # over the bytes (latin-1 keeps them one to one) and each string's bytes
    # are decoded only once its escapes are undone.
    raw = buffer.value
    if not raw:
        raise CardError("no result text (the library ran out of memory)")
    try:
        return _decoded(json.loads(raw.decode("latin-1")))
    except ValueError as e:  # no JSON, or a \u escape above one byte
        raise CardError("unreadable card text: %s: %r" % (e, raw)) from None


class _Service:
    """Just enough of the system's PC/SC interface to release what the
    library leaves to its caller: the context of the reader list and the
    handles of a failed power-on."""

    _lib = None

    @classmethod
    def lib(cls):
        if cls._lib is None:
            if sys.platform == "win32":
                lib = ctypes.WinDLL("winscard")
            else:
                lib = ctypes.CDLL(ctypes.util.find_library("pcsclite") or "libpcsclite.so.1")
            lib.SCardReleaseContext.argtypes = [ctypes.c_ssize_t]
            lib.SCardDisconnect.argtypes = [ctypes.c_ssize_t, ctypes.c_uint32]
            cls._lib = lib
        return cls._lib

    @classmethod
    def release(cls, context: int, card: int = 0) -> None:
        try:
            lib = cls.lib()
        except OSError:  # pragma: no cover - no PC/SC library: nothing to release
            return
        if card:
            lib.SCardDisconnect(card, 0)  # leave the card as it is
        if context:
            lib.SCardReleaseContext(context)


def readers() -> List[str]:
    """The names of the readers attached (an empty list when there are
    none)."""
    context = _native.intptr_t(0)
    text = ctypes.create_string_buffer(_LIST_ROOM)
    rc = _native.library().GetCardListReader(ctypes.byref(context), text)
    try:
        result = _parse(text)
    finally:
        _Service.release(context.value)
    if rc != 0:
        raise _failure(result.get("Msg", ""), result.get("Ret"))
    return list(result.get("items", []))


class Card(Resource):
    """A powered card in ``reader``, from :meth:`__init__` (PowerOn) to
    :meth:`close` (PowerDown). ``atr`` is the answer-to-reset as bytes,
    ``protocol`` the transmission protocol agreed: 0 for T=0, 1 for T=1."""

    def __init__(self, reader: str) -> None:
        self._lib = _native.library()
        self._channel: Optional[_native.CardChannel] = None
        self.reader = reader
        channel = _native.CardChannel()
        text = ctypes.create_string_buffer(_POWER_ON_ROOM)
        rc = self._lib.PowerOn(ctypes.byref(channel), _encode(reader), text)
        try:
            result = _parse(text)
        except Exception:
            _Service.release(channel.context, channel.card)
            raise
        if rc != 0:
            # What the failed power-on made stays in the record: release it.
            _Service.release(channel.context, channel.card)
            raise _failure(result.get("Msg", ""), result.get("Ret"))
        self._channel = channel
        self.atr = bytes.fromhex(result["ATR"])
        # The record points at the service's protocol record, whose first
        # field is the protocol bit: 1 for T=0, 2 for T=1.
        self.protocol: Optional[int] = None
        if channel.protocol:
            self.protocol = ctypes.c_uint32.from_address(channel.protocol).value - 1

    @property
    def closed(self) -> bool:
        return self._channel is None

    def transmit(self, apdu: BytesLike) -> bytes:
        """Sends one command APDU and returns the response (data, then SW1
        SW2). A bare 61xx is followed by GET RESPONSE and a bare 6Cxx by the
        command with Le = xx, once; the answer to that is returned."""
        if self._channel is None:
            raise ValueError("the card is powered down")
        apdu = as_bytes(apdu, "apdu")
        response = ctypes.create_string_buffer(_RESPONSE_ROOM)
        n = self._lib.CardTransmit(ctypes.byref(self._channel), apdu, len(apdu), response)
        if n < 0:
            raise _failure(decode_text(response.value), None)
        return response.raw[:n]

    def close(self) -> None:
        """Powers the card down and releases the service context; a second
        close does nothing."""
        channel, self._channel = self._channel, None
        if channel is None:
            return
        text = ctypes.create_string_buffer(_POWER_DOWN_ROOM)
        rc = self._lib.PowerDown(ctypes.byref(channel), text)
        if rc != 0:
            result = _parse(text)
            _Service.release(channel.context, channel.card)
            raise _failure(result.get("Msg", ""), result.get("Ret"))

"""The exceptions of the package: one base class, one subclass per result
code, and the card failures with the service's own code and text."""

from __future__ import annotations

from typing import Optional, Union

__all__ = ["Error", "FailedError", "BadArgumentError", "CardError", "check", "as_bytes"]

OK = 0
FAILED = -1
BAD_ARGUMENT = -2

BytesLike = Union[bytes, bytearray, memoryview]


class Error(Exception):
    """A call into the library did not succeed. ``code`` is the export's
    result code (-1 failed, -2 bad argument)."""

    def __init__(self, message: str, code: int) -> None:
        super().__init__(message)
        self.code = code


class FailedError(Error):
    """Result -1: a system or service call failed, a time-out elapsed, memory
    ran out, or the data were refused."""

    def __init__(self, message: str, code: int = FAILED) -> None:
        super().__init__(message, code)


class BadArgumentError(Error, ValueError):
    """Result -2, or an argument refused before the call: a length, key size
    or mode out of range. Also a :class:`ValueError`."""

    def __init__(self, message: str, code: int = BAD_ARGUMENT) -> None:
        super().__init__(message, code)


class CardError(FailedError):
    """A smart-card export failed. ``ret`` is the text's "Ret" (1 reader
    list, 2 power on, 3 power down; None for a transmit), ``service_code``
    the PC/SC code (0x8010000C ...) and ``service_text`` its description,
    ``message`` the whole decoded failure text."""

    def __init__(
        self,
        message: str,
        ret: Optional[int] = None,
        service_call: Optional[str] = None,
        service_code: Optional[int] = None,
        service_text: Optional[str] = None,
    ) -> None:
        super().__init__(message)
        self.message = message
        self.ret = ret
        self.service_call = service_call
        self.service_code = service_code
        self.service_text = service_text


def check(rc: int, what: str) -> int:
    """Raises the error class of a negative result code; returns rc."""
    if rc == BAD_ARGUMENT:
        raise BadArgumentError("%s: invalid argument" % what)
    if rc < 0:
        raise FailedError("%s failed (%d)" % (what, rc), rc)
    return rc


def as_bytes(data: BytesLike, name: str = "data") -> bytes:
    """The bytes of a bytes-like argument (a bytes object is passed as is)."""
    if isinstance(data, bytes):
        return data
    if isinstance(data, (bytearray, memoryview)):
        return bytes(data)
    raise TypeError("%s must be bytes-like, not %s" % (name, type(data).__name__))

"""Byte channels: serial ports and TCP client connections, as context
managers.

``recv(size, timeout_ms)`` returns the bytes received: on a serial port the
reception ends at the first pause after data (about 1 ms), on TCP when
``size`` bytes arrived or the server closed after sending. A time-out of 0
makes one read; a negative one waits without limit. When the time-out passes
(or a read fails) :class:`~hostbridge.FailedError` is raised with the bytes
received so far in its ``received`` attribute.
"""

from __future__ import annotations

import ctypes
import select
from typing import Optional

from . import _native
from ._errors import BadArgumentError, BytesLike, FailedError, as_bytes, check
from ._resource import Resource

__all__ = ["Serial", "TcpConnection", "ReceiveFailed"]


class ReceiveFailed(FailedError):
    """A receive ended with -1: the time-out passed or a read failed.
    ``received`` holds the bytes that had arrived."""

    def __init__(self, message: str, received: bytes) -> None:
        super().__init__(message)
        self.received = received


def _receive(fn, handle: int, size: int, timeout_ms: int, what: str) -> bytes:
    if size < 0:
        raise BadArgumentError("size must not be negative")
    buffer = ctypes.create_string_buffer(max(size, 1))
    count = ctypes.c_int(0)
    rc = fn(handle, buffer, size, ctypes.byref(count), timeout_ms)
    data = buffer.raw[: count.value]
    if rc != 0:
        raise ReceiveFailed("%s: time-out or read failure after %d bytes" % (what, len(data)), data)
    return data


class _Channel(Resource):
    _close_name = ""

    def __init__(self) -> None:
        self._handle: Optional[int] = None
        self._lib = _native.library()

    @property
    def handle(self) -> int:
        """The library's handle (port handle or socket)."""
        if self._handle is None:
            raise ValueError("the channel is closed")
        return self._handle

    @property
    def closed(self) -> bool:
        return self._handle is None

    def close(self) -> None:
        """Closes the channel; a second close does nothing."""
        handle, self._handle = self._handle, None
        if handle is not None:
            check(getattr(self._lib, self._close_name)(handle), self._close_name)



class Serial(_Channel):
    """A serial port opened by number (3 is COM3) at ``baud`` bits per
    second, 8-N-1, without sharing. On Linux COM<n> is a link named COM<n>
    in the serial folder ($HOSTBRIDGE_SERIAL_DIR, else
    $XDG_RUNTIME_DIR/hostbridge, then /etc/hostbridge/serial) when there is
    one, else /dev/ttyS<n-1>."""

    _close_name = "COM_Close"

    def __init__(self, port: int, baud: int = 9600) -> None:
        super().__init__()
        handle = self._lib.COM_Open(port, baud)
        if handle < 0:
            raise FailedError("COM_Open: cannot open COM%d at %d baud (%d)" % (port, baud, handle), handle)
        self._handle = handle
        self.port = port
        self.baud = baud

    def send(self, data: BytesLike) -> None:
        """Writes all of ``data``."""
        data = as_bytes(data)
        check(self._lib.COM_Send(self.handle, data, len(data)), "COM_Send")

    def recv(self, size: int, timeout_ms: int = 1000) -> bytes:
        """Up to ``size`` bytes, as described in the module."""
        return _receive(self._lib.COM_Recv, self.handle, size, timeout_ms, "COM_Recv")

    def clear(self) -> None:
        """Discards pending input."""
        check(self._lib.COM_ClearBuf(self.handle), "COM_ClearBuf")


class TcpConnection(_Channel):
    """A TCP connection to ``address`` (dotted IPv4 text, no host names) and
    ``port``, made within 5 seconds. Every single send or receive waits at
    most one second."""

    _close_name = "Socket_Close"

    def __init__(self, address: str, port: int) -> None:
        super().__init__()
        handle = self._lib.Socket_Connect(address.encode("ascii"), port)
        if handle == -2:
            raise BadArgumentError("Socket_Connect: invalid argument (port %d; ports are 1 to 65535)" % port)
        if handle < 0:
            raise FailedError("Socket_Connect: cannot connect to %s:%d (%d)" % (address, port, handle), handle)
        self._handle = handle
        self.address = address
        self.port = port

    def send(self, data: BytesLike) -> None:
        """Sends all of ``data``."""
        data = as_bytes(data)
        if len(data) > 0x7FFFFFFF:
            raise BadArgumentError("data must be shorter than 2 GiB")
        check(self._lib.Socket_Send(self.handle, data, len(data)), "Socket_Send")

    def recv(self, size: int, timeout_ms: int = 1000) -> bytes:
        """Up to ``size`` bytes, as described in the module."""
        return _receive(self._lib.Socket_Recv, self.handle, size, timeout_ms, "Socket_Recv")

    def clear(self) -> None:
        """Discards the input that has already arrived, without waiting."""
        buffer = ctypes.create_string_buffer(4096)
        count = ctypes.c_int(0)
        while select.select([self.handle], [], [], 0)[0]:
            rc = self._lib.Socket_Recv(self.handle, buffer, len(buffer), ctypes.byref(count), 0)
            if rc != 0 or count.value == 0:
                break  # closed by the server or failed: nothing more to drop

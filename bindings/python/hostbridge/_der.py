"""The few pieces of DER and PEM that key and signature files need: definite
lengths, INTEGER, OCTET STRING, BIT STRING, NULL, OBJECT IDENTIFIER,
SEQUENCE and context tags, read strictly (minimal lengths and integers, no
bytes left over) and written in the one canonical form."""

from __future__ import annotations

import base64
import binascii
import re
from typing import List, Optional, Sequence, Tuple, Union

from ._errors import BadArgumentError

__all__ = [
    "INTEGER", "BIT_STRING", "OCTET_STRING", "NULL", "OID", "SEQUENCE",
    "encode", "integer", "oid", "sequence", "Reader", "pem_encode", "pem_decode",
]

INTEGER = 0x02
BIT_STRING = 0x03
OCTET_STRING = 0x04
NULL = 0x05
OID = 0x06
SEQUENCE = 0x30


def _length(n: int) -> bytes:
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def encode(tag: int, body: bytes) -> bytes:
    """One element: tag, minimal length, body."""
    return bytes([tag]) + _length(len(body)) + body


def integer(value: int) -> bytes:
    """A non-negative INTEGER in its shortest two's-complement form."""
    if value < 0:
        raise BadArgumentError("only non-negative integers are written")
    body = value.to_bytes(value.bit_length() // 8 + 1, "big")
    return encode(INTEGER, body)


def oid(dotted: str) -> bytes:
    parts = [int(p) for p in dotted.split(".")]
    arcs = [40 * parts[0] + parts[1]] + parts[2:]
    body = bytearray()
    for arc in arcs:
        chunk = [arc & 0x7F]
        arc >>= 7
        while arc:
            chunk.append(0x80 | (arc & 0x7F))
            arc >>= 7
        body += bytes(reversed(chunk))
    return encode(OID, bytes(body))


def sequence(*items: bytes) -> bytes:
    return encode(SEQUENCE, b"".join(items))


class Reader:
    """Reads the elements of one DER body in order; ``what`` names the
    structure in error messages."""

    def __init__(self, data: bytes, what: str) -> None:
        self._data = data
        self._at = 0
        self.what = what

    def fail(self, why: str) -> BadArgumentError:
        return BadArgumentError("%s: %s" % (self.what, why))

    @property
    def done(self) -> bool:
        return self._at == len(self._data)

    def peek(self) -> Optional[int]:
        return None if self.done else self._data[self._at]

    def element(self, tag: int) -> bytes:
        """The body of the next element, which must carry ``tag``."""
        data, at = self._data, self._at
        if at + 2 > len(data):
            raise self.fail("truncated")
        if data[at] != tag:
            raise self.fail("expected tag 0x%02X, found 0x%02X" % (tag, data[at]))
        first = data[at + 1]
        at += 2
        if first < 0x80:
            size = first
        else:
            count = first & 0x7F
            if count == 0 or count > 4 or at + count > len(data):
                raise self.fail("bad length")
            size = int.from_bytes(data[at : at + count], "big")
            at += count
            if size < 0x80 or data[at - count] == 0:
                raise self.fail("length not in its shortest form")
        if at + size > len(data):
            raise self.fail("truncated")
        self._at = at + size
        return data[at : at + size]

    def sequence(self, what: Optional[str] = None) -> "Reader":
        return Reader(self.element(SEQUENCE), what or self.what)

    def integer(self) -> int:
        body = self.element(INTEGER)
        if not body:
            raise self.fail("empty INTEGER")
        if len(body) > 1 and (body[0] == 0 and body[1] < 0x80 or body[0] == 0xFF and body[1] >= 0x80):
            raise self.fail("INTEGER not in its shortest form")
        if body[0] >= 0x80:
            raise self.fail("negative INTEGER")
        return int.from_bytes(body, "big")

    def oid(self) -> str:
        body = self.element(OID)
        arcs: List[int] = []
        value = 0
        for i, byte in enumerate(body):
            if value == 0 and byte == 0x80:
                raise self.fail("OBJECT IDENTIFIER not in its shortest form")
            value = (value << 7) | (byte & 0x7F)
            if byte < 0x80:
                arcs.append(value)
                value = 0
            elif i == len(body) - 1:
                raise self.fail("truncated OBJECT IDENTIFIER")
        if not arcs:
            raise self.fail("empty OBJECT IDENTIFIER")
        first = min(arcs[0] // 40, 2)
        return ".".join(str(a) for a in [first, arcs[0] - 40 * first] + arcs[1:])

    def bit_string(self) -> bytes:
        """The bytes of a BIT STRING with no unused bits."""
        body = self.element(BIT_STRING)
        if not body or body[0] != 0:
            raise self.fail("BIT STRING with unused bits")
        return body[1:]

    def null(self) -> None:
        if self.element(NULL):
            raise self.fail("NULL with content")

    def end(self) -> None:
        if not self.done:
            raise self.fail("unexpected bytes after the last element")


def pem_encode(label: str, der: bytes) -> bytes:
    text = base64.b64encode(der).decode("ascii")
    lines = [text[i : i + 64] for i in range(0, len(text), 64)]
    return ("-----BEGIN %s-----\n%s\n-----END %s-----\n" % (label, "\n".join(lines), label)).encode("ascii")


_BLOCK = re.compile(r"-----BEGIN ([A-Z0-9 ]+)-----\r?\n(.*?)-----END \1-----", re.S)


def pem_decode(data: Union[str, bytes, bytearray], labels: Sequence[str]) -> Tuple[str, bytes]:
    """The label and DER bytes of the first PEM block whose label is one of
    ``labels`` (other blocks, such as parameters, are passed over)."""
    if isinstance(data, (bytes, bytearray)):
        try:
            data = bytes(data).decode("ascii")
        except UnicodeDecodeError:
            raise BadArgumentError("PEM text must be ASCII") from None
    if not isinstance(data, str):
        raise TypeError("PEM data must be str or bytes, not %s" % type(data).__name__)
    seen = []
    for match in _BLOCK.finditer(data):
        label, body = match.group(1), match.group(2)
        seen.append(label)
        if label not in labels:
            continue
        if ":" in body:  # RFC 1421 headers (Proc-Type, DEK-Info): an encrypted block
            raise BadArgumentError("%s: encrypted PEM is not supported" % label)
        try:
            return label, base64.b64decode("".join(body.split()), validate=True)
        except (binascii.Error, ValueError):
            raise BadArgumentError("%s: bad base64" % label) from None
    if "ENCRYPTED PRIVATE KEY" in seen:
        raise BadArgumentError("encrypted private keys are not supported; decrypt with "
                               "`openssl pkey -in KEY -out PLAIN` first")
    raise BadArgumentError("no PEM block labelled %s (found: %s)" % (
        " or ".join(labels), ", ".join(seen) or "none"))

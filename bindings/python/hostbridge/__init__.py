"""hostbridge for Python: serial ports, TCP connections, smart cards, block
ciphers, digests, RSA and SM2 from the hostbridge library, over ctypes.

    import hostbridge
    hostbridge.sha256(b"abc").hexdigest()
    ct = hostbridge.aes_cbc_encrypt(key, iv, data)
    public, private = hostbridge.sm2.generate_keys()
    signature = hostbridge.sm2.sign_message(b"hello", private)
    hostbridge.library_path()        # the native library in use

The library is found by :func:`load`'s path, ``HOSTBRIDGE_LIBRARY``, beside
this package, or the system's search (see :mod:`hostbridge._native`); a
library of the other width raises :class:`WrongWidthError`.
Failures raise :class:`Error` subclasses: :class:`FailedError` (-1),
:class:`BadArgumentError` (-2, also a ValueError), :class:`CardError`.
"""

from . import rsa, sm2
from ._errors import BadArgumentError, CardError, Error, FailedError
from ._native import CardChannel, WrongWidthError, library, library_path, load
from .card import Card, readers
from .channels import ReceiveFailed, Serial, TcpConnection
from .cipher import (
    aes_cbc_decrypt,
    aes_cbc_encrypt,
    aes_ecb_decrypt,
    aes_ecb_encrypt,
    des_cbc_decrypt,
    des_cbc_encrypt,
    des_ecb_decrypt,
    des_ecb_encrypt,
    sm4_cbc_decrypt,
    sm4_cbc_encrypt,
    sm4_ecb_decrypt,
    sm4_ecb_encrypt,
)
from .digest import Digest, algorithms_available, md5, new, sha1, sha224, sha256, sha384, sha512, sm3

__version__ = "0.1.0"

# The exceptions show under the package's own name in tracebacks.
for _cls in (Error, FailedError, BadArgumentError, CardError, ReceiveFailed):
    _cls.__module__ = __name__
del _cls

__all__ = [
    "Error", "FailedError", "BadArgumentError", "CardError", "ReceiveFailed",
    "load", "library", "library_path", "WrongWidthError", "CardChannel",
    "Digest", "new", "algorithms_available",
    "md5", "sha1", "sha224", "sha256", "sha384", "sha512", "sm3",
    "aes_ecb_encrypt", "aes_ecb_decrypt", "aes_cbc_encrypt", "aes_cbc_decrypt",
    "des_ecb_encrypt", "des_ecb_decrypt", "des_cbc_encrypt", "des_cbc_decrypt",
    "sm4_ecb_encrypt", "sm4_ecb_decrypt", "sm4_cbc_encrypt", "sm4_cbc_decrypt",
    "sm2", "rsa",
    "Serial", "TcpConnection",
    "readers", "Card",
]

#!/usr/bin/python3
"""with_gbk_card_stack.py STACK COMMAND...: runs COMMAND with a private card
stack (the hb_card_stack program) up, its readers named in GBK: the bytes of
"虚拟读卡器 PCD 乗" (whose last character's second byte is a backslash) and
a byte 80 that is no GBK character, which the Java tests expect decoded.
PCSCLITE_CSOCK_NAME names its socket. The stack ends with the command."""

import os
import subprocess
import sys

NAME = "虚拟读卡器 PCD 乗".encode("gbk") + b"\x80"

stack = subprocess.Popen([sys.argv[1].encode(), b"--reader", NAME], stdin=subprocess.PIPE,
                         stdout=subprocess.PIPE)
lines = [stack.stdout.readline().decode("latin-1").strip() for _ in range(2)]
if not lines[0].startswith("PCSCLITE_CSOCK_NAME=") or not lines[1].startswith("READER="):
    stack.kill()
    stack.wait()
    sys.exit("the card stack did not start: %r" % lines)
env = dict(os.environ, PCSCLITE_CSOCK_NAME=lines[0].partition("=")[2])
try:
    rc = subprocess.call(sys.argv[2:], env=env)
finally:
    stack.stdin.close()
    stack.wait(timeout=30)
sys.exit(rc)

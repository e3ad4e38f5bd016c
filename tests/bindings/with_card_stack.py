#!/usr/bin/python3
"""with_card_stack.py STACK COMMAND...: runs COMMAND with a private card
stack (the hb_card_stack program) up: PCSCLITE_CSOCK_NAME names its socket,
HB_READER its reader with the card. The stack ends with the command."""

import os
import subprocess
import sys

stack = subprocess.Popen([sys.argv[1]], stdin=subprocess.PIPE, stdout=subprocess.PIPE)
env = dict(os.environ)
for _ in range(2):
    key, _, value = stack.stdout.readline().decode().strip().partition("=")
    if key not in ("PCSCLITE_CSOCK_NAME", "READER"):
        stack.kill()
        sys.exit("the card stack did not start")
    env["HB_READER" if key == "READER" else key] = value
try:
    rc = subprocess.call(sys.argv[2:], env=env)
finally:
    stack.stdin.close()
    stack.wait(timeout=30)
sys.exit(rc)

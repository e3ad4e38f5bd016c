#!/usr/bin/python3
"""with_card_stack.py STACK [--reader HEX] COMMAND...: runs COMMAND with a
private card stack (the hb_card_stack program) up: PCSCLITE_CSOCK_NAME names
its socket, HB_READER its reader with the card. --reader gives the readers'
name as the hex of its bytes (GBK); HB_READER holds that name decoded. The
stack ends with the command."""

import os
import subprocess
import sys

args = sys.argv[2:]
stack_args = [sys.argv[1].encode()]
if args[:1] == ["--reader"]:
    stack_args += [b"--reader", bytes.fromhex(args[1])]
    args = args[2:]
stack = subprocess.Popen(stack_args, stdin=subprocess.PIPE, stdout=subprocess.PIPE)
env = dict(os.environ)
for _ in range(2):
    key, _, value = stack.stdout.readline().decode("gbk").strip().partition("=")
    if key not in ("PCSCLITE_CSOCK_NAME", "READER"):
        stack.kill()
        sys.exit("the card stack did not start")
    env["HB_READER" if key == "READER" else key] = value
try:
    rc = subprocess.call(args, env=env)
finally:
    stack.stdin.close()
    stack.wait(timeout=30)
sys.exit(rc)

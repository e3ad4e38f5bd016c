#!/usr/bin/python3
"""The sample host as its users run it, on the native build and under Wine:
help and exit codes, option refusals, streamed ciphers against openssl enc,
big files in constant memory, digest sums and checks, SM2 and RSA key files
against the openssl command line, channels against a local server, card
texts in the terminal's encoding.

hbcli_test.py --target native|win32 --hbcli PATH [--lib PATH] [--runner PATH]
              [--big-bytes N] [unittest arguments]
"""
import argparse
import base64
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import unittest

opts = None
K16 = "000102030405060708090a0b0c0d0e0f"
IV16 = "0f0e0d0c0b0a09080706050403020100"
DATA16 = "00112233445566778899aabbccddeeff"
MiB = 1 << 20


def opts_target_is(name):
    return "--target" in sys.argv and sys.argv[sys.argv.index("--target") + 1] == name


def command(*args):
    if opts.target == "win32":
        return [opts.runner, opts.hbcli, *args]
    return [opts.hbcli, "--lib", opts.lib, *args]


def read_until_closed(master):
    """Everything written to a pty's other end until its last holder is gone."""
    seen = b""
    while True:
        try:
            chunk = os.read(master, 4096)
        except OSError:  # EIO: the last holder of the pty's other end is gone
            break
        if not chunk:
            break
        seen += chunk
    return seen


class Run:
    def __init__(self, p):
        self.rc, self.raw, self.raw_err = p.returncode, p.stdout, p.stderr
        self.out = p.stdout.replace(b"\r\n", b"\n").decode("utf-8", "replace")
        self.err = p.stderr.replace(b"\r\n", b"\n").decode("utf-8", "replace")


def hbcli(*args, input=b"", cwd=None, env=None):
    e = dict(os.environ, LC_ALL="C.UTF-8")
    if env:
        e.update(env)
    return Run(subprocess.run(command(*args), input=input, capture_output=True, cwd=cwd, env=e,
                              timeout=600))


def openssl(*args, input=b"", check=True):
    p = subprocess.run(["openssl", *args], input=input, capture_output=True)
    if check and p.returncode != 0:
        raise AssertionError("openssl %s: %s" % (" ".join(args), p.stderr.decode()))
    return p


class Folder(unittest.TestCase):
    """Each test in a fresh folder under the build tree, removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="hbcli-", dir=opts.work)
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, data):
        with open(self.path(name), "wb") as f:
            f.write(data)
        return name

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def run_in(self, *args, input=b""):
        return hbcli(*args, input=input, cwd=self.dir)


class Help(unittest.TestCase):
    """--help everywhere: standard output, exit 0, without touching the library."""

    cases = [[], ["exports"], ["aes"], ["des"], ["sm4"], ["digest"], ["sm2"], ["rsa"],
             ["serial"], ["tcp"], ["card"], ["object"], ["show"], ["card", "list"],
             ["sm2", "sign"], ["aes", "ecb"], ["rsa", "keygen"], ["digest", "sha256"]]

    def test_help_on_standard_output_with_exit_0(self):
        for case in self.cases:
            for flag in ("--help", "-h"):
                with self.subTest(case=case, flag=flag):
                    r = hbcli(*case, flag)
                    self.assertEqual(r.rc, 0, r.err)
                    self.assertTrue(r.out.startswith("usage: hbcli"), r.out)
                    self.assertEqual(r.err, "")

    def test_help_needs_no_library(self):
        if opts.target == "win32":
            r = Run(subprocess.run([opts.runner, opts.hbcli, "--lib", "no-such.dll", "aes",
                                    "--help"], capture_output=True))
        else:
            r = Run(subprocess.run([opts.hbcli, "--lib", "/no/such.so", "aes", "--help"],
                                   capture_output=True))
        self.assertEqual(r.rc, 0, r.err)
        self.assertIn("--key HEX", r.out)

    def test_version_names_the_tool_and_the_library(self):
        r = hbcli("--version")
        self.assertEqual(r.rc, 0, r.err)
        self.assertRegex(r.out, r"^hbcli (\d+\.\d+\.\d+)\nhostbridge \1( \(libhostbridge\.so\.\d+\))?\n$")


class Refusals(Folder):
    """Usage errors: one line saying what is wrong (and the --help hint), exit 2, nothing done."""

    cases = [
        ([], "missing the command"),
        (["frob"], "unknown command 'frob'"),
        (["--frob", "exports"], "unknown option --frob"),
        (["exports", "extra"], "unexpected argument 'extra'"),
        (["aes", "ecb", "-k", K16, "-e", "-d", DATA16], "--encrypt and --decrypt exclude each other"),
        (["aes", "ecb", "-k", K16, DATA16], "say -e (encrypt) or -d (decrypt)"),
        (["aes", "xts", "-k", K16, "-e", DATA16], "unknown mode 'xts': ecb or cbc"),
        (["aes", "cbc", "-k", K16, "-iv", "0001", "-e", DATA16], "the IV of aes cbc is 16 bytes, not 2"),
        (["aes", "cbc", "-k", K16, "-iv", IV16 + "00", "-e", DATA16], "the IV of aes cbc is 16 bytes, not 17"),
        (["des", "cbc", "-k", K16, "-iv", IV16, "-e", DATA16], "the IV of des cbc is 8 bytes, not 16"),
        (["aes", "cbc", "-k", K16, "-e", DATA16], "aes cbc needs --iv (16 bytes)"),
        (["aes", "ecb", "-k", K16, "-iv", IV16, "-e", DATA16], "--iv does not apply to ecb"),
        (["aes", "ecb", "-k", "00" * 20, "-e", DATA16], "aes takes a key of 16, 24 or 32 bytes, not 20"),
        (["des", "ecb", "-k", "00" * 12, "-e", DATA16], "des takes a key of 8, 16 or 24 bytes, not 12"),
        (["sm4", "ecb", "-k", "00" * 24, "-e", DATA16], "sm4 takes a key of 16 bytes, not 24"),
        (["aes", "ecb", "-e", DATA16], "missing --key"),
        (["aes", "ecb", "-k", "zz", "-e", DATA16], "the key is not hex text"),
        (["aes", "ecb", "-k", K16, "--key", K16, "-e", DATA16], "--key given twice"),
        (["aes", "ecb", "-e", "-k"], "--key needs a value"),
        (["aes", "ecb", "-k", K16, "-e", "--frob", DATA16], "unknown option --frob"),
        (["aes", "ecb", "-k", K16, "-e", "--pad=1", DATA16], "--pad takes no value"),
        (["aes", "ecb", "-k", K16, "-e", "--in", "x", DATA16], "HEXDATA and --in exclude each other"),
        (["aes", "ecb", "-k", K16, "-e", DATA16, DATA16], "unexpected argument"),
        (["digest", "sha999"], "unknown algorithm 'sha999'"),
        (["digest", "sha256", "--tag", "-c"], "--check and --tag exclude each other"),
        (["digest", "sha256", "--quiet"], "--quiet applies only with --check"),
        (["digest", "sha256", "--status"], "--status applies only with --check"),
        (["digest", "sha256", "--ignore-missing", "x"], "--ignore-missing applies only with --check"),
        (["digest", "sha256", "-w"], "--warn applies only with --check"),
        (["digest", "sha256", "--strict"], "--strict applies only with --check"),
        (["sm2", "keygen", "--der"], "--der goes with --pem"),
        (["rsa", "keygen", "512", "--der"], "--der goes with --pem"),
        (["rsa", "public", "--der", "--key", "k.pem", "00"], "--der applies only to rsa keygen"),
        (["rsa", "public", "8", '{N:""}', "02"], "the key text has no N"),
        (["rsa", "keygen", "513"], "an even number of bits from 512 to 4096, not '513'"),
        (["rsa", "keygen", "4098"], "an even number of bits from 512 to 4096, not '4098'"),
        (["rsa", "keygen", "520", "--pem", "k.pem"], "--pem needs BITS a multiple of 16"),
        (["rsa", "sign"], "unknown operation 'sign'"),
        (["serial", "x", "9600"], "PORT is a number from 0 to 255"),
        (["tcp", "127.0.0.1", "0"], "PORT is a number from 1 to 65535"),
        (["tcp", "127.0.0.1", "7", "--exact"], "apply only with --recv"),
        (["tcp", "127.0.0.1", "7", "--recv", "4", "--hex", "--text"], "--hex and --text exclude each other"),
        (["sm2", "sign", "--der", "00", "00"], "--der does not apply to sm2 sign"),
        (["sm2", "frob"], "unknown operation 'frob'"),
        (["sm2", "pub", "0011"], "the private key is 32 bytes, not 2"),
        (["sm2", "encrypt", "--mode", "2", "00", "00" * 64], "--mode is 0"),
        (["sm2", "sign-message", "--in", "x"], "missing --key KEY.pem"),
        (["card", "frob"], "unknown operation 'frob'"),
        (["card", "list", "--keep-going"], "--keep-going applies only to card script"),
        (["card", "apdu", "R", "00A4"], "is not an APDU"),
        (["show", "abc"], "bad window handle 'abc'"),
        (["object", "Z", "--out", "x"], "unknown object 'Z': B or C"),
    ]

    def test_usage_errors_exit_2_with_one_reason(self):
        for args, reason in self.cases:
            with self.subTest(args=args):
                r = self.run_in(*args)
                self.assertEqual(r.rc, 2, r.err)
                self.assertEqual(r.out, "")
                lines = r.err.splitlines()
                self.assertEqual(len(lines), 2, r.err)
                self.assertIn(reason, lines[0])
                self.assertRegex(lines[1], r"^Try 'hbcli.* --help'\.$")
        self.assertEqual(os.listdir(self.dir), [], "a refused command left a file")


class Failures(Folder):
    """Operation failures: exit 1 with the cause."""

    def test_failures_exit_1_and_say_why(self):
        garbage = "5a" * 32
        cases = [
            (["digest", "sha256", "nofile"], "cannot open nofile: "),
            (["aes", "ecb", "-k", K16, "-e", "--in", "nofile"], "cannot open nofile: "),
            (["aes", "ecb", "-k", K16, "-e", "0011"], "the input is 2 bytes, not a multiple of the 16-byte block (--pad pads it)"),
            (["aes", "cbc", "-k", K16, "-iv", IV16, "-d", "--pad", garbage], "bad padding"),
            (["aes", "ecb", "-k", K16, "-e", "--in", "in.bin", "--out", "no/such/dir/out"], "cannot create no/such/dir/out: "),
            (["sm2", "sign-message", "--key", "nofile.pem"], "cannot open nofile.pem: "),
            (["tcp", "127.0.0.1", str(closed_port()), "--recv", "1"], "cannot connect to 127.0.0.1:"),
        ]
        self.write("in.bin", b"x" * 16)
        for args, reason in cases:
            with self.subTest(args=args):
                r = self.run_in(*args)
                self.assertEqual(r.rc, 1, r.err)
                self.assertIn(reason, r.err)

    def test_a_library_that_cannot_load_gives_the_loaders_reason(self):
        name = "no-such.dll" if opts.target == "win32" else "/no/such/libhostbridge.so"
        runner = [opts.runner] if opts.target == "win32" else []
        r = Run(subprocess.run([*runner, opts.hbcli, "--lib", name, "exports"],
                               stdin=subprocess.DEVNULL, capture_output=True,
                               env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=600))
        self.assertEqual(r.rc, 1, (r.out, r.err))
        self.assertIn("cannot load " + name + ": ", r.err)
        if opts.target != "win32":
            self.assertIn("No such file or directory", r.err)

    @unittest.skipIf(opts_target_is("win32"), "libcrypto is a Linux library")
    def test_exports_fail_for_a_library_that_is_not_ours(self):
        r = Run(subprocess.run([opts.hbcli, "--lib", "libcrypto.so.3", "exports"],
                               capture_output=True))
        self.assertEqual(r.rc, 1, r.err)
        self.assertIn("exports missing", r.err)
        self.assertRegex(r.out, r"\n\d+ of \d+ exports resolved\n$")

    def test_exports_of_the_library_all_resolve(self):
        r = hbcli("exports")
        self.assertEqual(r.rc, 0, r.err)
        self.assertNotIn("missing", r.out)

    def test_a_failed_stream_leaves_no_output_file(self):
        self.write("odd.bin", b"y" * 17)
        r = self.run_in("aes", "ecb", "-k", K16, "-e", "--in", "odd.bin", "--out", "odd.enc")
        self.assertEqual(r.rc, 1)
        self.assertFalse(os.path.exists(self.path("odd.enc")))


def closed_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


# (hbcli cipher, key bytes, openssl name, block)
CIPHERS = [
    ("aes", 16, "aes-128", 16), ("aes", 24, "aes-192", 16), ("aes", 32, "aes-256", 16),
    ("des", 16, "des-ede", 8), ("des", 24, "des-ede3", 8), ("sm4", 16, "sm4", 16),
]


def openssl_name(base, mode):
    # Two-key triple DES in ECB mode is des-ede itself.
    if base in ("des-ede", "des-ede3") and mode == "ecb":
        return base
    return base + "-" + mode


class Ciphers(Folder):
    """Streamed ciphers against openssl enc, over sizes around the chunk size."""

    # Around the read chunk of 64 KiB; fewer under Wine, where each run costs a start of Wine.
    sizes = [0, 16, 48, 65536 - 16, 65536, 65536 + 16, 3 * 65536 + 32]
    wine_sizes = [16, 65536, 3 * 65536 + 32]
    padded = [0, 1, 15, 16, 65536 - 1, 65536 + 5]
    wine_padded = [0, 15, 65536 + 5]

    def test_streams_match_openssl_enc(self):
        data = os.urandom(3 * 65536 + 64)
        wine = opts.target == "win32"
        for name, keylen, base, block in CIPHERS:
            if wine and base in ("aes-192", "aes-256", "des-ede"):
                continue  # the key schedules are the library's own tests' business
            key = os.urandom(keylen).hex()
            iv = os.urandom(block).hex()
            for mode in ("ecb", "cbc"):
                ivargs = ["-iv", iv] if mode == "cbc" else []
                ossl = ["enc", "-" + openssl_name(base, mode), "-K", key] + ivargs
                for size in self.wine_sizes if wine else self.sizes:
                    msg = data[:size - size % block]
                    with self.subTest(cipher=name, keylen=keylen, mode=mode, size=len(msg)):
                        want = openssl(*ossl, "-nopad", input=msg).stdout
                        r = self.run_in(name, mode.upper(), "--key", key, *ivargs, "-e", input=msg)
                        self.assertEqual(r.rc, 0, r.err)
                        self.assertEqual(r.raw, want)
                        back = self.run_in(name, mode, "-k", key, *ivargs, "--decrypt", input=want)
                        self.assertEqual(back.raw, msg)
                # Padded, of ragged lengths: both ways against openssl's PKCS#7.
                for size in self.wine_padded if wine else self.padded:
                    msg = data[:size]
                    with self.subTest(cipher=name, keylen=keylen, mode=mode, padded=size):
                        want = openssl(*ossl, input=msg).stdout
                        r = self.run_in(name, mode, "-k", key, *ivargs, "-e", "-pad", input=msg)
                        self.assertEqual(r.raw, want, r.err)
                        back = self.run_in(name, mode, "-k", key, *ivargs, "-d", "--pad", input=want)
                        self.assertEqual(back.rc, 0, back.err)
                        self.assertEqual(back.raw, msg)

    def test_files_dashes_and_hex(self):
        data = os.urandom(70000)
        self.write("in.bin", data)
        want = openssl("enc", "-aes-128-cbc", "-K", K16, "-iv", IV16, input=data).stdout
        r = self.run_in("aes", "cbc", "-k", K16, "-iv", IV16, "-e", "-pad", "-in", "in.bin",
                        "-out", "out.bin")
        self.assertEqual((r.rc, r.out), (0, ""), r.err)
        self.assertEqual(self.read("out.bin"), want)
        # "-" is the standard stream, not a file of that name.
        r = self.run_in("aes", "cbc", "-k", K16, "-iv", IV16, "-e", "-pad", "--in", "-",
                        "--out", "-", input=data)
        self.assertEqual(r.raw, want)
        self.assertFalse(os.path.exists(self.path("-")))
        # Bytes that a text stream would change: CR LF, ^Z, NUL.
        tricky = b"\r\n\x1a\x00\n\r" * 100
        r = self.run_in("sm4", "ecb", "-k", K16, "-e", "--pad", input=tricky)
        self.assertEqual(r.raw, openssl("enc", "-sm4-ecb", "-K", K16, input=tricky).stdout)
        # FIPS 197 C.1 as hex in, hex out.
        r = self.run_in("AES", "ecb", "-k", K16, "-e", DATA16)
        self.assertEqual(r.out, "69C4E0D86A7B0430D8CDB78070B4C55A\n")

    def test_bad_padding_is_refused(self):
        for tail in (b"\x00", b"\x11", b"\x03\x03\x02"):
            block = os.urandom(16 - len(tail)) + tail
            ct = openssl("enc", "-aes-128-ecb", "-K", K16, "-nopad", input=block).stdout
            with self.subTest(tail=tail.hex()):
                r = self.run_in("aes", "ecb", "-k", K16, "-d", "--pad", input=ct)
                self.assertEqual(r.rc, 1)
                self.assertIn("bad padding", r.err)


class BigFile(Folder):
    """A sparse file far larger than any buffer through aes cbc, compared
    chunk by chunk against openssl enc, with the peak memory of hbcli from
    its own accounting below a fixed bound."""

    bound = 64 * MiB

    def test_big_sparse_file_in_constant_memory(self):
        size = opts.big_bytes
        name = self.path("sparse.bin")
        with open(name, "wb") as f:
            f.truncate(size)
        # Some data inside, so that the chain carries real values across chunks.
        with open(name, "r+b") as f:
            for at in (0, 65536 - 7, size // 2 + 3, size - 4096):
                f.seek(at)
                f.write(os.urandom(4096))
        ours = subprocess.Popen(command("--peak-memory", "aes", "cbc", "-k", K16, "-iv", IV16,
                                        "-e", "--in", "sparse.bin"),
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=self.dir)
        peer = subprocess.Popen(["openssl", "enc", "-aes-128-cbc", "-nopad", "-K", K16, "-iv",
                                 IV16, "-in", name], stdout=subprocess.PIPE)
        err = []
        t = threading.Thread(target=lambda: err.append(ours.stderr.read()))
        t.start()
        total = 0
        same = True
        while True:
            a = ours.stdout.read(4 * MiB)
            b = peer.stdout.read(len(a)) if a else peer.stdout.read(1)
            if a != b:
                same = False
                break
            if not a:
                break
            total += len(a)
        ours.stdout.close()
        peer.stdout.close()
        ours.wait()
        peer.wait()
        t.join()
        text = err[0].decode()
        self.assertTrue(same, "the output differs from openssl enc after %d bytes" % total)
        self.assertEqual(total, size)
        self.assertEqual(ours.returncode, 0, text)
        m = re.search(r"peak memory: (\d+) bytes", text)
        self.assertIsNotNone(m, text)
        peak = int(m.group(1))
        print("hbcli aes cbc over %d bytes: peak memory %.1f MiB" % (size, peak / MiB),
              file=sys.stderr)
        self.assertGreater(peak, 0)
        self.assertLess(peak, self.bound)


    def test_the_accounting_sees_a_file_held_in_memory(self):
        # The identity digest takes the message whole: the same accounting
        # must then report more than the message.
        r = self.run_in("sm2", "keygen", "--pem", "key.pem")
        self.assertEqual(r.rc, 0, r.err)
        with open(self.path("msg"), "wb") as f:
            f.truncate(96 * MiB)
        r = self.run_in("--peak-memory", "sm2", "hash", "--key", "key.pem", "--in", "msg")
        self.assertEqual(r.rc, 0, r.err)
        peak = int(re.search(r"peak memory: (\d+) bytes", r.err).group(1))
        self.assertGreater(peak, 96 * MiB)


class Digest(Folder):
    """Sums in both layouts, checked back like sha256sum -c."""

    def test_tag_layout_and_names_in_any_case(self):
        self.write("a.txt", b"abc")
        want = subprocess.run(["sha256sum", "--tag", "a.txt"], capture_output=True,
                              cwd=self.dir).stdout.decode()
        r = self.run_in("digest", "SHA256", "--tag", "a.txt")
        self.assertEqual((r.rc, r.out), (0, want), r.err)
        r = self.run_in("Digest", "Sm3", "--", "a.txt")
        self.assertEqual(r.out, "66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0  a.txt\n")

    @unittest.skipIf(opts_target_is("win32"), "a backslash separates folders on Windows")
    def test_escaped_names_check_back(self):
        self.write("back\\slash", b"abc")
        r = self.run_in("digest", "sha1", "back\\slash")
        self.assertEqual(r.out, "\\a9993e364706816aba3e25717850c26c9cd0d89d  back\\\\slash\n")
        r = self.run_in("digest", "sha1", "-c", input=r.raw)
        # As sha1sum -c prints it: the name itself.
        self.assertEqual((r.rc, r.out), (0, "back\\slash: OK\n"), r.err)

    def test_double_dash_ends_the_options(self):
        self.write("-c", b"abc")
        r = self.run_in("digest", "md5", "--", "-c")
        self.assertEqual(r.out, "900150983cd24fb0d6963f7d28e17f72  -c\n", r.err)

    def test_check_reports_each_file_and_fails_on_any_mismatch(self):
        for n in ("one", "two", "three"):
            self.write(n, n.encode() * 1000)
        sums = subprocess.run(["sha256sum", "one", "two"], capture_output=True,
                              cwd=self.dir).stdout
        tagged = subprocess.run(["sha256sum", "--tag", "three"], capture_output=True,
                                cwd=self.dir).stdout
        self.write("SUMS", sums + tagged)
        r = self.run_in("digest", "sha256", "-c", "SUMS")
        self.assertEqual((r.rc, r.out), (0, "one: OK\ntwo: OK\nthree: OK\n"), r.err)
        self.write("two", b"changed")
        os.remove(self.path("three"))
        r = self.run_in("digest", "sha256", "--check", "SUMS")
        self.assertEqual(r.rc, 1)
        self.assertEqual(r.out, "one: OK\ntwo: FAILED\nthree: FAILED open or read\n")
        self.assertIn("1 computed checksum did NOT match", r.err)
        self.assertIn("1 listed file could not be read", r.err)
        r = self.run_in("digest", "sha256", "-c", "--quiet", input=sums)
        self.assertEqual((r.rc, r.out), (1, "two: FAILED\n"))
        # A sums file of another algorithm has no line this one can check.
        r = self.run_in("digest", "md5", "-c", "SUMS")
        self.assertEqual(r.rc, 1)
        self.assertIn("SUMS: no properly formatted checksum lines found", r.err)


class Sm2Files(Folder):
    """SM2 keys, signatures and ciphertexts against the openssl command line."""

    def keygen(self):
        r = self.run_in("sm2", "keygen", "--pem", "key.pem", "--pubout", "pub.pem")
        self.assertEqual(r.rc, 0, r.err)

    def test_our_keys_read_by_openssl(self):
        self.keygen()
        text = openssl("pkey", "-in", self.path("key.pem"), "-noout", "-text").stdout.decode()
        self.assertIn("SM2", text)
        pub = openssl("pkey", "-in", self.path("key.pem"), "-pubout").stdout
        self.assertEqual(pub, self.read("pub.pem"))
        self.assertTrue(self.read("key.pem").startswith(b"-----BEGIN PRIVATE KEY-----\n"))

    def test_openssl_keys_read_by_us(self):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out",
                self.path("o.pem"))
        openssl("pkey", "-in", self.path("o.pem"), "-pubout", "-out", self.path("opub.pem"))
        der = openssl("pkey", "-in", self.path("o.pem"), "-pubout", "-outform", "DER").stdout
        want = der[-64:].hex().upper()
        for key in ("o.pem", "opub.pem"):
            with self.subTest(key=key):
                r = self.run_in("sm2", "pub", "--key", key)
                self.assertEqual((r.rc, r.out), (0, want + "\n"), r.err)
        # The SEC1 form that openssl ec writes.
        openssl("ec", "-in", self.path("o.pem"), "-out", self.path("sec1.pem"))
        self.assertIn(b"PRIVATE KEY-----", self.read("sec1.pem"))
        self.assertNotIn(b"BEGIN PRIVATE KEY", self.read("sec1.pem"))
        r = self.run_in("sm2", "pub", "--key", "sec1.pem")
        self.assertEqual(r.out, want + "\n", r.err)

    def test_signatures_both_ways(self):
        self.keygen()
        msg = self.write("msg", os.urandom(1000))
        for ident in (None, "ALICE123@YAHOO.COM"):
            idargs = ["--id", ident] if ident else []
            distid = ["-pkeyopt", "distid:" + (ident or "1234567812345678")]
            with self.subTest(id=ident, signer="hbcli"):
                r = self.run_in("sm2", "sign-message", "--key", "key.pem", *idargs, "--in", msg,
                                "--out", "sig.der")
                self.assertEqual(r.rc, 0, r.err)
                v = openssl("pkeyutl", "-verify", "-pubin", "-inkey", self.path("pub.pem"),
                            "-rawin", "-digest", "sm3", *distid, "-in", self.path(msg),
                            "-sigfile", self.path("sig.der"), check=False)
                self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
                r = self.run_in("sm2", "verify-message", "--key", "pub.pem", *idargs, "--in", msg,
                                "--sig", "sig.der")
                self.assertEqual((r.rc, r.out), (0, "valid\n"), r.err)
            with self.subTest(id=ident, signer="openssl"):
                s = openssl("pkeyutl", "-sign", "-inkey", self.path("key.pem"), "-rawin",
                            "-digest", "sm3", *distid, "-in", self.path(msg))
                self.write("osig.der", s.stdout)
                r = self.run_in("sm2", "verify-message", "--key", "key.pem", *idargs, "--in", msg,
                                "--sig", "osig.der")
                self.assertEqual((r.rc, r.out), (0, "valid\n"), r.err)
        # r || s is taken as well; a changed message is invalid (exit 1).
        r = self.run_in("sm2", "sign-message", "--key", "key.pem", "--raw", "--in", msg, "--out", "sig.raw")
        self.assertEqual(len(self.read("sig.raw")), 64)
        r = self.run_in("sm2", "verify-message", "--key", "pub.pem", "--in", msg, "--sig", "sig.raw")
        self.assertEqual((r.rc, r.out), (0, "valid\n"), r.err)
        self.write("other", b"another message")
        r = self.run_in("sm2", "verify-message", "--key", "pub.pem", "--in", "other", "--sig", "sig.raw")
        self.assertEqual((r.rc, r.out), (1, "invalid\n"), r.err)

    def test_ciphertexts_both_ways(self):
        self.keygen()
        for size in (1, 32, 1000):
            msg = os.urandom(size)
            self.write("m", msg)
            with self.subTest(size=size, sender="hbcli"):
                r = self.run_in("sm2", "encrypt", "--key", "pub.pem", "--der", "--in", "m", "--out", "c.der")
                self.assertEqual(r.rc, 0, r.err)
                d = openssl("pkeyutl", "-decrypt", "-inkey", self.path("key.pem"), "-in", self.path("c.der"))
                self.assertEqual(d.stdout, msg)
            with self.subTest(size=size, sender="openssl"):
                c = openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", self.path("pub.pem"), "-in", self.path("m"))
                self.write("oc.der", c.stdout)
                r = self.run_in("sm2", "decrypt", "--key", "key.pem", "--der", "--in", "oc.der")
                self.assertEqual((r.rc, r.raw), (0, msg), r.err)
        r = self.run_in("sm2", "decrypt", "--key", "pub.pem", "--der", "--in", "oc.der")
        self.assertEqual(r.rc, 1)
        self.assertIn("holds a public key", r.err)

    def test_malformed_files_are_refused_with_the_reason(self):
        self.keygen()
        self.write("msg", b"message")
        sig = bytes.fromhex("3006020101020101")
        cases = [
            # (file, content, command, reason)
            ("k.pem", b"no armour here", ["sm2", "pub", "--key", "k.pem"], "neither a PEM block nor a DER key"),
            ("k.pem", openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024").stdout,
             ["sm2", "pub", "--key", "k.pem"], "not a PKCS#8 key on the SM2 curve"),
            ("k.pem", openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256").stdout,
             ["sm2", "pub", "--key", "k.pem"], "not a PKCS#8 key on the SM2 curve"),
            ("s.der", sig[:-1], ["sm2", "verify-message", "--key", "pub.pem", "--in", "msg", "--sig", "s.der"],
             "neither a DER signature nor 64 bytes"),
            ("c.der", b"\x30\x03\x02\x01\x01", ["sm2", "decrypt", "--key", "key.pem", "--der", "--in", "c.der"],
             "not the ASN.1 SEQUENCE"),
            ("r.pem", self.read("key.pem"), ["rsa", "public", "--key", "r.pem", "00"], "not an RSA key"),
        ]
        for name, content, args, reason in cases:
            with self.subTest(args=args, reason=reason):
                self.write(name, content)
                r = self.run_in(*args)
                self.assertEqual(r.rc, 1, r.err)
                self.assertIn(reason, r.err)


class RsaFiles(Folder):
    """RSA keys as PKCS#1 files against the openssl command line."""

    def test_our_key_passes_openssl_check_and_computes_alike(self):
        r = self.run_in("rsa", "keygen", "1024", "--pem", "k.pem")
        self.assertEqual(r.rc, 0, r.err)
        self.assertTrue(self.read("k.pem").startswith(b"-----BEGIN RSA PRIVATE KEY-----\n"))
        c = openssl("rsa", "-check", "-noout", "-in", self.path("k.pem"), check=False)
        self.assertEqual(c.returncode, 0, c.stderr)
        self.assertIn(b"RSA key ok", c.stdout)
        self.check_raw_operations("k.pem", 128)

    def test_openssl_keys_computed_alike(self):
        for e in ("3", "65537"):
            with self.subTest(e=e):
                openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024",
                        "-pkeyopt", "rsa_keygen_pubexp:" + e, "-out", self.path("o.pem"))
                self.check_raw_operations("o.pem", 128)
                openssl("rsa", "-in", self.path("o.pem"), "-traditional", "-out", self.path("o1.pem"))
                self.check_raw_operations("o1.pem", 128)

    def test_the_key_text_round_trip(self):
        r = self.run_in("rsa", "keygen", "512")
        self.assertEqual(r.rc, 0, r.err)
        text = r.out.strip()
        self.write("key.txt", text.encode())
        block = "00" + os.urandom(63).hex().upper()
        c = self.run_in("rsa", "public", "512", text, block)
        self.assertEqual(c.rc, 0, c.err)
        m = self.run_in("rsa", "private", "512", "@key.txt", c.out.strip())
        self.assertEqual((m.rc, m.out), (0, block + "\n"), m.err)

    def check_raw_operations(self, key, size):
        block = b"\x00" + os.urandom(size - 1)
        self.write("block", block)
        want = openssl("pkeyutl", "-encrypt", "-inkey", self.path(key), "-pkeyopt",
                       "rsa_padding_mode:none", "-in", self.path("block")).stdout
        r = self.run_in("rsa", "public", "--key", key, block.hex())
        self.assertEqual((r.rc, r.out), (0, want.hex().upper() + "\n"), r.err)
        r = self.run_in("rsa", "private", "--key", key, want.hex())
        self.assertEqual((r.rc, r.out), (0, block.hex().upper() + "\n"), r.err)


class EchoServer:
    """A TCP server on 127.0.0.1 that answers each connection once."""

    def __init__(self, reply):
        self.sock = socket.socket()
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(4)
        self.port = self.sock.getsockname()[1]
        self.reply = reply
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            with conn:
                data = conn.recv(4096)
                conn.sendall(self.reply(data))
                try:
                    conn.recv(4096)  # held open until the client closes
                except OSError:
                    pass

    def close(self):
        self.sock.close()


class Channels(unittest.TestCase):
    """A receive that ends on its time-out with bytes is a short answer, not a failure."""

    def test_short_answers_and_silence(self):
        echo = EchoServer(lambda d: d)
        silent = EchoServer(lambda d: b"")
        self.addCleanup(echo.close)
        self.addCleanup(silent.close)
        p = str(echo.port)
        r = hbcli("tcp", "127.0.0.1", p, "--send", "68656c6c6f", "--recv", "10", "--timeout", "300")
        self.assertEqual((r.rc, r.out), (0, "68656C6C6F\n"), r.err)
        self.assertIn("127.0.0.1:%s: time-out after 300 ms, 5 of 10 bytes received" % p, r.err)
        r = hbcli("tcp", "127.0.0.1", p, "--send", "68656c6c6f", "--recv", "10", "--timeout", "300", "--exact")
        self.assertEqual(r.rc, 1)
        self.assertEqual(r.out, "68656C6C6F\n")
        r = hbcli("tcp", "127.0.0.1", p, "--send", "68656c6c6f", "--recv", "5", "--text")
        self.assertEqual((r.rc, r.raw, r.err), (0, b"hello", ""))
        r = hbcli("tcp", "127.0.0.1", str(silent.port), "--send", "00", "--recv", "4", "--timeout", "200")
        self.assertEqual((r.rc, r.out), (1, ""))
        self.assertIn("time-out after 200 ms, 0 of 4 bytes received", r.err)


@unittest.skipIf(opts_target_is("win32"), "the serial case runs natively, on a pty pair")
class Serial(Folder):
    """The same receive rules on a serial port: a pty pair from socat, one end as COM5."""

    def setUp(self):
        super().setUp()
        self.socat = subprocess.Popen(
            ["socat", "pty,raw,echo=0,link=%s" % self.path("COM5"),
             "pty,raw,echo=0,link=%s" % self.path("peer")], stderr=subprocess.DEVNULL)
        self.addCleanup(self.stop_socat)
        for _ in range(200):
            if os.path.exists(self.path("COM5")) and os.path.exists(self.path("peer")):
                break
            threading.Event().wait(0.02)
        self.peer = os.open(self.path("peer"), os.O_RDWR | os.O_NOCTTY)
        self.addCleanup(os.close, self.peer)

    def stop_socat(self):
        self.socat.terminate()
        self.socat.wait()

    def serial(self, *args, answer=b""):
        def reply():
            got = os.read(self.peer, 64)
            if answer:
                os.write(self.peer, answer if answer != b"echo" else got)
        t = threading.Thread(target=reply, daemon=True)
        t.start()
        r = hbcli("serial", "5", "9600", *args, env={"HOSTBRIDGE_SERIAL_DIR": self.dir})
        t.join(5)
        return r

    def test_short_answers_and_silence(self):
        r = self.serial("--send", "68656c6c6f", "--recv", "10", "--timeout", "500", answer=b"echo")
        self.assertEqual((r.rc, r.out), (0, "68656C6C6F\n"), r.err)
        r = self.serial("--send", "68656c6c6f", "--recv", "10", "--timeout", "500", "--exact",
                        answer=b"echo")
        self.assertEqual((r.rc, r.out), (1, "68656C6C6F\n"))
        self.assertIn("COM5: 5 of 10 bytes received (--exact)", r.err)
        r = self.serial("--send", "00", "--recv", "4", "--timeout", "200")
        self.assertEqual((r.rc, r.out), (1, ""))
        self.assertIn("COM5: time-out after 200 ms, 0 of 4 bytes received", r.err)
        r = hbcli("serial", "6", "9600", "--recv", "1", env={"HOSTBRIDGE_SERIAL_DIR": self.dir})
        self.assertEqual(r.rc, 1)
        self.assertIn("cannot open COM6 at 9600 baud", r.err)


class CardTexts(unittest.TestCase):
    """Card texts in the terminal's encoding; --raw keeps the library's GBK bytes."""

    def test_failure_text_converted_and_raw(self):
        raw = hbcli("card", "atr", "No Such Reader 00 00", "--raw")
        conv = hbcli("card", "atr", "No Such Reader 00 00")
        self.assertEqual((raw.rc, conv.rc), (1, 1))
        self.assertNotEqual(raw.raw, conv.raw)
        self.assertTrue(any(b >= 0x80 for b in raw.raw), raw.raw)
        self.assertEqual(conv.out, raw.raw.decode("gbk").replace("\r\n", "\n"))
        # One JSON document on standard output.
        self.assertEqual(conv.out.count("{"), 1, conv.out)


# Names in scripts beyond any one code page: accented Latin, Chinese, both.
NAMES = ["naïve-文件.txt", "报告 2024.bin", "Ångström"]


class Names(Folder):
    """File names in any script, on every target: arguments, the files
    opened and created by those names, the names printed, the sums files
    read as UTF-8."""

    def test_digest_and_check_by_name(self):
        for i, name in enumerate(NAMES):
            self.write(name, b"content %d" % i)
        want = subprocess.run(["sha256sum", *NAMES], capture_output=True, cwd=self.dir).stdout
        r = self.run_in("digest", "sha256", *NAMES)
        self.assertEqual((r.rc, r.raw.replace(b"\r\n", b"\n")), (0, want), r.err)
        self.write("SUMS", want)
        r = self.run_in("digest", "sha256", "-c", "SUMS")
        self.assertEqual((r.rc, r.out), (0, "".join(n + ": OK\n" for n in NAMES)), r.err)
        os.remove(self.path(NAMES[0]))
        r = self.run_in("digest", "sha256", "-c", "SUMS")
        self.assertEqual(r.rc, 1)
        self.assertIn(NAMES[0] + ": FAILED open or read\n", r.out)
        self.assertIn(NAMES[0] + ": ", r.err)

    def test_cipher_in_and_out_by_name(self):
        data = os.urandom(5000)
        self.write(NAMES[0], data)
        r = self.run_in("sm4", "cbc", "-k", K16, "-iv", IV16, "-e", "--pad", "-in", NAMES[0],
                        "-out", NAMES[1])
        self.assertEqual(r.rc, 0, r.err)
        want = openssl("enc", "-sm4-cbc", "-K", K16, "-iv", IV16, input=data).stdout
        self.assertEqual(self.read(NAMES[1]), want)
        r = self.run_in("sm4", "cbc", "-k", K16, "-iv", IV16, "-d", "--pad", "--in", NAMES[1],
                        "--out", NAMES[2])
        self.assertEqual((r.rc, self.read(NAMES[2])), (0, data), r.err)
        r = self.run_in("object", "B", "--out", "对象 B.bin")
        self.assertEqual((r.rc, len(self.read("对象 B.bin"))), (0, 8376), r.err)
        self.assertIn("8376 bytes written to 对象 B.bin", r.err)
        # A name that does not exist is reported as the user wrote it.
        r = self.run_in("aes", "ecb", "-k", K16, "-e", "--in", "缺失.bin")
        self.assertEqual(r.rc, 1)
        self.assertIn("cannot open 缺失.bin: ", r.err)

    def test_names_printed_to_a_terminal(self):
        # A pty as the program's terminal: under Wine it is the program's
        # console, written in UTF-16; natively the UTF-8 bytes.
        import pty
        self.write(NAMES[0], b"abc")
        master, slave = pty.openpty()
        p = subprocess.Popen(command("digest", "sm3", NAMES[0], "缺失.txt"), stdin=slave,
                             stdout=slave, stderr=slave, cwd=self.dir,
                             env=dict(os.environ, LC_ALL="C.UTF-8"))
        os.close(slave)
        seen = read_until_closed(master)
        p.wait(timeout=600)
        os.close(master)
        text = seen.decode("utf-8", "replace")
        self.assertEqual(p.returncode, 1, text)
        self.assertIn("66c7f0f462eeedd9d1f2d46bdc10e4e24167c4875cf2f7a2297da02b8f4ba8e0  " + NAMES[0],
                      text)
        self.assertIn("cannot open 缺失.txt: ", text)

    def test_library_by_name(self):
        os.mkdir(self.path("库 é"))
        if opts.target == "win32":
            lib = os.path.join(os.path.dirname(opts.hbcli), "hostbridge.dll")
            given = "库 é\\hostbridge.dll"
            run = [opts.runner, opts.hbcli]
        else:
            lib = opts.lib
            given = "库 é/libhostbridge.so.1"
            run = [opts.hbcli]
        shutil.copy(lib, os.path.join(self.path("库 é"), os.path.basename(given.replace("\\", "/"))))
        r = Run(subprocess.run([*run, "--lib", given, "exports"], capture_output=True, cwd=self.dir,
                               env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=600))
        self.assertEqual(r.rc, 0, r.err)
        self.assertNotIn("missing", r.out)
        r = Run(subprocess.run([*run, "--lib", "库 é/none.dll", "exports"], capture_output=True,
                               cwd=self.dir, env=dict(os.environ, LC_ALL="C.UTF-8"), timeout=600))
        self.assertEqual(r.rc, 1)
        self.assertIn("cannot load 库 é/none.dll: ", r.err)

    def test_key_files_by_name(self):
        r = self.run_in("sm2", "keygen", "--pem", "密钥.pem", "--pubout", "公钥-é.pem")
        self.assertEqual(r.rc, 0, r.err)
        pub = self.run_in("sm2", "pub", "--key", "公钥-é.pem")
        self.assertEqual(pub.rc, 0, pub.err)
        self.assertEqual(self.run_in("sm2", "pub", "--key", "密钥.pem").out, pub.out)
        der = openssl("pkey", "-in", self.path("密钥.pem"), "-pubout", "-outform", "DER").stdout
        self.assertEqual(pub.out, der[-64:].hex().upper() + "\n")
        msg = self.write("消息.txt", b"a message with a name")
        r = self.run_in("sm2", "sign-message", "--key", "密钥.pem", "--in", msg, "--out", "签名.der")
        self.assertEqual(r.rc, 0, r.err)
        r = self.run_in("sm2", "verify-message", "--key", "公钥-é.pem", "--in", msg, "--sig",
                        "签名.der")
        self.assertEqual((r.rc, r.out), (0, "valid\n"), r.err)
        r = self.run_in("rsa", "keygen", "512", "--pem", "ключ.pem")
        self.assertEqual(r.rc, 0, r.err)
        c = openssl("rsa", "-check", "-noout", "-in", self.path("ключ.pem"), check=False)
        self.assertEqual(c.returncode, 0, c.stderr)


@unittest.skipIf(opts_target_is("win32"), "file modes are POSIX's")
class KeyModes(Folder):
    """A private key file is its owner's alone from its creation; a public
    key keeps the umask's mode."""

    def setUp(self):
        super().setUp()
        self.old_umask = os.umask(0o022)
        self.addCleanup(os.umask, self.old_umask)

    def mode(self, name):
        return os.stat(self.path(name)).st_mode & 0o777

    def test_new_private_keys_are_0600_public_keys_follow_the_umask(self):
        cases = [
            (["sm2", "keygen", "--pem", "k.pem", "--pubout", "p.pem"], {"k.pem": 0o600, "p.pem": 0o644}),
            (["sm2", "keygen", "--der", "--pem", "k.der", "--pubout", "p.der"], {"k.der": 0o600, "p.der": 0o644}),
            (["sm2", "pub", "--key", "k.pem", "--pem", "p2.pem"], {"p2.pem": 0o644}),
            (["rsa", "keygen", "512", "--pem", "r.pem"], {"r.pem": 0o600}),
            (["rsa", "keygen", "512", "--pem", "r.der", "--der"], {"r.der": 0o600}),
        ]
        for args, modes in cases:
            with self.subTest(args=args):
                r = self.run_in(*args)
                self.assertEqual(r.rc, 0, r.err)
                for name, mode in modes.items():
                    self.assertEqual(oct(self.mode(name)), oct(mode), name)
        # No temporary file is left behind.
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["k.der", "k.pem", "p.der", "p.pem", "p2.pem", "r.der", "r.pem"])

    def test_an_existing_file_is_replaced_not_changed(self):
        # A readable file of that name, with a second name (a hard link) that
        # someone else could hold open: the key must never appear in it.
        for args, name in ((["sm2", "keygen", "--pem", "k.pem"], "k.pem"),
                           (["rsa", "keygen", "512", "--pem", "r.pem"], "r.pem")):
            with self.subTest(args=args):
                self.write(name, b"old public text\n")
                os.chmod(self.path(name), 0o644)
                os.link(self.path(name), self.path(name + ".link"))
                r = self.run_in(*args)
                self.assertEqual(r.rc, 0, r.err)
                self.assertEqual(oct(self.mode(name)), oct(0o600))
                self.assertIn(b"PRIVATE KEY", self.read(name))
                self.assertEqual(self.read(name + ".link"), b"old public text\n")
                self.assertEqual(oct(self.mode(name + ".link")), oct(0o644))

    def test_a_folder_that_refuses_leaves_nothing(self):
        os.mkdir(self.path("closed"))
        os.chmod(self.path("closed"), 0o500)
        self.addCleanup(os.chmod, self.path("closed"), 0o700)
        if os.geteuid() == 0:
            self.skipTest("root writes into any folder")
        r = self.run_in("sm2", "keygen", "--pem", "closed/k.pem")
        self.assertEqual(r.rc, 1)
        self.assertIn("cannot create closed/k.pem: ", r.err)
        self.assertEqual(os.listdir(self.path("closed")), [])


class DerKeys(Folder):
    """Key files in DER wherever PEM is read, told apart by their content;
    --der writes DER that openssl reads."""

    def test_sm2_keys_in_every_der_form(self):
        openssl("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:SM2", "-out",
                self.path("o.pem"))
        spki = openssl("pkey", "-in", self.path("o.pem"), "-pubout", "-outform", "DER").stdout
        want = spki[-64:].hex().upper() + "\n"
        self.write("pkcs8.der", openssl("pkcs8", "-topk8", "-nocrypt", "-in", self.path("o.pem"),
                                        "-outform", "DER").stdout)
        self.write("spki.der", spki)
        self.write("sec1.der", openssl("ec", "-in", self.path("o.pem"), "-outform", "DER").stdout)
        self.assertEqual(self.read("sec1.der")[2:6], b"\x02\x01\x01\x04")
        # The later PKCS#8 form: version 1 (30 81 87 02 01 00 ... becomes 02 01 01).
        v1 = bytearray(self.read("pkcs8.der"))
        self.assertEqual(bytes(v1[3:7]), b"\x02\x01\x00\x30")
        v1[5] = 1
        self.write("pkcs8v1.der", bytes(v1))
        for key in ("pkcs8.der", "spki.der", "sec1.der", "pkcs8v1.der"):
            with self.subTest(key=key):
                r = self.run_in("sm2", "pub", "--key", key)
                self.assertEqual((r.rc, r.out), (0, want), r.err)
        # A DER private key signs; openssl verifies with the DER public key.
        msg = self.write("msg", os.urandom(300))
        r = self.run_in("sm2", "sign-message", "--key", "pkcs8.der", "--in", msg, "--out", "sig")
        self.assertEqual(r.rc, 0, r.err)
        v = openssl("pkeyutl", "-verify", "-pubin", "-keyform", "DER", "-inkey", self.path("spki.der"),
                    "-rawin", "-digest", "sm3", "-pkeyopt", "distid:1234567812345678", "-in",
                    self.path(msg), "-sigfile", self.path("sig"), check=False)
        self.assertEqual(v.returncode, 0, v.stdout + v.stderr)
        r = self.run_in("sm2", "verify-message", "--key", "spki.der", "--in", msg, "--sig", "sig")
        self.assertEqual((r.rc, r.out), (0, "valid\n"), r.err)
        # The DER signature in PEM armour is taken as well.
        armoured = b"-----BEGIN SM2 SIGNATURE-----\n" + base64.encodebytes(self.read("sig")) + \
            b"-----END SM2 SIGNATURE-----\n"
        self.write("sig.pem", armoured)
        r = self.run_in("sm2", "verify-message", "--key", "spki.der", "--in", msg, "--sig", "sig.pem")
        self.assertEqual((r.rc, r.out), (0, "valid\n"), r.err)

    def test_our_der_keys_read_by_openssl(self):
        r = self.run_in("sm2", "keygen", "--der", "--pem", "k.der", "--pubout", "p.der")
        self.assertEqual(r.rc, 0, r.err)
        self.assertEqual(self.read("k.der")[0], 0x30)
        text = openssl("pkey", "-inform", "DER", "-in", self.path("k.der"), "-noout", "-text").stdout
        self.assertIn(b"SM2", text)
        pub = openssl("pkey", "-inform", "DER", "-in", self.path("k.der"), "-pubout", "-outform",
                      "DER").stdout
        self.assertEqual(pub, self.read("p.der"))
        r = self.run_in("sm2", "pub", "--key", "k.der", "--der", "--pem", "p2.der")
        self.assertEqual((r.rc, self.read("p2.der")), (0, pub), r.err)
        r = self.run_in("rsa", "keygen", "1024", "--der", "--pem", "r.der")
        self.assertEqual(r.rc, 0, r.err)
        c = openssl("rsa", "-inform", "DER", "-in", self.path("r.der"), "-check", "-noout", check=False)
        self.assertEqual(c.returncode, 0, c.stderr)

    def test_rsa_keys_in_every_der_form(self):
        openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:1024", "-pkeyopt",
                "rsa_keygen_pubexp:3", "-out", self.path("o.pem"))
        forms = {
            "pkcs8.der": ["pkcs8", "-topk8", "-nocrypt", "-outform", "DER"],
            "pkcs1.der": ["rsa", "-traditional", "-outform", "DER"],
            "spki.der": ["pkey", "-pubout", "-outform", "DER"],
            "pkcs1pub.der": ["rsa", "-RSAPublicKey_out", "-outform", "DER"],
        }
        for name, args in forms.items():
            self.write(name, openssl(*args, "-in", self.path("o.pem")).stdout)
        block = b"\x00" + os.urandom(127)
        self.write("block", block)
        want = openssl("pkeyutl", "-encrypt", "-inkey", self.path("o.pem"), "-pkeyopt",
                       "rsa_padding_mode:none", "-in", self.path("block")).stdout
        for name in forms:
            with self.subTest(key=name):
                r = self.run_in("rsa", "public", "--key", name, block.hex())
                self.assertEqual((r.rc, r.out), (0, want.hex().upper() + "\n"), r.err)
        for name in ("pkcs8.der", "pkcs1.der"):
            with self.subTest(key=name, op="private"):
                r = self.run_in("rsa", "private", "--key", name, want.hex())
                self.assertEqual((r.rc, r.out), (0, block.hex().upper() + "\n"), r.err)
        r = self.run_in("rsa", "private", "--key", "spki.der", want.hex())
        self.assertEqual(r.rc, 1)
        self.assertIn("rsa private needs the private key", r.err)

    def test_der_that_is_no_key_is_refused(self):
        cases = [(b"\x30\x03\x02\x01\x05", "no key this tool reads"),
                 (b"\x30\x05\x02\x01", "neither a PEM block nor a DER key"),
                 (b"\x04\x02\x00\x00", "neither a PEM block nor a DER key")]
        for content, reason in cases:
            with self.subTest(content=content.hex()):
                self.write("k.der", content)
                r = self.run_in("sm2", "pub", "--key", "k.der")
                self.assertEqual(r.rc, 1, r.err)
                self.assertIn(reason, r.err)


class DigestCheckOptions(Folder):
    """digest -c's options against the real sha256sum on this machine: the
    same lines on standard output and standard error (but the program's
    name) and the same exit status."""

    option_sets = [[], ["--quiet"], ["--status"], ["--strict"], ["-w"], ["--warn"],
                   ["--ignore-missing"], ["--status", "-w"], ["-w", "--status"],
                   ["--quiet", "--strict"], ["--status", "--strict"],
                   ["--ignore-missing", "--strict", "-w"], ["--ignore-missing", "--status"]]

    def sha256sum(self, *args):
        p = subprocess.run(["sha256sum", *args], capture_output=True, cwd=self.dir,
                           env=dict(os.environ, LC_ALL="C.UTF-8"))
        return p.returncode, p.stdout.decode(), p.stderr.decode().replace("sha256sum: ", "hbcli digest: ")

    def compare(self, *args):
        want = self.sha256sum("-c", *args)
        r = self.run_in("digest", "sha256", "-c", *args)
        self.assertEqual((r.rc, r.out, r.err), want)

    def test_options_match_sha256sum(self):
        for n in ("good", "changed", "gone"):
            self.write(n, n.encode() * 100)
        sums = subprocess.run(["sha256sum", "good", "changed", "gone"], capture_output=True,
                              cwd=self.dir).stdout.decode()
        lines = sums.splitlines()
        files = {
            "ALLGOOD": lines[0] + "\n" + lines[1] + "\n",
            # Comments and empty lines are skipped; a line of blanks, a short
            # hash and another algorithm's line are improperly formatted.
            "MIXED": "# made by hand\n\n" + lines[0] + "\n" + "not a sum line\n" + lines[1] +
                     "\r\n   \n" + lines[2] + "\n" + "abcd  good\n" +
                     "MD5 (good) = 0123456789abcdef0123456789abcdef\n",
            "ONLYBAD": "not a sum line\n",
            "ONLYGONE": lines[2] + "\n",
        }
        for name, text in files.items():
            self.write(name, text.encode())
        self.write("changed", b"changed since")
        os.remove(self.path("gone"))
        for name in files:
            for options in self.option_sets:
                with self.subTest(sums=name, options=options):
                    self.compare(*options, name)
        with self.subTest(case="two sums files, one missing"):
            self.compare("--warn", "ALLGOOD", "NOSUCH", "MIXED")
        # Names in messages quoted as sha256sum quotes them for a shell.
        names = ["plain-name_1.txt", "with space", "it's", "a$b", "x=y", "~home", "报告 2024",
                 "naïve", "both ' and $"]
        self.write("QUOTED", "".join(lines[0].split()[0] + "  " + n + "\n"
                                     for n in names).encode("utf-8"))
        with open(self.path("quoted sums"), "wb") as f:
            f.write(self.read("QUOTED") + b"not a line\n")
        for options in ([], ["-w", "--ignore-missing"]):
            with self.subTest(case="quoted names", options=options):
                self.compare(*options, "QUOTED")
                self.compare(*options, "quoted sums")
        with self.subTest(case="standard input"):
            want = self.sha256sum("-c", "--strict", "-")
            self.assertEqual(want[0], 1)  # no input: no properly formatted lines
            r = self.run_in("digest", "sha256", "-c", "--strict", input=b"")
            self.assertEqual((r.rc, r.out, r.err), want)


@unittest.skipIf(opts_target_is("win32"), "the card stack is native (pcscd with vpcd)")
class CardScripts(Folder):
    """APDU scripts as specifications print them, against a virtual card in
    a private pcscd (the card answers SELECT with 9000, READ BINARY with its
    Le bytes 00 01 02 ..., 80 EE by echoing its data)."""

    def setUp(self):
        super().setUp()
        if not opts.card_stack:
            self.skipTest("no card stack given")
        self.stack = subprocess.Popen([opts.card_stack], stdin=subprocess.PIPE,
                                      stdout=subprocess.PIPE)
        self.addCleanup(self.stop_stack)
        self.env = {}
        for _ in range(2):
            key, _, value = self.stack.stdout.readline().decode().strip().partition("=")
            self.assertIn(key, ("PCSCLITE_CSOCK_NAME", "READER"), "the card stack did not start")
            self.env[key] = value

    def stop_stack(self):
        self.stack.stdin.close()
        self.stack.wait(timeout=30)

    def script(self, text, *extra):
        self.write("s.txt", text.encode("utf-8"))
        return hbcli("card", "script", self.env["READER"], "s.txt", *extra, cwd=self.dir,
                     env={"PCSCLITE_CSOCK_NAME": self.env["PCSCLITE_CSOCK_NAME"]})

    def test_spaced_and_colon_hex_with_comments(self):
        r = self.script(
            "# 选择文件: a comment in any script\n"
            "00 A4 04 00 02 3F 00 -> 90 00   # SELECT, as a manual prints it\n"
            "00:B0:00:00:04 -> 00 01 02 03 90 00\n"
            "80 EE 00 00 03 AA BB CC -> * 90 00\n"
            "\t80 EE 00 00 02 DE AD\t->\tDE .. 90:00\n"
            "00B0000002 00019000\n"
            "00 B0 00 00 02\n"
            "reset\n"
            "00a4040002 3f00 9000 00 -> *9000\n")
        self.assertEqual(r.rc, 0, r.err)
        self.assertEqual(r.out,
                         "> 00A40400023F00\n< 9000\n"
                         "> 00B0000004\n< 00010203 9000\n"
                         "> 80EE000003AABBCC\n< AABBCC 9000\n"
                         "> 80EE000002DEAD\n< DEAD 9000\n"
                         "> 00B0000002\n< 0001 9000\n"
                         "> 00B0000002\n< 0001 9000\n"
                         "reset\n"
                         "> 00A40400023F00900000\n< 9000\n")

    def test_a_spaced_expectation_that_fails(self):
        r = self.script("00 A4 04 00 02 3F 00 -> 6A 82\n00 B0 00 00 01 -> * 90 00\n", "--keep-going")
        self.assertEqual(r.rc, 1)
        self.assertIn("! line 1: expected 6A 82\n", r.out)
        self.assertIn("> 00B0000001\n< 00 9000\n", r.out)
        self.assertIn("1 failure", r.err)

    def test_malformed_lines_are_refused_before_the_card_is_touched(self):
        cases = [("00 A4 0 4 00\n", "'00 A4 0 4 00' is not an APDU"),
                 ("00 A4 04 00 ->\n", "nothing after ->"),
                 ("00 A4 04 00 -> 9 000\n", "'9 000' is not a response pattern"),
                 ("00 A4 04 00 -> 90 0G\n", "'90 0G' is not a response pattern")]
        for text, reason in cases:
            with self.subTest(text=text):
                r = self.script("00 B0 00 00 01\n" + text)
                self.assertEqual((r.rc, r.out), (1, ""), r.err)
                self.assertIn("s.txt:2: " + reason, r.err)


@unittest.skipIf(opts_target_is("win32"), "a pty is a POSIX terminal")
class Progress(Folder):
    """Progress on standard error when it is a terminal (a pty here), and
    not a byte of it when it is a pipe."""

    def run_with_terminal(self, *args):
        import pty
        master, slave = pty.openpty()
        p = subprocess.Popen(command(*args), stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                             stderr=slave, cwd=self.dir)
        os.close(slave)
        seen = read_until_closed(master)
        out = p.stdout.read()
        p.wait()
        os.close(master)
        return p.returncode, out, seen.decode("utf-8", "replace")

    def test_long_work_shows_progress_on_a_terminal_only(self):
        with open(self.path("big"), "wb") as f:
            f.truncate(40 * MiB)
        cases = [
            (["aes", "cbc", "-k", K16, "-iv", IV16, "-e", "--in", "big", "--out", "big.enc"], "32 MiB ..."),
            (["digest", "sha256", "big"], "32 MiB ..."),
            (["speed", "--seconds", "0.01", "rsa-1024-public"], "making an RSA key of 1024 bits ..."),
        ]
        self.check_cases(cases)
        # What the terminal got did not reach standard output.
        rc, out, err = self.run_with_terminal("digest", "sha256", "big")
        self.assertEqual(out.decode(), subprocess.run(["sha256sum", "big"], capture_output=True,
                                                      cwd=self.dir).stdout.decode())

    def check_cases(self, cases):
        for args, shown in cases:
            with self.subTest(args=args, stderr="terminal"):
                rc, out, err = self.run_with_terminal(*args)
                self.assertEqual(rc, 0, err)
                self.assertIn(shown, err)
                # The line is cleared again at the end: a carriage return last.
                self.assertTrue(err.rstrip(" ").endswith("\r"), repr(err[-80:]))
            with self.subTest(args=args, stderr="pipe"):
                r = self.run_in(*args)
                self.assertEqual((r.rc, r.err), (0, ""))


class KeygenProgress(Progress):
    """RSA key generation from 2048 bits on: a turning bar while it searches
    (a group of its own: the search takes a random while)."""

    def test_long_work_shows_progress_on_a_terminal_only(self):
        args = command("rsa", "keygen", "2048")
        # The two searches side by side: the one with a pipe for standard error first.
        piped = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                 stderr=subprocess.PIPE, cwd=self.dir)
        rc, out, err = self.run_with_terminal("rsa", "keygen", "2048")
        self.assertEqual(rc, 0, err)
        self.assertTrue(out.startswith(b"{N:"), out)
        self.assertIn("searching for primes ...", err)
        self.assertTrue(err.rstrip(" ").endswith("\r"), repr(err[-80:]))
        out, err = piped.communicate(timeout=600)
        self.assertEqual((piped.returncode, err), (0, b""))
        self.assertTrue(out.startswith(b"{N:"), out)


class KeyText(Folder):
    """Key texts with empty fields: an empty value is an absent one, never
    undefined behaviour (the sanitized build ends on any)."""

    def test_empty_fields(self):
        # 2^3 mod 0xC5 = 8.
        r = self.run_in("rsa", "public", "8", '{N:"C5",E:"03",D:""}', "02")
        self.assertEqual((r.rc, r.out, r.err), (0, "08\n", ""))
        r = self.run_in("rsa", "private", "8", '{N:"C5",E:"03",D:"",P:"",Q:""}', "02")
        self.assertEqual(r.rc, 1)
        self.assertIn("rsa private needs the private key", r.err)
        for text in ('{N:""}', '{N:"",E:"",D:"",P:"",Q:"",DP:"",DQ:"",InverseQ:""}'):
            with self.subTest(text=text):
                r = self.run_in("rsa", "public", "8", text, "02")
                self.assertEqual(r.rc, 2, r.err)
                self.assertIn("the key text has no N", r.err)
                self.assertNotIn("runtime error", r.err)


class Docs(unittest.TestCase):
    """The man page and the README's section are made from the --help text."""

    def test_docs_are_current(self):
        p = subprocess.run([sys.executable, os.path.join(opts.source, "scripts", "hbcli-docs"),
                            "--check"], capture_output=True)
        self.assertEqual(p.returncode, 0, p.stderr.decode())

    def test_readme_blocks_are_what_help_prints(self):
        readme = open(os.path.join(opts.source, "README.md"), encoding="utf-8").read()
        blocks = dict(re.findall(r"#### (hbcli[^\n]*)\n\n```\n(.*?)\n```", readme, re.S))
        self.assertGreater(len(blocks), 10)
        for title, text in blocks.items():
            cmd = title.split()[1:2] if title != "hbcli" else []
            cmd = [c.rstrip(",") for c in cmd]
            with self.subTest(title=title):
                self.assertEqual(hbcli(*cmd, "--help").out, text + "\n")


def main():
    global opts
    ap = argparse.ArgumentParser()
    ap.add_argument("--target", required=True)
    ap.add_argument("--hbcli", required=True)
    ap.add_argument("--lib")
    ap.add_argument("--runner")
    ap.add_argument("--source", default=os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__)))))
    ap.add_argument("--work", default=None)
    ap.add_argument("--big-bytes", type=int, default=3 << 30)
    ap.add_argument("--card-stack")
    opts, rest = ap.parse_known_args()
    opts.hbcli = os.path.abspath(opts.hbcli)
    opts.work = os.path.abspath(opts.work or tempfile.gettempdir())
    if opts.work:
        os.makedirs(opts.work, exist_ok=True)
    # The Wine wrapper announces a retried start in this test's own log, not
    # in the standard error of the program, which the cases compare.
    os.environ.setdefault("HB_WINE_RETRY_LOG", "/proc/%d/fd/2" % os.getpid())
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()

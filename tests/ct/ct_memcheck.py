#!/usr/bin/python3
"""Runs ct_check under valgrind's memcheck and holds every report against the
accepted decisions of accepted.txt.

ct_check announces its sections in the log (a client message "section NAME
KIND"); each report belongs to the section announced last. A report in a
clean section passes only when an entry of accepted.txt names its exact
decision: the function and the text of the source line (comments and
spacing aside) of a frame in the library's own sources. A control section
must report at least once. A pending entry (a report from a fault whose fix
is on its way) must still be seen while its section runs, so that the entry
goes when the fix lands. Any other kind of report (an invalid read, a leak of
definedness into a system call) fails the check wherever it comes from.

The format of accepted.txt, one entry per line:

    KIND SECTION FUNCTION | SOURCE LINE | REASON

(the fields separated by a space, a bar and a space)

KIND is one of
    decision  the report's innermost frame in the library's sources is
              FUNCTION at SOURCE LINE;
    within    some frame in the library's sources is FUNCTION at SOURCE LINE:
              whatever the call made there decides is accepted (its inputs
              are public by then, or the path is documented as variable
              time); FUNCTION>CALLEE names the call when the line makes
              several, CALLEE being the next frame inwards;
    pending   as within, and SOURCE LINE may be * (any line of FUNCTION): a
              fault whose fix is on its way, which must still be reported;
SECTION is a section's name or * for any.
"""

import argparse
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET

SECRET_KINDS = {"UninitCondition", "UninitValue"}


def normal_line(text):
    text = re.sub(r"//.*", "", text)
    return " ".join(text.split())


def normal_function(fn):
    fn = fn.replace("(anonymous namespace)::", "")
    # The name before the parameter list, without a return type in front.
    depth = 0
    for i, c in enumerate(fn):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == "(" and depth == 0:
            fn = fn[:i]
            break
    # The last word outside template brackets, without its arguments.
    depth, start = 0, 0
    for i, c in enumerate(fn):
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif c == " " and depth == 0:
            start = i + 1
    fn = fn[start:]
    out, depth = "", 0
    for c in fn:
        if c == "<":
            depth += 1
        elif c == ">":
            depth -= 1
        elif depth == 0:
            out += c
    # Inline frames name a member by itself; so does the check.
    return out.split("::")[-1]


class Entry:
    def __init__(self, number, kind, section, function, line, reason):
        self.number, self.kind, self.section = number, kind, section
        self.function, self.line, self.reason = function, line, reason
        self.seen = 0

    def __str__(self):
        return f"{self.kind} {self.section} {self.function} | {self.line} | {self.reason}"


def read_entries(path):
    entries = []
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            text = raw.strip()
            if not text or text.startswith("#"):
                continue
            # " | " separates the fields; a source line's "||" never reads so.
            parts = [p.strip() for p in text.split(" | ")]
            if len(parts) > 3:
                parts = [parts[0], " | ".join(parts[1:-1]), parts[-1]]
            head = parts[0].split()
            if len(parts) != 3 or len(head) != 3 or head[0] not in ("decision", "within", "pending"):
                sys.exit(f"{path}:{number}: not an entry: {text}")
            line = parts[1] if parts[1] == "*" else normal_line(parts[1])
            entries.append(Entry(number, head[0], head[1], head[2], line, parts[2]))
    return entries


class Frame:
    def __init__(self, node, sources, cache):
        self.fn = normal_function(node.findtext("fn", "?"))
        d, f = node.findtext("dir"), node.findtext("file")
        self.path = os.path.realpath(os.path.join(d, f)) if d and f else None
        self.line_no = int(node.findtext("line", "0"))
        self.own = self.path is not None and self.path.startswith(sources)
        self.text = ""
        if self.own:
            if self.path not in cache:
                try:
                    with open(self.path, encoding="utf-8") as s:
                        cache[self.path] = s.read().split("\n")
                except OSError:
                    cache[self.path] = []
            lines = cache[self.path]
            if 0 < self.line_no <= len(lines):
                self.text = normal_line(lines[self.line_no - 1])

    def __str__(self):
        where = os.path.relpath(self.path) if self.path else "?"
        return f"{self.fn} ({where}:{self.line_no}) {self.text}"


def matches(entry, section, frames):
    if entry.section not in ("*", section):
        return False
    own = [f for f in frames if f.own]
    if not own:
        return False
    function, _, callee = entry.function.partition(">")
    last = 1 if entry.kind == "decision" else len(own)
    for i in range(last):
        f = own[i]
        if f.fn != function or (entry.line != "*" and f.text != entry.line):
            continue
        if callee and (i == 0 or own[i - 1].fn != callee):
            continue
        return True
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--valgrind", required=True)
    ap.add_argument("--accepted", required=True)
    ap.add_argument("--sources", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("program", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    entries = read_entries(args.accepted)
    sources = os.path.join(os.path.realpath(args.sources), "src") + os.sep

    run = subprocess.run([args.valgrind, "--tool=memcheck", "--xml=yes", f"--xml-file={args.log}",
                          "--num-callers=64", "--read-inline-info=yes", "--leak-check=no",
                          "--error-limit=no"] + args.program,
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    print(run.stdout, end="")
    if run.returncode != 0:
        print(f"FAILED: ct_check ended with {run.returncode}")
        return 1

    root = ET.parse(args.log).getroot()
    cache = {}
    sections = []  # [name, kind, reports, unexpected]
    current = ["(before any section)", "clean", 0, []]
    for node in root:
        if node.tag == "clientmsg":
            m = re.match(r"section (\S+) (\S+)", node.findtext("text", "").strip())
            if m:
                current = [m.group(1), m.group(2), 0, []]
                sections.append(current)
            continue
        if node.tag != "error":
            continue
        kind = node.findtext("kind")
        frames = [Frame(f, sources, cache) for f in node.find("stack").findall("frame")]
        current[2] += 1
        if kind not in SECRET_KINDS:
            current[3].append((kind, frames))
            continue
        if current[1] == "control":
            continue
        hit = [e for e in entries if matches(e, current[0], frames)]
        if hit:
            for e in hit:
                e.seen += 1
        else:
            current[3].append((kind, frames))

    failed = False
    clean_sections = set()
    for name, kind, reports, unexpected in sections:
        if name == "end":
            continue
        verdict = "ok"
        if kind == "clean":
            clean_sections.add(name)
        if unexpected or (kind == "control" and reports == 0):
            verdict, failed = "FAILED", True
        print(f"{verdict}: {name} ({kind}, {reports} reports, {len(unexpected)} unexpected)")
        # One paragraph per distinct decision: the kind and the library's frames.
        distinct = {}
        for what, frames in unexpected:
            key = (what,) + tuple(str(f) for f in frames if f.own)
            distinct[key] = distinct.get(key, 0) + 1
        for key, count in distinct.items():
            print(f"  unexpected {key[0]} ({count} x):")
            for f in key[1:]:
                print(f"    {f}")
        if kind == "control" and reports == 0:
            print("  a control must report: the marking no longer reaches the code it shows")
    if current is not None and current[0] == "(before any section)" and current[3]:
        failed = True
        print("FAILED: reports before the first section")

    print("accepted decisions:")
    for e in entries:
        print(f"  {e.seen:4} x  {e}")
        if e.kind == "pending" and e.seen == 0 and (e.section == "*" or e.section in clean_sections):
            failed = True
            print(f"  FAILED: accepted.txt:{e.number} is pending a fix and no longer reported: "
                  "the fix has landed, remove the entry (and its line in docs/security.md)")
    print("FAILED" if failed else "passed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""probel on real compiled hypertexts: the Info manuals in /usr/share/info, converted with
../shared/bench/info2bvd.py (every node given its name as window title, and "@lang en") and
compiled with BUILD's vtc.

    probel_manuals.py BUILD [--kills N] [--keep DIR]

For every manual it checks that
- probel's counts equal those of vtc -l (which lists the index as the document core reads it);
- probel -v marks nothing and says nothing on standard error;
- on a copy whose tree header is damaged (total and bits), -v shows *t and *b, and --fix-tree
  brings back the compiled file byte for byte;
- --fix-lang en (the file's own language) leaves the file byte-identical, and --fix-lang de
  changes only the language header and the offsets, while vtc -v prints the same text.
Then, on the largest manual, it kills probel --fix-lang with SIGKILL at random moments (N tries,
50 by default) and lets writes fail at random sizes (ulimit -f): the file must always be the old
one or the new one. Prints one line per check and exits 1 when any fails.
"""

import argparse
import glob
import os
import random
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
INFO2BVD = os.environ.get("INFO2BVD") or os.path.join(HERE, "..", "..", "shared", "bench", "info2bvd.py")
LIST_KINDS = {"internal node": "nodes", "pop-up node": "pnodes", "image": "images",
              "external node": "external", "system node": "other", "REXX script": "other",
              "REXX command": "other", "quit node": "other", "close node": "other"}


class Tools:
    def __init__(self, build, folder):
        self.vtc = os.path.join(build, "converters", "vtc", "vtc")
        self.probel = os.path.join(build, "tools", "probel", "probel")
        self.env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder, LANG="C.UTF-8", LC_ALL="C.UTF-8")

    def run(self, program, *args, limit=None):
        command = [program] + list(args)
        if limit is not None:
            command = ["sh", "-c", 'ulimit -f %d; exec "$@"' % limit, "sh"] + command
        return subprocess.run(command, capture_output=True, env=self.env)


def ext_blocks(data):
    index_size = struct.unpack(">i", data[4:8])[0]
    at = 12 + index_size
    blocks = []
    while at + 4 <= len(data):
        kind, length = struct.unpack(">HH", data[at:at + 4])
        if kind == 0:
            return blocks, at + 4
        blocks.append((kind, at, data[at:at + 4 + length]))
        at += 4 + length
    return blocks, at


def entries(data):
    count = struct.unpack(">H", data[8:10])[0]
    at, out = 12, []
    for _ in range(count):
        length = data[at]
        out.append((data[at:at + 2] + data[at + 6:at + length], struct.unpack(">I", data[at + 2:at + 6])[0]))
        at += length
    return out


def only_language_and_offsets_differ(old, new):
    old_blocks, old_end = ext_blocks(old)
    new_blocks, new_end = ext_blocks(new)
    if old[:12] != new[:12] or old[old_end:] != new[new_end:]:
        return False
    shift = new_end - old_end
    if any(a[0] != b[0] or b[1] - a[1] != shift for a, b in zip(entries(old), entries(new))):
        return False
    strip = lambda blocks: [b for k, _, b in blocks if k != 31]
    return strip(old_blocks) == strip(new_blocks)


def probel_counts(text):
    counts = {}
    for line in text.splitlines():
        m = re.match(r"^:(totalnodes|nodes|pnodes|images|external|other|unknown): (\d+)$", line)
        if m:
            counts[m.group(1)] = int(m.group(2))
    return counts


def listing_counts(text):
    counts = {"nodes": 0, "pnodes": 0, "images": 0, "external": 0, "other": 0}
    total = 0
    for line in text.splitlines():
        for name, key in LIST_KINDS.items():
            if line.startswith(name + " "):
                counts[key] += 1
                total += 1
        if line.startswith("EOF entry"):
            total += 1
    counts["totalnodes"] = total
    return counts


def damaged_tree(data):
    blocks, _ = ext_blocks(data)
    out = bytearray(data)
    for kind, at, block in blocks:
        if kind == 9 and len(block) >= 10:
            out[at + 4 + 3] ^= 0x01  # the total
            out[at + 4 + 5] ^= 0x01  # the bit of page 0
    return bytes(out)


def check_manual(tools, manual, folder, report):
    base = re.sub(r"\.info.*$", "", os.path.basename(manual))
    bvd = os.path.join(folder, base + ".bvd")
    if subprocess.run([sys.executable, INFO2BVD, manual, bvd], capture_output=True).returncode != 0:
        return None
    with open(bvd, encoding="utf-8") as f:
        source = f.read()
    # Window titles give the tree header something to check; the language is what a source says.
    source = re.sub(r'^@node "([^"\n]*)"\s*$', lambda m: '@node "%s" "%s"' % (m.group(1), m.group(1)),
                    source, flags=re.M)
    source = "@lang en\n" + source
    with open(bvd, "w", encoding="utf-8") as f:
        f.write(source)
    qdx = os.path.join(folder, base + ".qdx")
    compiled = tools.run(tools.vtc, "-q", bvd, "-o", qdx)
    if compiled.returncode != 0:
        report(base, "compiles", False, compiled.stderr.decode(errors="replace")[-200:])
        return None
    with open(qdx, "rb") as f:
        original = f.read()

    counted = tools.run(tools.probel, qdx)
    listed = tools.run(tools.vtc, "-l", qdx)
    mine, theirs = probel_counts(counted.stdout.decode()), listing_counts(listed.stdout.decode())
    report(base, "counts equal vtc -l's", all(mine.get(k) == v for k, v in theirs.items()) and "unknown" not in mine,
           "%s vs %s" % (mine, theirs))

    verbose = tools.run(tools.probel, "-v", qdx)
    branlo = [l for l in verbose.stdout.decode().splitlines() if l.startswith(":branlo:")]
    report(base, "-v is clean", verbose.returncode == 0 and not verbose.stderr and branlo and "*" not in branlo[0],
           (branlo[0] if branlo else "") + verbose.stderr.decode(errors="replace"))

    copy = os.path.join(folder, base + "-damaged.qdx")
    with open(copy, "wb") as f:
        f.write(damaged_tree(original))
    marked = tools.run(tools.probel, "-v", copy)
    line = [l for l in marked.stdout.decode().splitlines() if l.startswith(":branlo:")][0]
    report(base, "damage shows *t and *b", "*t" in line and "*b" in line and b"errors in title bits" in marked.stderr, line)
    fixed = tools.run(tools.probel, "--fix-tree", copy)
    again = tools.run(tools.probel, "-v", copy)
    with open(copy, "rb") as f:
        mended = f.read()
    report(base, "--fix-tree clears the marks", fixed.returncode == 0 and mended == original and not again.stderr, "")

    same = tools.run(tools.probel, "--fix-lang", "en", qdx)
    with open(qdx, "rb") as f:
        report(base, "--fix-lang en leaves it byte-identical", same.returncode == 0 and f.read() == original, "")
    text_before = tools.run(tools.vtc, "-v", qdx).stdout
    other = tools.run(tools.probel, "--fix-lang", "de", qdx)
    with open(qdx, "rb") as f:
        changed = f.read()
    text_after = tools.run(tools.vtc, "-v", qdx).stdout
    report(base, "--fix-lang de changes only the language and offsets",
           other.returncode == 0 and changed != original and only_language_and_offsets_differ(original, changed), "")
    report(base, "vtc -v prints the same text", text_before == text_after and len(text_before) > 0, "")
    with open(qdx, "wb") as f:
        f.write(original)
    return qdx


def kills_and_failures(tools, qdx, tries, report):
    with open(qdx, "rb") as f:
        old = f.read()
    work = qdx + ".work"
    shutil.copy(qdx, work)
    started = time.monotonic()
    tools.run(tools.probel, "--fix-lang", "de", work)
    took = time.monotonic() - started
    with open(work, "rb") as f:
        new = f.read()
    rng = random.Random(1)
    outcomes = {"old": 0, "new": 0, "other": 0}
    for _ in range(tries):
        with open(work, "wb") as f:
            f.write(old)
        child = subprocess.Popen([tools.probel, "--fix-lang", "de", work], env=tools.env,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        time.sleep(rng.uniform(0, took * 1.5))
        child.send_signal(signal.SIGKILL)
        child.wait()
        with open(work, "rb") as f:
            now = f.read()
        outcomes["old" if now == old else "new" if now == new else "other"] += 1
    report(os.path.basename(qdx), "%d kills leave the old or the new file (%d old, %d new, %d else)"
           % (tries, outcomes["old"], outcomes["new"], outcomes["other"]), outcomes["other"] == 0, "")
    failures = {"old": 0, "other": 0}
    for _ in range(tries):
        with open(work, "wb") as f:
            f.write(old)
        blocks = rng.randint(0, max(1, len(new) // 512 - 1))
        run = tools.run(tools.probel, "--fix-lang", "de", work, limit=blocks)
        with open(work, "rb") as f:
            now = f.read()
        failures["old" if now == old and run.returncode != 0 else "other"] += 1
    report(os.path.basename(qdx), "%d failed writes leave the old file and fail (%d else)" % (tries, failures["other"]),
           failures["other"] == 0, "")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--kills", type=int, default=50)
    parser.add_argument("--keep", default=None)
    args = parser.parse_args()
    folder = args.keep or tempfile.mkdtemp(prefix="probel-manuals-")
    os.makedirs(folder, exist_ok=True)
    tools = Tools(os.path.abspath(args.build), folder)
    failed = []

    def report(name, what, ok, detail):
        print("%-4s %-14s %s%s" % ("ok" if ok else "FAIL", name, what, "" if ok or not detail else ": " + detail))
        if not ok:
            failed.append((name, what))

    manuals = sorted(m for m in glob.glob("/usr/share/info/*.info*") if not re.search(r"\.info-\d+", m))
    compiled = [q for q in (check_manual(tools, m, folder, report) for m in manuals) if q]
    if compiled:
        largest = max(compiled, key=os.path.getsize)
        kills_and_failures(tools, largest, args.kills, report)
    print("%d manuals, %d checks failed" % (len(compiled), len(failed)))
    return 1 if failed or not compiled else 0


if __name__ == "__main__":
    sys.exit(main())

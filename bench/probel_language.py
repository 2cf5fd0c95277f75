#!/usr/bin/env python3
"""How often probel --language names the right language of real hypertexts.

    probel_language.py BUILD [--per-language N] [--jobs N] [--keep DIR]

Two sets of inputs, made in a temporary folder and compiled with BUILD's vtc:
- every English Info manual in /usr/share/info, converted with ../shared/bench/info2bvd.py
  (every one must come out "en");
- the translated manual pages of Debian's manpages-* packages that are installed (scripts like
  bench/langid_run.sh install them): each page rendered with man and col, its sections made
  nodes of a hypertext source, compiled, and guessed; the right answer is the language of the
  page's folder (pt_BR is pt, zh_CN and zh_TW are zh; bs, hr and sr count as one, as do nb
  and no). At least 95 % must be right.
Prints the figures per language and the pages it got wrong; exits 1 when a goal is missed.
"""

import argparse
import concurrent.futures
import glob
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
INFO2BVD = os.environ.get("INFO2BVD") or os.path.join(HERE, "..", "..", "shared", "bench", "info2bvd.py")
SAME = {"no": "nb", "bs": "hr", "sr": "hr"}
MAN_PACKAGES = ["cs", "da", "de", "el", "es", "fi", "fr", "hu", "id", "it", "ja", "mk", "nb", "nl",
                "pl", "pt-br", "ro", "ru", "sr", "sv", "tr", "uk", "vi", "zh"]


def same(a, b):
    return SAME.get(a, a) == SAME.get(b, b)


def run(args, **kw):
    # A few pages send groff into a loop of its own; they make no hypertext.
    try:
        return subprocess.run(args, capture_output=True, timeout=60, **kw)
    except subprocess.TimeoutExpired:
        return subprocess.CompletedProcess(args, 124, b"", b"")


def guess(build, bvd, folder):
    qdx = os.path.splitext(bvd)[0] + ".qdx"
    env = dict(os.environ, HOME=folder, XDG_CONFIG_HOME=folder, LANG="C.UTF-8", LC_ALL="C.UTF-8")
    compiled = run([os.path.join(build, "converters", "vtc", "vtc"), "-q", bvd, "-o", qdx], env=env)
    if compiled.returncode != 0 or not os.path.exists(qdx):
        return "(no compile)"
    out = run([os.path.join(build, "tools", "probel", "probel"), "--language", qdx], env=env)
    words = out.stdout.decode("utf-8", "replace").split()
    return words[0] if words else "(nothing)"


def escape(line):
    line = line.replace("@", "@@")
    return " " + line if line.startswith("##") else line


def man_to_bvd(page, bvd):
    """The rendered page, one node per section (a line that starts in the first column)."""
    env = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", MANWIDTH="80")
    rendered = run(["man", "-l", "-E", "UTF-8", page], env=env)
    if rendered.returncode != 0 or not rendered.stdout.strip():
        return False
    text = run(["col", "-bx"], input=rendered.stdout, env=env).stdout.decode("utf-8", "replace")
    lines = text.split("\n")
    name = os.path.basename(page).split(".")[0]
    sections = []
    for line in lines[1:]:  # the running head is no section
        if line and not line[0].isspace() and not re.match(r"^\S+\(\d\w*\)\s", line):
            sections.append((line.strip(), []))
        elif sections:
            sections[-1][1].append(line)
    if not sections:
        return False
    with open(bvd, "w", encoding="utf-8") as f:
        f.write('@database "%s"\n' % name.replace('"', "'"))
        for i, (title, body) in enumerate(sections):
            f.write('@node s%d "%s"\n' % (i, title.replace('"', "'")[:70] or "-"))
            for line in body:
                f.write(escape(line) + "\n")
            f.write("@endnode\n")
    return True


def manual_job(build, manual, folder):
    base = os.path.basename(manual).split(".")[0]
    bvd = os.path.join(folder, base + ".bvd")
    if run([sys.executable, INFO2BVD, manual, bvd]).returncode != 0:
        return manual, "(no source)"
    return manual, guess(build, bvd, folder)


def page_job(build, page, index, folder):
    bvd = os.path.join(folder, "p%d.bvd" % index)
    if not man_to_bvd(page, bvd):
        return page, "(empty)"
    return page, guess(build, bvd, folder)


def page_language(page):
    locale = page.split("/usr/share/man/")[1].split("/")[0]
    return locale.split("_")[0].split(".")[0]


def man_pages(per_language):
    pages = []
    for package in MAN_PACKAGES:
        listed = run(["dpkg", "-L", "manpages-" + package])
        if listed.returncode != 0:
            continue
        found = sorted(p for p in listed.stdout.decode().split("\n")
                       if re.search(r"/usr/share/man/[^/]+/man\d/.*\.gz$", p))
        # Evenly spread over the package, so that the choice does not lean to one letter.
        if per_language and len(found) > per_language:
            step = len(found) / per_language
            found = [found[int(i * step)] for i in range(per_language)]
        pages.extend(found)
    return pages


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--per-language", type=int, default=200)
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    parser.add_argument("--keep", default=None)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    folder = args.keep or tempfile.mkdtemp(prefix="probel-language-")
    os.makedirs(folder, exist_ok=True)
    status = 0

    manuals = sorted(m for m in glob.glob("/usr/share/info/*.info*")
                     if not re.search(r"\.info-\d+", m))
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        results = list(pool.map(manual_job, [build] * len(manuals), manuals, [folder] * len(manuals)))
    wrong = [(m, g) for m, g in results if g != "en"]
    print("English manuals: %d of %d guessed en" % (len(results) - len(wrong), len(results)))
    for manual, answer in wrong:
        print("  %s: %s" % (manual, answer))
    if wrong or not results:
        status = 1

    pages = man_pages(args.per_language)
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        results = list(pool.map(page_job, [build] * len(pages), pages, range(len(pages)),
                                [folder] * len(pages)))
    per = {}
    misses = []
    skipped = [page for page, answer in results if answer == "(empty)"]
    for page, answer in results:
        if answer == "(empty)":
            continue  # man made nothing of it: no hypertext to guess
        language = page_language(page)
        right, total = per.get(language, (0, 0))
        ok = same(answer, language)
        per[language] = (right + ok, total + 1)
        if not ok:
            misses.append((page, answer))
    right = sum(r for r, _ in per.values())
    total = sum(t for _, t in per.values())
    print("Translated manual pages: %d of %d right (%.1f %%), %d that man could not render left out"
          % (right, total, 100.0 * right / max(total, 1), len(skipped)))
    for language in sorted(per):
        r, t = per[language]
        print("  %-3s %4d of %4d" % (language, r, t))
    for page, answer in misses:
        print("  wrong: %s -> %s" % (page, answer))
    if total == 0 or right < 0.95 * total:
        status = 1
    return status


if __name__ == "__main__":
    sys.exit(main())

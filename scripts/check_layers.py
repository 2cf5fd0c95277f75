#!/usr/bin/env python3
"""Checks the layers of the library and the loops between its modules.

    check_layers.py includes ROOT        includes that run upward or sideways across layers
    check_layers.py loops ROOT [LIB.a..] modules of foundation/ and compiler/ that depend on each
                                         other in a loop, by includes (read from ROOT) and by calls
                                         (read with nm from the static libraries given)
    check_layers.py self-test ROOT       plants a bad include and a loop in a copy of ROOT's sources
                                         and checks that both are reported

The layers, lowest first: platform, foundation, pictures, document, compiler, converters, and on
top the viewer and the tools side by side. A file may include files of its own layer and of the
layers below; the viewer and each tool are folders of their own that may not include one another.
Only platform/gui/gtk/ may include GTK's headers, and only platform/gui/ (the canvas and its back
ends) those of pango and cairo. Tests, fuzz targets and benchmarks may include
anything. A module is a source with its header (compiler/reader.cpp and compiler/reader.h).
Exits 1 and names every fault found.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

LAYERS = ["platform", "foundation", "pictures", "document", "compiler", "converters"]
TOP_FOLDERS = ["viewer", "tools"]  # side by side above the converters
LOOP_FREE = ["foundation", "compiler"]
FREE_FOLDERS = ["tests", "fuzz", "bench"]
GUI_HEADERS = re.compile(r"#\s*include\s*<(gtk|gdk|gdk-pixbuf)[/-]")
DRAWING_HEADERS = re.compile(r"#\s*include\s*<(pango|cairo)[/.-]")
LOCAL_INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def source_files(root):
    for folder in LAYERS + TOP_FOLDERS:
        top = os.path.join(root, folder)
        for base, _, names in os.walk(top):
            for name in sorted(names):
                if name.endswith((".cpp", ".h")):
                    yield os.path.relpath(os.path.join(base, name), root)


def local_includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            match = LOCAL_INCLUDE.match(line)
            if match:
                yield number, match.group(1)


def rank(path):
    """The layer of a file: (height, side) where files of one height but other sides are apart."""
    parts = path.split("/")
    if parts[0] in LAYERS:
        return LAYERS.index(parts[0]), ""
    if parts[0] == "viewer":
        return len(LAYERS), "viewer"
    if parts[0] == "tools":
        return len(LAYERS), "tools/" + (parts[1] if len(parts) > 2 else "")
    return None


def include_faults(root):
    faults = []
    for path in source_files(root):
        own = rank(path)
        for number, target in local_includes(root, path):
            other = rank(target)
            if other is None:
                if target.split("/")[0] not in FREE_FOLDERS:
                    continue
                faults.append(f"{path}:{number}: includes {target}, which only tests may use")
                continue
            if other[0] > own[0]:
                faults.append(f"{path}:{number}: includes {target} from a layer above")
            elif other[0] == own[0] and other[1] != own[1]:
                faults.append(f"{path}:{number}: includes {target} from a layer beside it")
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                if GUI_HEADERS.match(line) and not path.startswith("platform/gui/gtk/"):
                    faults.append(f"{path}:{number}: includes a GTK header outside platform/gui/gtk")
                elif DRAWING_HEADERS.match(line) and not path.startswith("platform/gui/"):
                    faults.append(f"{path}:{number}: includes a pango or cairo header outside platform/gui")
    return faults


def module_of(path):
    return os.path.splitext(path)[0]


def include_graph(root):
    graph = {}
    for path in source_files(root):
        module = module_of(path)
        edges = graph.setdefault(module, set())
        for _, target in local_includes(root, path):
            other = module_of(target)
            if other != module:
                edges.add(other)
    return graph


def nm_lines(arguments):
    return subprocess.run(["nm"] + arguments, check=True, capture_output=True, text=True).stdout.splitlines()


def call_graph(libraries):
    """Module dependencies by calls: a member's undefined symbols, found defined in another member."""
    defined = {}
    undefined = {}
    for library in libraries:
        folder = os.path.basename(library)[len("liblumora_"):-len(".a")]
        for line in nm_lines(["-A", library]):
            # "LIB.a:reader.cpp.o:0000000000000040 T symbol" or "LIB.a:reader.cpp.o:    U symbol"
            where, _, entry = line.rpartition(".cpp.o:")
            fields = entry.split()
            if not where or len(fields) < 2:
                continue
            module = folder + "/" + where.rsplit(":", 1)[-1]
            kind, symbol = fields[-2], fields[-1]
            undefined.setdefault(module, set())
            if kind == "U":
                undefined[module].add(symbol)
            elif kind in "TDBR":
                defined.setdefault(symbol, module)
    graph = {}
    for module, symbols in undefined.items():
        edges = graph.setdefault(module, set())
        for symbol in symbols:
            owner = defined.get(symbol)
            if owner and owner != module:
                edges.add(owner)
    return graph


def loops(graph, folder):
    """The strongly connected components of more than one module among the modules of folder."""
    nodes = sorted(m for m in set(graph) | {t for e in graph.values() for t in e} if m.startswith(folder + "/"))
    index, low, stack, on_stack, found = {}, {}, [], set(), []
    counter = [0]

    def visit(start):
        # Tarjan's algorithm without recursion: each frame is a node and its remaining edges.
        work = [(start, iter(sorted(graph.get(start, ()))))]
        index[start] = low[start] = counter[0]
        counter[0] += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, edges = work[-1]
            advanced = False
            for other in edges:
                if not other.startswith(folder + "/"):
                    continue
                if other not in index:
                    index[other] = low[other] = counter[0]
                    counter[0] += 1
                    stack.append(other)
                    on_stack.add(other)
                    work.append((other, iter(sorted(graph.get(other, ())))))
                    advanced = True
                    break
                if other in on_stack:
                    low[node] = min(low[node], index[other])
            if advanced:
                continue
            work.pop()
            if work:
                low[work[-1][0]] = min(low[work[-1][0]], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    other = stack.pop()
                    on_stack.discard(other)
                    component.append(other)
                    if other == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))

    for node in nodes:
        if node not in index:
            visit(node)
    return found


def loop_faults(root, libraries):
    faults = []
    graphs = [("includes", include_graph(root))]
    if libraries:
        graphs.append(("calls", call_graph(libraries)))
    for kind, graph in graphs:
        for folder in LOOP_FREE:
            for component in loops(graph, folder):
                faults.append(f"a loop by {kind}: " + " <-> ".join(component))
    return faults


def report(faults):
    for fault in faults:
        print(fault)
    return 1 if faults else 0


def self_test(root):
    failures = []
    with tempfile.TemporaryDirectory() as scratch:
        copy = os.path.join(scratch, "tree")
        for folder in LAYERS + TOP_FOLDERS:
            if os.path.isdir(os.path.join(root, folder)):
                shutil.copytree(os.path.join(root, folder), os.path.join(copy, folder),
                                ignore=shutil.ignore_patterns("*.po", "*.mo", "corpus"))
        planted = os.path.join(copy, "foundation", "strings.cpp")
        with open(planted, "a", encoding="utf-8") as f:
            f.write('#include "compiler/compile.h"\n')
        faults = include_faults(copy)
        if not any(x.startswith("foundation/strings.cpp:") and "compiler/compile.h from a layer above" in x
                   for x in faults):
            failures.append("an upward include was not reported: " + repr(faults))
        os.makedirs(os.path.join(copy, "tools", "a"))
        os.makedirs(os.path.join(copy, "tools", "b"))
        with open(os.path.join(copy, "tools", "b", "b.h"), "w", encoding="utf-8") as f:
            f.write("#pragma once\n")
        with open(os.path.join(copy, "tools", "a", "a.cpp"), "w", encoding="utf-8") as f:
            f.write('#include "tools/b/b.h"\n#include <gtk/gtk.h>\n#include <cairo.h>\n')
        faults = include_faults(copy)
        if not any("tools/b/b.h from a layer beside it" in x for x in faults):
            failures.append("a sideways include was not reported: " + repr(faults))
        if not any(x.startswith("tools/a/a.cpp:2: includes a GTK header") for x in faults):
            failures.append("a GTK include outside the back end was not reported: " + repr(faults))
        if not any(x.startswith("tools/a/a.cpp:3: includes a pango or cairo header") for x in faults):
            failures.append("a cairo include outside platform/gui was not reported: " + repr(faults))
        with open(os.path.join(copy, "foundation", "paths.h"), "a", encoding="utf-8") as f:
            f.write('#include "foundation/config.h"\n')
        faults = loop_faults(copy, [])
        if not any("a loop by includes" in x and "foundation/config" in x and "foundation/paths" in x
                   for x in faults):
            failures.append("an include loop was not reported: " + repr(faults))
    for failure in failures:
        print("self-test:", failure)
    return 1 if failures else 0


def main(argv):
    if len(argv) < 3 or argv[1] not in ("includes", "loops", "self-test"):
        print(__doc__.strip(), file=sys.stderr)
        return 2
    root = os.path.abspath(argv[2])
    if argv[1] == "includes":
        return report(include_faults(root))
    if argv[1] == "loops":
        return report(loop_faults(root, argv[3:]))
    return self_test(root)


if __name__ == "__main__":
    sys.exit(main(sys.argv))

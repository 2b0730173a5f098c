#!/usr/bin/env python3
"""The module include graph of the program's libraries, checked against the layers.

A module is a header with the sources named after it (battle_log.h, battle_log.cpp,
battle_log_files.cpp, ...). Includes must run one way: a module may include modules of its own
layer or of a lower one, never of a higher one, and the graph has no cycle.

    python3 tools/layers/include_graph.py          # prints module -> modules, checks the rules
    python3 tools/layers/include_graph.py --quiet  # only checks (exit status 1 on a fault)
"""
import argparse
import pathlib
import re
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
FOLDERS = ["core", "src", "gui", "gui/window"]

# Lowest first. A module that no layer names is a fault of its own, so a new module gets a place;
# so is a name here that matches no module.
LAYERS = [
    ("foundation", ["error", "utf8", "image", "json", "embedded", "embedded_assets", "ort_session", "text_helpers",
                    "file_io", "numeric", "battle_terms", "overloaded"]),
    ("readers", ["paddle", "digits", "region", "matcher", "party", "lists"]),
    ("text understanding", ["correct", "message", "battle_events", "opponent"]),
    # The display model (state) and the session events it applies are plain types over the records;
    # the archive loads a saved battle into a display slot.
    ("record", ["battle_log", "session_event", "state", "archive"]),
    ("pipeline", ["settings", "stop_flag", "video_reader", "audio", "session_tracker", "recent_reads", "channel", "slots",
                  "preview", "worker"]),
    # The window's state and rules apart from drawing (gui/) and the drawing itself (gui/window/).
    ("window", ["main", "panels", "fonts", "main_app", "panel_rules", "install_check",
                "logo", "platform", "program_services", "style", "texture", "ui_text",
                "widgets", "input_frames"]),
]

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of(module):
    for rank, (_, modules) in enumerate(LAYERS):
        if module in modules:
            return rank
    return None


def module_names(files):
    headers = {f.stem for f in files if f.suffix == ".h"}

    def module(path):
        stem = path.stem
        # battle_log_files.cpp belongs to battle_log, embedded_assets.h to embedded.
        while stem not in headers and "_" in stem:
            stem = stem.rsplit("_", 1)[0]
        return stem if stem in headers else path.stem

    return module


def source_files(root):
    files = []
    for folder in FOLDERS:
        d = root / folder
        if d.is_dir():
            files += [f for f in sorted(d.iterdir()) if f.suffix in (".h", ".cpp")]
    return files


def include_graph(root):
    files = source_files(root)
    module = module_names(files)
    by_header = {f.name: module(f) for f in files if f.suffix == ".h"}
    graph = {}
    for f in files:
        m = module(f)
        edges = graph.setdefault(m, set())
        for name in INCLUDE.findall(f.read_text(encoding="utf-8")):
            target = by_header.get(pathlib.PurePosixPath(name).name)
            if target is not None and target != m:
                edges.add(target)
    return graph


def cycles(graph):
    found, state = [], {}

    def visit(node, path):
        state[node] = "open"
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == "open":
                found.append(path[path.index(nxt):] + [nxt])
            elif nxt not in state:
                visit(nxt, path + [nxt])
        state[node] = "done"

    for node in sorted(graph):
        if node not in state:
            visit(node, [node])
    return found


def faults(graph):
    out = []
    for m in sorted(graph):
        if layer_of(m) is None:
            out.append(f"{m}: in no layer")
    for m, targets in sorted(graph.items()):
        for t in sorted(targets):
            lm, lt = layer_of(m), layer_of(t)
            if lm is not None and lt is not None and lt > lm:
                out.append(f"{m} ({LAYERS[lm][0]}) includes {t} ({LAYERS[lt][0]})")
    for cycle in cycles(graph):
        out.append("cycle: " + " -> ".join(cycle))
    return out


def stale_names(graph, layers=LAYERS):
    """Names in the layer list that match no module: renamed or removed, the list must follow."""
    return [f"{m} ({name}): no such module" for name, modules in layers for m in modules if m not in graph]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", type=pathlib.Path, default=ROOT)
    parser.add_argument("--quiet", action="store_true")
    args = parser.parse_args()
    graph = include_graph(args.root)
    if not args.quiet:
        for rank, (name, _) in enumerate(LAYERS):
            members = [m for m in sorted(graph) if layer_of(m) == rank]
            if not members:
                continue
            print(f"[{name}]")
            for m in members:
                print(f"  {m} -> {', '.join(sorted(graph[m])) or '(none)'}")
    problems = faults(graph) + stale_names(graph)
    for p in problems:
        print("fault:", p, file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())

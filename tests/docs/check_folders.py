#!/usr/bin/env python3
"""Holds the simulator's folders to what docs/architecture.md says of them.

Each folder under vexmoor/ is a CMake library that links the folders it uses and no other; no
folder includes or links run/ or selection/, which drive the others; and the folders' includes form
no loop. The includes are read from the sources (#include "vexmoor/<folder>/..."), the links from
the folder's CMakeLists.txt (the library named after the folder). run/ makes the program itself and
is held only to the first two rules.

Usage: check_folders.py <source root>. Prints every breach and exits 1 when there is one.
"""
import re
import sys
from pathlib import Path

DRIVERS = {"run", "selection"}


def includes(folder: Path) -> set[str]:
    used = set()
    for f in folder.iterdir():
        if f.suffix in (".cpp", ".hpp"):
            used.update(re.findall(r'^\s*#\s*include\s+"vexmoor/(\w+)/', f.read_text(), re.M))
    used.discard(folder.name)
    return used


def links(folder: Path) -> set[str]:
    text = (folder / "CMakeLists.txt").read_text()
    m = re.search(r"target_link_libraries\(\s*vx_" + folder.name + r"\s([^)]*)\)", text)
    if not m:
        return set()
    return {name for name in re.findall(r"\bvx_(\w+)", m.group(1)) if name != "common"}


def loop(graph: dict[str, set[str]]) -> list[str]:
    """One loop of the graph as the folders along it, or [] when there is none."""
    state: dict[str, int] = {}
    path: list[str] = []

    def visit(node: str) -> list[str]:
        state[node] = 1
        path.append(node)
        for nxt in sorted(graph.get(node, ())):
            if state.get(nxt) == 1:
                return path[path.index(nxt):] + [nxt]
            if nxt not in state:
                found = visit(nxt)
                if found:
                    return found
        state[node] = 2
        path.pop()
        return []

    for node in sorted(graph):
        if node not in state:
            found = visit(node)
            if found:
                return found
    return []


def main() -> int:
    root = Path(sys.argv[1])
    folders = sorted(p for p in (root / "vexmoor").iterdir() if (p / "CMakeLists.txt").is_file())
    graph = {f.name: includes(f) for f in folders}
    breaches = []
    for f in folders:
        used = graph[f.name]
        for driver in sorted(DRIVERS & used - {f.name}):
            if f.name != "run":
                breaches.append(f"vexmoor/{f.name} includes vexmoor/{driver}, which drives the others")
        if f.name == "run":
            continue
        linked = links(f)
        for driver in sorted(DRIVERS & linked):
            breaches.append(f"vx_{f.name} links vx_{driver}, which drives the others")
        for name in sorted(used - linked):
            breaches.append(f"vexmoor/{f.name} includes vexmoor/{name}, but vx_{f.name} does not link vx_{name}")
        for name in sorted(linked - used):
            breaches.append(f"vx_{f.name} links vx_{name}, but vexmoor/{f.name} includes nothing of it")
    cycle = loop(graph)
    if cycle:
        breaches.append("the folders' includes loop: " + " -> ".join(cycle))
    for b in breaches:
        print(b)
    return 1 if breaches else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Damages every file of the runs both example merges take, in each of eight ways, and merges after
each damage: no merge may succeed with a damaged file, nor change its working folder or a source
folder. Run by hand (it takes some minutes); tests/merge/test_damage.cpp runs each file in one way
in CI.

    scripts/damage_merges.py [--bin FOLDER] [--out FOLDER] [--jobs N] [--seed N]

FOLDER of --bin holds vexmoor and the programs it starts (default build/release/bin); --out is
where the runs are made (default out/damage-merges, emptied first). examples/merge-ids/run.sh and
examples/merge-directories/run.sh make the runs; each file under their SimulatedData/,
Chromosomes/ and Selection/, and their RunFiles.txt, is damaged in turn: cut inside a line, a digit
made a letter, a line removed, a line repeated, a column added, replaced by a symbolic link to an
identical copy, by a folder, by an empty file (a way that cannot change a file, such as a digit
made a letter in a file without digits, is counted apart). Each of --jobs workers damages its own
copy of the runs. Prints a table of the outcomes by merge and way, and every damage after which a
merge succeeded or a folder changed; exits 1 if there was one.
"""
import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import time

import fuzz

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "tests", "docs"))
from run_examples import set_settings  # noqa: E402

WAYS = ["cut inside a line", "a digit made a letter", "a line removed", "a line repeated", "a column added",
        "a symbolic link to an identical copy", "a folder", "an empty file"]
FOLDERS = ("SimulatedData", "Chromosomes", "Selection")
MERGES = {
    # merge: (example, runs, the settings of the merge)
    "ids": ("merge-ids", ("base", "rep1", "rep2"), {"MergeTypes": "Ids", "NumberOfMergeRuns": "3"}),
    "directories": ("merge-directories", ("base", "run1", "run2"),
                    {"MergeTypes": "Directories", "NumberOfMergeRuns": "2"}),
}


def files_of(run):
    """Every file of the run's folders, and its list."""
    out = ["RunFiles.txt"]
    for top in FOLDERS:
        for d, _, names in os.walk(os.path.join(run, top)):
            out += [os.path.relpath(os.path.join(d, n), run) for n in names]
    return sorted(out)


def stamps(folder):
    """What shows a change of a folder without reading it: every path, and each file's size, inode and
    time of last change."""
    out = {}
    for d, dirs, names in os.walk(folder):
        for n in dirs + names:
            p = os.path.join(d, n)
            st = os.lstat(p)
            out[os.path.relpath(p, folder)] = "folder" if os.path.isdir(p) and not os.path.islink(p) else (
                st.st_mode, st.st_size, st.st_ino, st.st_mtime_ns)
    return out


def damaged(way, data, rng):
    """The bytes of `data` damaged in way `way` (0-4, 7), or None when the way cannot change them."""
    starts, at = [], 0
    while at < len(data):
        starts.append(at)
        nl = data.find(b"\n", at)
        at = len(data) if nl < 0 else nl + 1
    end = lambda k: starts[k + 1] if k + 1 < len(starts) else len(data)
    if way == 0:
        inside = [k for k in range(len(starts)) if end(k) - starts[k] > 2]
        if not inside:
            return None
        k = rng.choice(inside)
        return data[:starts[k] + 1 + rng.randrange(end(k) - starts[k] - 2)]
    if way == 1:
        digits = [i for i, c in enumerate(data) if 48 <= c <= 57]
        if not digits:
            return None
        i = rng.choice(digits)
        return data[:i] + b"x" + data[i + 1:]
    if way in (2, 3):
        if not data:
            return None
        out, _ = fuzz.mutate("delete-line" if way == 2 else "duplicate-line", data, rng)
        return None if out == data else out
    if way == 4:
        if not starts:
            return None
        k = rng.randrange(len(starts))
        e = end(k) - 1 if end(k) > starts[k] and data[end(k) - 1:end(k)] == b"\n" else end(k)
        return data[:e] + b" 1" + data[e:]
    return None if not data else b""


def worker(job):
    """Damages the files `job` names, each in every way, and merges after each damage."""
    index, merge, root, bindir, items, seed = job
    example, runs, _ = MERGES[merge]
    rng = random.Random(seed + index)
    work, copies = os.path.join(root, "work"), os.path.join(root, "copies")
    os.makedirs(copies, exist_ok=True)
    # Every entry of the working folder, with its kind, its bytes or where it leads: a merge that
    # stops leaves no file, folder or link behind.
    before_work = fuzz.tree_state(work)
    results = []
    for run, rel in items:
        path = os.path.join(root, run, rel)
        with open(path, "rb") as f:
            data = f.read()
        mode = os.stat(path).st_mode
        before = {r: stamps(os.path.join(root, r)) for r in runs}
        for way in range(len(WAYS)):
            if way == 5:
                copy = os.path.join(copies, f"{len(results)}")
                shutil.copyfile(path, copy)
                os.remove(path)
                os.symlink(copy, path)
            elif way == 6:
                os.remove(path)
                os.mkdir(path)
            else:
                out = damaged(way, data, rng)
                if out is None:
                    results.append((merge, run, rel, way, "cannot", ""))
                    continue
                with open(path, "wb") as f:
                    f.write(out)
            p = subprocess.run([os.path.join(bindir, "vexmoor")], cwd=work, capture_output=True, text=True,
                               errors="replace")
            said = [l for l in p.stderr.splitlines() if l.startswith("ERROR")]
            outcome = "stopped" if p.returncode != 0 else "succeeded"
            faults = []
            if fuzz.tree_state(work) != before_work:
                faults.append("the working folder changed")
                shutil.rmtree(work)
                os.makedirs(work)
                for name in os.listdir(os.path.join(root, "work.template")):
                    shutil.copy2(os.path.join(root, "work.template", name), work)
            # Put back as the run wrote it.
            if os.path.isdir(path) and not os.path.islink(path):
                shutil.rmtree(path)
            else:
                os.remove(path)
            with open(path, "wb") as f:
                f.write(data)
            os.chmod(path, mode)
            for r in runs:
                now, was = stamps(os.path.join(root, r)), dict(before[r])
                if r == run:
                    now.pop(rel, None)
                    was.pop(rel, None)
                if now != was:
                    faults.append(f"the folder of {r} changed")
            before[run][rel] = stamps(os.path.join(root, run))[rel]
            results.append((merge, run, rel, way, outcome if not faults else "; ".join(faults),
                            said[-1] if said else (p.stdout.strip().splitlines() or [""])[-1]))
    return results


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    top = os.path.dirname(here)
    a = argparse.ArgumentParser(description=__doc__.strip().splitlines()[0])
    a.add_argument("--bin", default=os.path.join(top, "build", "release", "bin"))
    a.add_argument("--out", default=os.path.join(top, "out", "damage-merges"))
    a.add_argument("--jobs", type=int, default=4)
    a.add_argument("--seed", type=int, default=73)
    args = a.parse_args(argv[1:])
    bindir, out = os.path.abspath(args.bin), os.path.abspath(args.out)
    # A folder that holds anything but what an earlier run of this script left (its mark) is the
    # user's: refused, never emptied.
    mark = ".made-by-damage-merges"
    if os.path.isdir(out) and os.listdir(out) and not os.path.isfile(os.path.join(out, mark)):
        print(f"{out} is not empty and was not made by this script: name another output folder, or remove it first")
        return 1
    if os.path.exists(out):
        shutil.rmtree(out)
    os.makedirs(out)
    open(os.path.join(out, mark), "w").close()
    started = time.time()
    jobs = []
    for merge, (example, runs, settings) in MERGES.items():
        made = os.path.join(out, merge, "made")
        env = dict(os.environ, VEXMOOR=os.path.join(bindir, "vexmoor"))
        subprocess.run(["bash", os.path.join(top, "examples", example, "run.sh"), made], check=True, env=env,
                       stdout=subprocess.DEVNULL)
        items = [(run, rel) for run in runs for rel in files_of(os.path.join(made, run))]
        for k in range(args.jobs):
            root = os.path.join(out, merge, f"job{k}")
            os.makedirs(root)
            for run in runs:
                shutil.copytree(os.path.join(made, run), os.path.join(root, run), symlinks=True)
            template = os.path.join(root, "work.template")
            os.makedirs(template)
            for name in ("VexmoorSpec.txt", "Seed.txt"):
                shutil.copy2(os.path.join(top, "examples", example, name), template)
            shutil.copy2(os.path.join(made, "merged", "merge-list.txt"), template)
            set_settings(os.path.join(template, "VexmoorSpec.txt"), dict(settings, MergeFiles="merge-list.txt"))
            shutil.copytree(template, os.path.join(root, "work"))
            jobs.append((len(jobs), merge, root, bindir, items[k::args.jobs], args.seed))
        print(f"{merge}: {len(items)} files of {', '.join(runs)}", flush=True)
    results = []
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        for r in pool.map(worker, jobs):
            results += r
    table = {}
    for merge, _, _, way, outcome, _ in results:
        key = outcome if outcome in ("stopped", "succeeded", "cannot") else "folder changed"
        table.setdefault((merge, way), {}).setdefault(key, 0)
        table[(merge, way)][key] += 1
    print(f"{'merge':12} {'way':38} {'stopped':>8} {'succeeded':>9} {'changed':>8} {'cannot':>7}")
    for (merge, way), counts in sorted(table.items()):
        print(f"{merge:12} {WAYS[way]:38} {counts.get('stopped', 0):8} {counts.get('succeeded', 0):9} "
              f"{counts.get('folder changed', 0):8} {counts.get('cannot', 0):7}")
    merged = [r for r in results if r[4] != "cannot"]
    bad = [r for r in merged if r[4] != "stopped"]
    print(f"{len(merged)} merges after a damage ({len(results) - len(merged)} damages that cannot be made), "
          f"{len(bad)} not stopped cleanly, in {time.time() - started:.0f} s")
    for merge, run, rel, way, outcome, said in bad:
        print(f"  {merge}: {run}/{rel}, {WAYS[way]}: {outcome}: {said}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))

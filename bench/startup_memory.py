#!/usr/bin/env python3
"""Start-up time and memory of the program with both windows against the floor, a bare GTK +
WebKitGTK program with one view showing the same UI, in alternating rounds of the same run, each
start in a fresh home. A page counts as ready at its first IPC request (both programs' UI calls
the native side as soon as its script runs); memory is the PSS summed over the process tree,
3 s after the last page was ready: the kernel's, and the tree's own (tree-memory: each page
split only among the tree's processes, so that other programs on the machine that map the same
libraries do not move it). Ratios are the medians of the rounds' ratios. Needs a display and a
session bus.

usage: startup_memory.py PROGRAM BARE UI_FOLDER TREE_MEMORY [--rounds N]"""
import argparse
import os
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procs  # noqa: E402


def tree_pss(tool, pids):
    """The tree's own PSS in KiB, or None where the page frames cannot be read (not root)."""
    run = subprocess.run([tool, *map(str, pids)], capture_output=True, text=True)
    return int(run.stdout.split()[-1]) if run.returncode == 0 else None


def start(argv, pages, settle_s, tool):
    """One start, tried again once when its pages did not get ready."""
    try:
        return start_once(argv, pages, settle_s, tool)
    except RuntimeError as e:
        print(f'{e}; once more', file=sys.stderr)
        return start_once(argv, pages, settle_s, tool)


def start_once(argv, pages, settle_s, tool):
    """Runs one start; returns (ready ms by page, PSS KiB, tree's own PSS KiB, the processes)."""
    home = tempfile.mkdtemp(prefix='bench-home-')
    env = procs.fresh_home(home)
    env['BENCH_START_US'] = str(time.time_ns() // 1000)
    proc = subprocess.Popen(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    ready = {}
    try:
        deadline = time.time() + 30
        while len(ready) < len(pages) and time.time() < deadline:
            r, _, _ = select.select([proc.stdout], [], [], 1)
            if not r:
                continue
            line = proc.stdout.readline()
            if not line:
                break
            parts = line.split()
            if len(parts) == 3 and parts[0] == 'ready':
                ready[parts[1]] = float(parts[2])
        if len(ready) < len(pages):
            raise RuntimeError(f'{argv[0]}: pages not ready: {ready}')
        time.sleep(settle_s)
        pss, names, pids = 0, [], procs.tree(proc.pid)
        own = tree_pss(tool, pids)
        for pid in pids:
            m = procs.memory_kib(pid)
            if m:
                pss += m[1]
                names.append(f'{procs.role(pid)} {m[1] / 1024:.0f}')
        return ready, pss, own, names
    finally:
        procs.stop(proc)
        shutil.rmtree(home, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('program')
    ap.add_argument('bare')
    ap.add_argument('ui')
    ap.add_argument('tree_memory')
    ap.add_argument('--rounds', type=int, default=7)
    ap.add_argument('--settle', type=float, default=3.0)
    a = ap.parse_args()

    bare = {'first': [], 'pss': [], 'own': []}
    prog = {'first': [], 'both': [], 'pss': [], 'own': []}
    for i in range(a.rounds):
        order = ['bare', 'program'] if i % 2 == 0 else ['program', 'bare']
        for which in order:
            if which == 'bare':
                ready, pss, own, names = start([a.bare, a.ui], ['main'], a.settle, a.tree_memory)
                bare['first'].append(ready['main'])
                bare['pss'].append(pss)
                bare['own'].append(own)
                bare_names = names
            else:
                ready, pss, own, names = start([a.program], ['main', 'toast'], a.settle, a.tree_memory)
                prog['first'].append(ready['main'])
                prog['both'].append(max(ready.values()))
                prog['pss'].append(pss)
                prog['own'].append(own)
                prog_names = names
        print(f'round {i + 1}: bare {bare["first"][-1]:.0f} ms, PSS {bare["pss"][-1] / 1024:.1f} MiB '
              f'(own {(bare["own"][-1] or 0) / 1024:.1f}); program {prog["first"][-1]:.0f}/{prog["both"][-1]:.0f} ms, '
              f'PSS {prog["pss"][-1] / 1024:.1f} MiB (own {(prog["own"][-1] or 0) / 1024:.1f})', flush=True)

    med = statistics.median
    print(f'processes (MiB PSS, last round): bare {len(bare_names)} ({", ".join(sorted(bare_names))}); '
          f'program {len(prog_names)} ({", ".join(sorted(prog_names))})')
    print(f'medians of {a.rounds} rounds:')
    rows = [
        ('first page ready', prog['first'], bare['first'], 1, 'ms', 1.00),
        ('both pages ready', prog['both'], bare['first'], 1, 'ms', 1.05),
        (f'PSS, {a.settle:g} s after', prog['pss'], bare['pss'], 1024, 'MiB', 1.05),
        (f'own PSS, {a.settle:g} s after', prog['own'], bare['own'], 1024, 'MiB', 1.05),
    ]
    for name, p, b, scale, unit, target in rows:
        if None in p or None in b:
            print(f'  {name:<24} not measured: tree-memory needs root')
            continue
        ratio = med([x / y for x, y in zip(p, b)])
        print(f'  {name:<24} program {med(p) / scale:8.1f} {unit:<3}  bare {med(b) / scale:8.1f} {unit:<3}  '
              f'ratio {ratio:.3f}x (target <= {target:.2f}x)')


if __name__ == '__main__':
    main()

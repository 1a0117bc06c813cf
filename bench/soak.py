#!/usr/bin/env python3
"""The soak: runs the program (with the soak UI, which keeps calling commands, emitting events,
showing and hiding the toast and storing and reading the secret) for the given minutes in a fresh
home, and prints once a minute the RSS and PSS of every process of its tree, their open file
descriptors and the IPC round trip the page measured; at the end, each figure's growth from the
second minute to the end. Needs a display and a session bus with a Secret Service.

The kernel's PSS also splits each library page with every other program on the machine that maps
it, so it moves with whatever else runs; with TREE_MEMORY (needs root) each process's own PSS is
printed too, its pages split only within the tree, which does not.

usage: soak.py PROGRAM [--minutes N] [--tree-memory TREE_MEMORY]"""
import argparse
import os
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import procs  # noqa: E402


def own_pss(tool, pids):
    """{pid: KiB} of the tree's own PSS, or {} without a tool or root."""
    if not tool:
        return {}
    run = subprocess.run([tool, *map(str, pids)], capture_output=True, text=True)
    if run.returncode != 0:
        return {}
    return {int(p): int(k) for p, k in (line.split() for line in run.stdout.splitlines()) if p != 'total'}


def sample(root, tool):
    """{name: (rss KiB, pss KiB, fds, own pss KiB or None)} for the tree; names numbered where a
    role repeats."""
    out, seen = {}, {}
    pids = sorted(procs.tree(root))
    own = own_pss(tool, pids)
    for pid in pids:
        m = procs.memory_kib(pid)
        fds = procs.fd_count(pid)
        if not m or fds is None:
            continue
        role = 'program' if pid == root else procs.role(pid)
        seen[role] = seen.get(role, 0) + 1
        name = role if seen[role] == 1 else f'{role}#{seen[role]}'
        out[name] = (m[0], m[1], fds, own.get(pid))
    return out


def growth(first, last):
    return (last - first) / first * 100 if first else 0.0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument('program')
    ap.add_argument('--minutes', type=int, default=10)
    ap.add_argument('--tree-memory')
    a = ap.parse_args()
    if a.minutes < 2:
        sys.exit('soak: at least 2 minutes (growth is counted from the second)')

    home = tempfile.mkdtemp(prefix='soak-home-')
    env = procs.fresh_home(home)
    log = open(os.path.join(home, 'stderr.txt'), 'w')
    proc = subprocess.Popen([a.program], env=env, stdout=subprocess.PIPE, stderr=log, text=True)
    rtt = {}
    pending = ''
    samples = []
    failed = None
    try:
        start = time.time()
        for minute in range(1, a.minutes + 1):
            until = start + 60 * minute
            while True:
                left = until - time.time()
                if left <= 0:
                    break
                r, _, _ = select.select([proc.stdout], [], [], left)
                if not r:
                    continue
                chunk = os.read(proc.stdout.fileno(), 65536).decode()
                if not chunk:
                    failed = 'the program ended'
                    break
                pending += chunk
                *lines, pending = pending.split('\n')
                for line in lines:
                    m = re.match(r'soak rtt (\d+) ([\d.]+) ([\d.]+)', line)
                    if m:
                        rtt[int(m.group(1))] = (float(m.group(2)), float(m.group(3)))
                    elif line.startswith('soak failed'):
                        failed = line
            if failed:
                break
            s = sample(proc.pid, a.tree_memory)
            samples.append(s)
            latest = rtt[max(rtt)] if rtt else (float('nan'), float('nan'))
            print(f'minute {minute:2d}  IPC round trip: device_name {latest[0]:7.1f} us, bare echo {latest[1]:7.1f} us, '
                  f'ratio {latest[0] / latest[1]:.3f}', flush=True)
            for name, (rss, pss, fds, own) in s.items():
                own_text = f'  own PSS {own / 1024:8.1f} MiB' if own is not None else ''
                print(f'    {name:<18} RSS {rss / 1024:8.1f} MiB  PSS {pss / 1024:8.1f} MiB{own_text}  fds {fds:4d}',
                      flush=True)
    finally:
        procs.stop(proc)
        log.close()
        if failed:
            with open(os.path.join(home, 'stderr.txt')) as f:
                sys.stderr.write(f.read()[-4000:])
        shutil.rmtree(home, ignore_errors=True)
    if failed:
        sys.exit(f'soak: {failed}')

    first, last = samples[1], samples[-1]
    minutes = len(samples)
    print(f'growth from minute 2 to minute {minutes}:')
    for name in first:
        if name not in last:
            print(f'    {name:<18} gone')
            continue
        r0, p0, f0, o0 = first[name]
        r1, p1, f1, o1 = last[name]
        own_text = f'  own PSS {growth(o0, o1):+6.2f} %' if o0 is not None and o1 is not None else ''
        print(f'    {name:<18} RSS {growth(r0, r1):+6.2f} %  PSS {growth(p0, p1):+6.2f} %{own_text}  fds {f1 - f0:+d}')
    for name in last:
        if name not in first:
            print(f'    {name:<18} new')
    # The page notes a minute's figure at its start: minute 1 is the second minute's.
    known = sorted(m for m in rtt if m >= 1)
    if known:
        c0, b0 = rtt[known[0]]
        c1, b1 = rtt[known[-1]]
        print(f'    IPC round trip     device_name {c0:.1f} -> {c1:.1f} us ({growth(c0, c1):+.1f} %), '
              f'bare echo {b0:.1f} -> {b1:.1f} us ({growth(b0, b1):+.1f} %), '
              f'ratio {c0 / b0:.3f} -> {c1 / b1:.3f} ({growth(c0 / b0, c1 / b1):+.1f} %)')


if __name__ == '__main__':
    main()

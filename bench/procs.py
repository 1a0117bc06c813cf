"""The process tree of a program as /proc shows it: memory (RSS and PSS from smaps_rollup),
open file descriptors, and a role for each process. Shared by the start-up and memory
benchmark and the soak."""
import os
import signal
import subprocess


def children_of():
    kids = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            with open(f'/proc/{name}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(')') + 2:].split()[1])
        kids.setdefault(ppid, []).append(int(name))
    return kids


def tree(root):
    """The root and every process below it."""
    kids = children_of()
    out, todo = [], [root]
    while todo:
        pid = todo.pop()
        out.append(pid)
        todo.extend(kids.get(pid, []))
    return out


def role(pid):
    try:
        with open(f'/proc/{pid}/comm') as f:
            return f.read().strip()
    except OSError:
        return '?'


def memory_kib(pid):
    """(RSS, PSS) in KiB, or None for a process that has gone."""
    rss = pss = None
    try:
        with open(f'/proc/{pid}/smaps_rollup') as f:
            for line in f:
                if line.startswith('Rss:'):
                    rss = int(line.split()[1])
                elif line.startswith('Pss:'):
                    pss = int(line.split()[1])
    except OSError:
        return None
    if rss is None or pss is None:
        return None
    return rss, pss


def fd_count(pid):
    try:
        return len(os.listdir(f'/proc/{pid}/fd'))
    except OSError:
        return None


def fresh_home(base):
    """A home with its own XDG folders, as a first start finds it."""
    env = dict(os.environ)
    for var, sub in (('XDG_CONFIG_HOME', '.config'), ('XDG_DATA_HOME', '.local/share'),
                     ('XDG_CACHE_HOME', '.cache'), ('XDG_RUNTIME_DIR', 'runtime')):
        path = os.path.join(base, sub)
        os.makedirs(path, mode=0o700, exist_ok=True)
        env[var] = path
    env['HOME'] = base
    return env


def stop(proc):
    """Ends the program as the desktop would, and for good if it does not go within 10 s."""
    proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()

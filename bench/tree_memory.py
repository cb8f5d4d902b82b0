#!/usr/bin/env python3
"""Runs a command and prints the peak resident memory of its whole process
tree (the command and every process it starts), sampled every 20 ms:

    python3 bench/tree_memory.py [--stdin FILE] [--stdout FILE] [--stderr FILE] -- COMMAND ARGS...

Prints "peak_pss_mb peak_rss_mb status". PSS (proportional set size, from
/proc/PID/smaps_rollup) counts a page shared by k processes as 1/k in each,
so the sum over the tree is what the tree holds; the sum of RSS counts
shared pages (the frames in shared memory, the libraries) once per process
and is shown beside it.
"""
import os
import subprocess
import sys
import time


def children(pid):
    kids = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % name) as f:
                stat = f.read()
        except OSError:
            continue
        rest = stat[stat.rfind(")") + 2:].split()
        if len(rest) > 1 and int(rest[1]) == pid:
            kids.append(int(name))
    return kids


def tree(pid):
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children(p))
    return out


def memory_kb(pid):
    pss = rss = 0
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    pss = int(line.split()[1])
                elif line.startswith("Rss:"):
                    rss = int(line.split()[1])
    except OSError:
        pass
    return pss, rss


def main():
    args = sys.argv[1:]
    stdin = stdout = stderr = None
    while args and args[0] != "--":
        if args[0] == "--stdin":
            stdin = open(args[1], "rb")
        elif args[0] == "--stdout":
            stdout = open(args[1], "wb")
        elif args[0] == "--stderr":
            stderr = open(args[1], "wb")
        else:
            sys.exit("tree_memory.py: unknown option " + args[0])
        args = args[2:]
    if not args or len(args) < 2:
        sys.exit(__doc__)
    proc = subprocess.Popen(args[1:], stdin=stdin, stdout=stdout, stderr=stderr)
    peak_pss = peak_rss = 0
    while proc.poll() is None:
        pss = rss = 0
        for p in tree(proc.pid):
            a, b = memory_kb(p)
            pss += a
            rss += b
        peak_pss = max(peak_pss, pss)
        peak_rss = max(peak_rss, rss)
        time.sleep(0.02)
    print("%.1f %.1f %d" % (peak_pss * 1024 / 1e6, peak_rss * 1024 / 1e6, proc.returncode))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Reads the duplicate groups one tool reported and prints them in one comparable form.

usage: groups.py TOOL OUTPUT [ROOT_FROM ROOT_TO]
       groups.py --compare A B     (two files written by the first form)

TOOL is varnolt (its --json report), jdupes or fdupes (blocks of paths separated by blank
lines) or rdfind (its results.txt). The tools differ in what they call one group, so each
group is reduced to the set of distinct files (device, inode) it names, and groups naming
fewer than two distinct files are left out:
  - hard links: varnolt keeps the first link met, jdupes/fdupes/rdfind drop or keep links
    by their own rules; one inode is one file for all of them here;
  - empty files: jdupes and rdfind ignore them, varnolt runs with --min-bytes 1.
Paths under ROOT_FROM are read under ROOT_TO (the cold runs report paths on a mount that
is gone when the outputs are compared). Prints one line per group: sorted "dev:ino" keys.
With --compare, prints the counts and the first differences and exits 1 when they differ.
"""
import json
import os
import sys


def blocks(path):
    group = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            line = line.rstrip("\n")
            if line:
                group.append(line)
            elif group:
                yield group
                group = []
    if group:
        yield group


def rdfind_groups(path):
    group = []
    with open(path, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            parts = line.rstrip("\n").split(" ", 7)
            if parts[0] == "DUPTYPE_FIRST_OCCURRENCE" and group:
                yield group
                group = []
            group.append(parts[7])
    if group:
        yield group


def varnolt_groups(path):
    with open(path, encoding="utf-8") as f:
        report = json.load(f)
    for g in report["groups"]:
        yield [c["path"] for c in g["copies"]]


def main():
    if sys.argv[1] == "--compare":
        a = set(open(sys.argv[2]).read().splitlines())
        b = set(open(sys.argv[3]).read().splitlines())
        print("groups: %d vs %d, only in the first: %d, only in the second: %d" %
              (len(a), len(b), len(a - b), len(b - a)))
        for g in sorted(a - b)[:5]:
            print("  only in the first:", g)
        for g in sorted(b - a)[:5]:
            print("  only in the second:", g)
        sys.exit(0 if a == b else 1)
    tool, output = sys.argv[1], sys.argv[2]
    root_from, root_to = (sys.argv[3], sys.argv[4]) if len(sys.argv) > 4 else (None, None)
    reader = {"varnolt": varnolt_groups, "rdfind": rdfind_groups}.get(tool, blocks)
    out = set()
    for group in reader(output):
        keys = set()
        for p in group:
            if root_from and p.startswith(root_from):
                p = root_to + p[len(root_from):]
            st = os.lstat(p)
            keys.add("%d:%d" % (st.st_dev, st.st_ino))
        if len(keys) >= 2:
            out.add(" ".join(sorted(keys)))
    for line in sorted(out):
        print(line)


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Builds a deterministic tree for the duplicate-finder benchmark.

usage: make_tree.py DEST ENTRIES GROUPS

ENTRIES files and folders in total (about 1 folder per 20 files), of which GROUPS duplicate
groups of 2 to 4 identical copies scattered over the tree, plus near-duplicates that must
NOT be reported: pairs whose copies differ in one byte in the middle (same first and last
64 KiB, so only the full hash or the byte check tells them apart) and pairs that differ in
their last byte; plus hard links, both to duplicated files (a hard link is one file, never
an extra copy) and to unique files. Everything else is unique content; many unique files
share a size, so size grouping alone finds far more candidates than real duplicates.
Sizes: mostly 100 B to 16 KiB, some 16 KiB to 512 KiB, a few 1 to 4 MiB. Same arguments,
same tree (byte for byte). Prints the expected groups and copies (hard links counted once).
"""
import math
import os
import random
import sys


def size_of(rng):
    r = rng.random()
    if r < 0.9845:
        lo, hi = 100, 16 << 10
    elif r < 0.9995:
        lo, hi = 16 << 10, 512 << 10
    else:
        lo, hi = 1 << 20, 4 << 20
    return int(math.exp(rng.uniform(math.log(lo), math.log(hi))))


def main():
    dest, entries, groups = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    rng = random.Random(20261213)
    os.makedirs(dest, exist_ok=True)
    n_folders = max(1, entries // 21)
    n_files = entries - n_folders
    folders = [dest]
    for i in range(n_folders - 1):
        parent = folders[rng.randrange(len(folders))] if len(folders) > 8 else dest
        if parent.count(os.sep) - dest.count(os.sep) >= 6:
            parent = dest
        path = os.path.join(parent, "d%05d" % i)
        os.mkdir(path)
        folders.append(path)

    counter = [0]

    def place(data, ext="dat"):
        counter[0] += 1
        path = os.path.join(folders[rng.randrange(len(folders))], "f%07d.%s" % (counter[0], ext))
        with open(path, "wb") as f:
            f.write(data)
        return path

    made = 0
    total_bytes = 0
    dup_paths = []
    copies = 0
    for _ in range(groups):
        data = rng.randbytes(size_of(rng))
        k = rng.choice((2, 2, 2, 3, 3, 4))
        for _ in range(k):
            dup_paths.append(place(data))
        made += k
        copies += k
        total_bytes += k * len(data)
    near = max(1, groups // 12)
    for i in range(near):
        # Large enough that the middle byte lies outside the first and last 64 KiB.
        size = rng.randrange(200 << 10, 2 << 20) if i % 2 == 0 else size_of(rng)
        data = bytearray(rng.randbytes(size))
        place(bytes(data))
        at = size // 2 if i % 2 == 0 else size - 1
        data[at] ^= 0x5A
        place(bytes(data))
        made += 2
        total_bytes += 2 * size
    links = max(1, groups // 20)
    for i in range(links):
        target = dup_paths[rng.randrange(len(dup_paths))] if i % 2 == 0 else None
        if target is None:
            target = place(rng.randbytes(size_of(rng)), "uniq")
            made += 1
        counter[0] += 1
        link = os.path.join(folders[rng.randrange(len(folders))], "l%07d.dat" % counter[0])
        os.link(target, link)
        made += 1
    while made < n_files:
        data = rng.randbytes(size_of(rng))
        place(data, "uniq")
        made += 1
        total_bytes += len(data)
    print("tree %s: %d folders, %d files, %.2f GiB, expected %d groups with %d copies" %
          (dest, n_folders, made, total_bytes / (1 << 30), groups, copies))


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Builds a deterministic test tree for the scan benchmark.

usage: make_tree.py DEST ENTRIES [--wide N]

The tree mixes deep chains and wide folders, realistic names and extensions, mostly small
files, a few sparse large files (no disk blocks), hard links and symbolic links (to files,
to folders and dangling). The same arguments always give the same tree. With --wide N a
folder DEST/wide holding N empty files is added (for the child-listing benchmark); its
entries are not part of ENTRIES.
"""
import os
import random
import sys

WORDS = ("alpha beta report invoice photo holiday draft final backup cache build src lib "
         "node module target release debug assets images music video notes project data "
         "config logs temp archive export import user shared public private docs readme "
         "index main test spec vendor package bundle chunk frame thumb").split()
EXTS = ("txt md pdf jpg png mp3 mp4 json js ts py rs c h cpp zip gz tar log csv html css "
        "docx xlsx iso bin dat").split()


def name(rng, ext=True):
    n = "-".join(rng.choice(WORDS) for _ in range(rng.randint(1, 3)))
    if rng.random() < 0.3:
        n += "_%d" % rng.randint(0, 9999)
    if ext:
        n += "." + rng.choice(EXTS)
    return n


def main():
    args = sys.argv[1:]
    wide = 0
    if "--wide" in args:
        i = args.index("--wide")
        wide = int(args[i + 1])
        del args[i:i + 2]
    dest, total = args[0], int(args[1])
    rng = random.Random(20261213)
    os.makedirs(dest, exist_ok=True)
    made = 0
    files_made = []
    queue = [dest]
    while made < total and queue:
        # Mostly depth-first (deep chains) with some breadth (wide folders).
        d = queue.pop() if rng.random() < 0.7 else queue.pop(0)
        n_files = rng.choice((0, 2, 5, 10, 20, 40, 120)) if rng.random() > 0.01 else 3000
        n_dirs = rng.choice((0, 1, 1, 2, 3, 4, 8))
        used = set()
        for _ in range(n_dirs):
            if made >= total:
                break
            nm = name(rng, ext=False)
            if nm in used:
                continue
            used.add(nm)
            p = os.path.join(d, nm)
            os.mkdir(p)
            queue.append(p)
            made += 1
        for _ in range(n_files):
            if made >= total:
                break
            nm = name(rng)
            if nm in used:
                continue
            used.add(nm)
            p = os.path.join(d, nm)
            r = rng.random()
            if r < 0.004 and files_made:  # hard link to an earlier file
                os.link(rng.choice(files_made), p)
            elif r < 0.008:
                target = rng.choice(("..", "missing-target", files_made[-1] if files_made else ".."))
                os.symlink(target, p)
            else:
                fd = os.open(p, os.O_WRONLY | os.O_CREAT, 0o644)
                if r > 0.9995:
                    os.ftruncate(fd, rng.randint(1, 8) << 30)  # sparse large file
                else:
                    os.write(fd, b"x" * rng.choice((0, 1, 10, 100, 1000, 5000)))
                os.close(fd)
                if len(files_made) < 10000:
                    files_made.append(p)
            made += 1
        if not queue and made < total:
            queue.append(d)
    if wide:
        w = os.path.join(dest, "wide")
        os.makedirs(w, exist_ok=True)
        for i in range(wide):
            os.close(os.open(os.path.join(w, "item-%06d.dat" % i), os.O_WRONLY | os.O_CREAT, 0o644))
    print(made)


if __name__ == "__main__":
    main()

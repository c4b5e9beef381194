#!/usr/bin/env python3
"""Full-hash rate of `varnolt duplicates` per CPU second, against `openssl speed -evp sha256`
(1 MiB blocks) and against the floor of this machine (bare_hash: pread through a 1 MiB buffer
plus EVP SHA-256 and nothing else), in interleaved rounds so all three see the same load.

usage: hash_rate.py VARNOLT BARE_HASH HASH_DIR EMPTY_DIR [ROUNDS]

HASH_DIR holds two equal-sized files that differ only in their middle byte: the search reads
both fully once for the full hash and stops there. varnolt's CPU time (user + system, from
the kernel's child accounting, microseconds) minus that of a search of EMPTY_DIR (start-up)
is divided into the bytes it reports hashed. Prints medians and the ratios.
"""
import os
import re
import resource
import statistics
import subprocess
import sys


def child_cpu(args):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), out


def openssl_rate(elapsed=False):
    args = ["openssl", "speed"] + (["-elapsed"] if elapsed else []) + ["-evp", "sha256", "-bytes", "1048576",
                                                                      "-seconds", "2"]
    out = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, check=True, text=True).stdout
    for line in out.splitlines():
        if line.startswith("sha256"):
            return float(line.split()[-1].rstrip("k")) * 1000 / 1048576  # MiB/s
    raise SystemExit("no sha256 line from openssl speed")


def main():
    varnolt, bare, hash_dir, empty_dir = sys.argv[1:5]
    rounds = int(sys.argv[5]) if len(sys.argv) > 5 else 3
    ours, ours_wall, ossl, ossl_wall, floor = [], [], [], [], []
    for _ in range(rounds):
        base, _ = child_cpu([varnolt, "duplicates", empty_dir])
        used, out = child_cpu([varnolt, "duplicates", hash_dir])
        last = out.strip().splitlines()[-1]
        hashed = int(re.search(r"(\d+) bytes hashed", last).group(1))
        search_ms = int(re.search(r"search (\d+) ms", last).group(1))
        ours.append(hashed / 1048576 / (used - base))
        ours_wall.append(hashed / 1048576 / (search_ms / 1000))
        ossl.append(openssl_rate())
        ossl_wall.append(openssl_rate(elapsed=True))
        files = sorted(os.path.join(hash_dir, f) for f in os.listdir(hash_dir))
        line = subprocess.run([bare] + files, stdout=subprocess.PIPE, check=True, text=True).stdout
        floor.append(float(re.search(r"([\d.]+) MiB per CPU second", line).group(1)))
    o, w, s, sw, f = (statistics.median(x) for x in (ours, ours_wall, ossl, ossl_wall, floor))
    print(f"full hashing, medians of {rounds} interleaved rounds ({hashed / 1048576:.0f} MiB from the page cache):")
    print(f"  per CPU second: varnolt {o:.0f} MiB/s, openssl speed -evp sha256 {s:.0f} MiB/s, "
          f"ratio {o / s:.2f} (target >= 0.80)")
    print(f"  floor (pread 1 MiB + SHA-256, bare_hash): {f:.0f} MiB/s = {f / s:.2f} of openssl speed; "
          f"varnolt / floor {o / f:.2f}")
    print(f"  per wall second: varnolt {w:.0f} MiB/s, openssl speed -elapsed {sw:.0f} MiB/s, ratio {w / sw:.2f}")


if __name__ == "__main__":
    main()

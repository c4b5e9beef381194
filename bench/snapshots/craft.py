#!/usr/bin/env python3
"""Writes hand-made scan snapshot files: valid header, correct checksum, record counts that
agree with their streams, and contents no scan could have produced. Used by
bench/snapshots/hostile to measure what loading each one costs.

Usage: craft.py <kind> <scan id> <output file>
Kinds:
  deep-long-names  257 folders in one chain, every name 65 535 bytes (a few hundred bytes
                   compressed; its tree has 256 levels of paths up to 16 MiB each)
  huge-message     one recorded error whose message is 1 000 000 000 bytes
  many-errors      10 000 000 recorded errors of three bytes each
  many-entries     one folder holding 20 000 000 files of one byte each
  long-names       1 000 files, every name 60 000 bytes
  noise-names      1 000 files, every name 766 bytes that do not compress (past the name
                   bound, within the expansion bound: refused while the records are read)
"""
import os
import struct
import subprocess
import sys

MAGIC = b"VRNSNAP\x1a"
FORMAT = 1
STREAMS = 13
(META, FOLDER_PARENT, FOLDER_FLAGS, FOLDER_MODIFIED, FOLDER_CREATED, NAME_LENGTH, NAME_BYTES,
 FILE_PARENT, FILE_SIZE, FILE_DISK, FILE_FLAGS, FILE_MODIFIED, FILE_CREATED) = range(STREAMS)


def varint(v):
    out = bytearray()
    while v >= 0x80:
        out.append((v & 0x7F) | 0x80)
        v >>= 7
    out.append(v)
    return bytes(out)


def text(t):
    return varint(len(t)) + t


def fnv1a64(data, h=0xCBF29CE484222325):
    # FNV-1a over large runs: Python is slow per byte, so the frame (small) is all we hash.
    for b in data:
        h ^= b
        h = (h * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h


class Payload:
    """The payload streams, written as chunks so that huge runs are generated, not held."""

    def __init__(self):
        self.streams = [[] for _ in range(STREAMS)]  # lists of (bytes, repeat)

    def add(self, stream, data, repeat=1):
        self.streams[stream].append((data, repeat))

    def length(self, stream):
        return sum(len(d) * r for d, r in self.streams[stream])

    def write_to(self, sink):
        for s in range(STREAMS):
            sink.write(varint(self.length(s)))
            for data, repeat in self.streams[s]:
                chunk = data * max(1, (1 << 20) // max(1, len(data)))
                full, rest = divmod(repeat * len(data), len(chunk))
                for _ in range(full):
                    sink.write(chunk)
                sink.write(chunk[:rest])

    def size(self):
        return sum(len(varint(self.length(s))) + self.length(s) for s in range(STREAMS))


def meta(scan_id, errors=(), n_errors=None, folders=1, files=0):
    m = bytearray()
    m += text(scan_id.encode()) + text(b"/r") + text(b"r")
    m += bytes([1, 0])  # posix style, complete
    m += varint(2 * 1700000000000)  # started at (zig-zag)
    m += b"\x00\x00" + varint(0) + b"\x00"  # no finish, no duration, no pruned nodes, not truncated
    m += varint(len(errors) if n_errors is None else n_errors)
    for path, kind, message in errors:
        m += text(path) + bytes([kind]) + text(message)
    return bytes(m), varint(folders) + varint(files)


def build(kind, scan_id):
    p = Payload()
    if kind == "deep-long-names":
        n = 257
        head, tail = meta(scan_id, folders=n)
        p.add(META, head + tail)
        p.add(FOLDER_PARENT, b"\x01", n - 1)
        p.add(FOLDER_FLAGS, b"\x00", n)
        p.add(FOLDER_MODIFIED, b"\x00", n)
        p.add(FOLDER_CREATED, b"\x00", n)
        p.add(NAME_LENGTH, varint(65535), n - 1)
        p.add(NAME_BYTES, b"a", 65535 * (n - 1))
    elif kind == "huge-message":
        head, tail = meta(scan_id, n_errors=1)
        p.add(META, head + text(b"/r/x") + b"\x03" + varint(1_000_000_000))  # path, kind io, length
        p.add(META, b"x", 1_000_000_000)
        p.add(META, tail)
        p.add(FOLDER_FLAGS, b"\x00")
        p.add(FOLDER_MODIFIED, b"\x00")
        p.add(FOLDER_CREATED, b"\x00")
    elif kind == "many-errors":
        count = 10_000_000
        head, tail = meta(scan_id, n_errors=count)
        p.add(META, head)
        p.add(META, b"\x00\x03\x00", count)  # empty path, kind io, empty message
        p.add(META, tail)
        p.add(FOLDER_FLAGS, b"\x00")
        p.add(FOLDER_MODIFIED, b"\x00")
        p.add(FOLDER_CREATED, b"\x00")
    elif kind in ("many-entries", "long-names", "noise-names"):
        files, name_len = {"many-entries": (20_000_000, 1), "long-names": (1000, 60000),
                           "noise-names": (1000, 766)}[kind]
        head, tail = meta(scan_id, folders=1, files=files)
        p.add(META, head + tail)
        p.add(FOLDER_FLAGS, b"\x00")
        p.add(FOLDER_MODIFIED, b"\x00")
        p.add(FOLDER_CREATED, b"\x00")
        p.add(NAME_LENGTH, varint(name_len), files)
        if kind == "many-entries":
            p.add(NAME_BYTES, b"f", files)  # every file named "f": the decoder does not mind
        elif kind == "noise-names":
            noise = bytes(b for b in os.urandom(name_len * files * 2) if b not in (0, 0x2F))
            p.add(NAME_BYTES, noise[:name_len * files])
        else:
            p.add(NAME_BYTES, b"n", name_len * files)
        p.add(FILE_PARENT, b"\x00", files)
        p.add(FILE_SIZE, b"\x01", files)
        p.add(FILE_FLAGS, b"\x00", files)
        p.add(FILE_MODIFIED, b"\x00", files)
        p.add(FILE_CREATED, b"\x00", files)
    else:
        sys.exit("unknown kind " + kind)
    return p


def main():
    kind, scan_id, out = sys.argv[1], sys.argv[2], sys.argv[3]
    p = build(kind, scan_id)
    size = p.size()
    z = subprocess.Popen(["zstd", "-q", "-3", "--long=27", "-c", "--stream-size=%d" % size, "-"],
                         stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    import threading
    frame = []
    reader = threading.Thread(target=lambda: frame.append(z.stdout.read()))
    reader.start()
    p.write_to(z.stdin)
    z.stdin.close()
    reader.join()
    z.wait()
    frame = frame[0]
    header = MAGIC + struct.pack("<IIQQ", FORMAT, 0, size, len(frame))
    with open(out, "wb") as f:
        f.write(header + struct.pack("<Q", fnv1a64(frame, fnv1a64(header))) + frame)
    print("%s: %d bytes on disk, payload %d bytes" % (kind, 40 + len(frame), size))


if __name__ == "__main__":
    main()

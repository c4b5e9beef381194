#!/usr/bin/env bash
# varnolt.exe under Wine and the Linux build's varnolt scan the same tree and search it for
# duplicates: totals, the largest folders and the duplicate groups (relative paths, sizes,
# digests, the suggested original) must be the same.
# Arguments: <source folder> <varnolt.exe> <Linux varnolt> <Wine runner command...>
set -euo pipefail
exe=$2 linux_bin=$3
shift 3
runner=("$@")
[ -x "$linux_bin" ] || { echo "FAIL: the Linux build's binary $linux_bin is missing (build it first)" >&2; exit 1; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
tree=$work/tree

# Nested folders, an empty folder, an empty file, names with spaces and non-ASCII letters,
# a group of three copies, a group of four, and files of one size with different contents.
mkdir -p "$tree/docs/old/deeper" "$tree/media/Été 日本" "$tree/empty" "$tree/code/src"
head -c 70000 /dev/urandom >"$tree/media/Été 日本/clip one.bin"
cp "$tree/media/Été 日本/clip one.bin" "$tree/docs/clip copy.bin"
cp "$tree/media/Été 日本/clip one.bin" "$tree/docs/old/deeper/clip.bin"
head -c 4097 /dev/urandom >"$tree/code/src/a.dat"
cp "$tree/code/src/a.dat" "$tree/code/a-copy.dat"
# Names a Linux disk holds but no Windows path can spell: the duplicate search must still
# open them (the scan lists them), so the pair becomes a group of four.
cp "$tree/code/src/a.dat" "$tree/code/odd*name?.dat"
cp "$tree/code/src/a.dat" "$tree/code/<pipe|\"quote\">.dat"
head -c 4097 /dev/urandom >"$tree/code/src/b.dat"
head -c 4097 /dev/urandom >"$tree/code/src/c.dat"
printf 'hello\n' >"$tree/docs/readme.txt"
: >"$tree/docs/empty.txt"
for i in $(seq 1 40); do printf 'line %d\n' "$i" >"$tree/docs/old/n$i.txt"; done
# Fixed times: the suggested original is chosen by age.
touch -d '2020-01-01 00:00:00' "$tree/docs/old/deeper/clip.bin" "$tree/code/src/a.dat"

win_tree=$("${runner[@]}" winepath -w "$tree" 2>/dev/null | tr -d '\r')
[ -n "$win_tree" ] || { echo "FAIL: winepath gave no Windows path for $tree" >&2; exit 1; }

"$linux_bin" scan "$tree" --json --top 20 >"$work/scan.linux.json"
"${runner[@]}" "$exe" scan "$win_tree" --json --top 20 | tr -d '\r' >"$work/scan.win.json"
"$linux_bin" duplicates "$tree" --json --min-bytes 1 >"$work/dups.linux.json"
"${runner[@]}" "$exe" duplicates "$win_tree" --json --min-bytes 1 | tr -d '\r' >"$work/dups.win.json"

# Drive-relative and device forms are refused as written, never joined to the current folder.
for arg in 'C:foo' '\windows' '\\?\C:\windows' '\\.\pipe\x' '\\windows'; do
  if out=$("${runner[@]}" "$exe" scan "$arg" 2>&1 | tr -d '\r'); then
    echo "FAIL: varnolt.exe scan '$arg' succeeded" >&2; exit 1
  fi
  case "$out" in *"Not an absolute filesystem path: $arg"*) ;;
    *) echo "FAIL: varnolt.exe scan '$arg' answered: $out" >&2; exit 1;; esac
done

python3 - "$work" "$tree" "$win_tree" <<'PY'
import json, sys
work, linux_root, win_root = sys.argv[1:4]

def rel(path, root, sep):
    assert path == root or path.startswith(root + sep), (path, root)
    return path[len(root):].lstrip(sep).replace(sep, "/")

def scan(name, root, sep):
    r = json.load(open(f"{work}/scan.{name}.json", encoding="utf-8"))
    top = sorted((rel(t["path"], root, sep), t["sizeBytes"], t["fileCount"], t["folderCount"]) for t in r["top"])
    return {"status": r["status"], "totalBytes": r["totalBytes"], "fileCount": r["fileCount"],
            "folderCount": r["folderCount"], "errors": len(r["errors"]), "truncated": r["truncated"], "top": top}

def dups(name, root, sep):
    r = json.load(open(f"{work}/dups.{name}.json", encoding="utf-8"))
    groups = sorted((g["sizeBytes"], g["hash"], g["reclaimableBytes"],
                     sorted(rel(c["path"], root, sep) for c in g["copies"]),
                     [rel(c["path"], root, sep) for c in g["copies"] if c["isSuggestedOriginal"]])
                    for g in r["groups"])
    keys = ("status", "totalGroups", "totalCopies", "totalReclaimableBytes", "candidateGroups", "filesHashed")
    return {"groups": groups, **{k: r[k] for k in keys}, "errors": len(r["errors"])}

failures = 0
for what, fn in (("scan", scan), ("duplicates", dups)):
    lin, win = fn("linux", linux_root, "/"), fn("win", win_root, "\\")
    for key in lin:
        if lin[key] != win[key]:
            print(f"FAIL: {what} {key}: Linux {lin[key]!r} but Windows {win[key]!r}", file=sys.stderr)
            failures += 1
# The fixture itself must show what is compared: four and three copies, 51 files, 8 folders.
lin_scan, lin_dups = scan("linux", linux_root, "/"), dups("linux", linux_root, "/")
if (lin_scan["fileCount"], lin_scan["folderCount"]) != (51, 8) or [len(g[3]) for g in lin_dups["groups"]] != [4, 3]:
    print(f"FAIL: unexpected fixture totals {lin_scan['fileCount']} files, {lin_scan['folderCount']} folders, "
          f"groups {lin_dups['groups']}", file=sys.stderr)
    failures += 1
sys.exit(1 if failures else 0)
PY

#!/usr/bin/env python3
"""Cancel latency of a running duplicate search, through the real bridge.

usage: cancel_latency.py VARNOLT_BIN FOLDER [ROUNDS]

Starts `varnolt --headless --port 0` (private data folders), scans FOLDER, starts
find_duplicates, waits DELAY ms so the search is inside a big read, sends duplicates_cancel
and polls duplicates_get until the status leaves "running". Prints, per round, the time
from the cancel's answer to the first poll that sees "cancelled" (an upper bound of the
latency: it includes one poll round trip). FOLDER should hold big identical files (the
benchmark uses two 512 MiB files that differ only in their middle byte).
"""
import json
import os
import subprocess
import sys
import tempfile
import time
import urllib.request


def main():
    binary, folder = sys.argv[1], sys.argv[2]
    rounds = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    token = "benchtoken"
    home = tempfile.mkdtemp(prefix="varnolt-cancel-")
    env = dict(os.environ, VARNOLT_TOKEN=token, XDG_DATA_HOME=home + "/data", XDG_STATE_HOME=home + "/state")
    proc = subprocess.Popen([binary, "--headless", "--port", "0"], stdout=subprocess.PIPE, env=env, text=True)
    try:
        line = proc.stdout.readline()
        base = line.split("http://", 1)[1].split("/", 1)[0]

        def call(name, body):
            req = urllib.request.Request("http://%s/api/invoke/%s" % (base, name), data=json.dumps(body).encode(),
                                         headers={"Authorization": "Bearer " + token,
                                                  "Content-Type": "application/json"})
            try:
                with urllib.request.urlopen(req) as r:
                    return json.loads(r.read())
            except urllib.error.HTTPError as e:
                raise SystemExit("%s failed: %s" % (name, e.read().decode()))

        scan_id = call("scan_start", {"options": {"rootPath": folder}})
        while call("scan_get", {"scanId": scan_id}) is None:
            time.sleep(0.05)
        worst = 0.0
        for i in range(rounds):
            delay = 0.15 + 0.1 * i
            report_id = call("find_duplicates", {"options": {"scanId": scan_id, "minBytes": 1}})
            time.sleep(delay)
            call("duplicates_cancel", {"reportId": report_id})
            t0 = time.monotonic()
            while True:
                r = call("duplicates_get", {"reportId": report_id})
                if r["status"] != "running":
                    break
            ms = (time.monotonic() - t0) * 1000
            worst = max(worst, ms)
            print("  cancel after %3d ms: status %s after %.1f ms (hashed %d bytes)" %
                  (delay * 1000, r["status"], ms, r["hashedBytes"]))
        print("cancel latency: worst %.1f ms over %d rounds (target <= 200 ms)" % (worst, rounds))
    finally:
        proc.terminate()
        proc.wait(timeout=10)


if __name__ == "__main__":
    main()

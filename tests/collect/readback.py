#!/usr/bin/env python3
"""--list's CSV and JSON read back by Python's csv and json modules.

Usage: readback.py STORMQUILL
"""
import csv
import io
import json
import os
import subprocess
import sys
import tempfile

KEYS = ["board", "sysop", "number1", "speed1", "number2", "speed2", "number3", "speed3",
        "info1", "info2", "info3", "online"]


def text(raw):
    # The PC's characters as the program shows them: 1 is the smiley, the rest as
    # Python's code page 437 has them.
    return "".join("\u263a" if b == 1 else bytes([b]).decode("cp437") for b in raw)


def main():
    binary = sys.argv[1]
    listings = {
        "Comma.SMQ": [b"Comma, \"Quoted\" BBS", b"Ann; Sysop", b"555-0101010", b"28k8",
                      b"555-0202020", b"14k4", b"", b"", b"Caf\x82 \xb0\xb1\xb2 \xdb\xe1",
                      b"line, \"two\"", b"\x01 \xff end", b"MO-FR 22:00/06:00"],
        "apple.smq": [b"apple"] + [b""] * 11,
        "Lf.SMQ": [b"LF ended", b"Sysop"] + [b""] * 10,
    }
    failures = []
    with tempfile.TemporaryDirectory() as d:
        for name, lines in listings.items():
            end = b"\n" if name == "Lf.SMQ" else b"\r\n"
            with open(os.path.join(d, name), "wb") as f:
                f.write(b"".join(line + end for line in lines))
        want = sorted(([text(line) for line in lines], os.path.join(d, name))
                      for name, lines in listings.items())
        want.sort(key=lambda e: e[0][0].upper())

        out = subprocess.run([binary, "--list", "--format=csv", d], capture_output=True,
                             check=True).stdout
        rows = list(csv.reader(io.StringIO(out.decode("utf-8"), newline="")))
        if rows[0] != KEYS + ["file"]:
            failures.append(f"csv header: {rows[0]}")
        got = [(row[:12], row[12]) for row in rows[1:]]
        if got != want:
            failures.append(f"csv rows:\n  got  {got}\n  want {want}")

        out = subprocess.run([binary, "--list", "--format=json", d], capture_output=True,
                             check=True).stdout
        entries = json.loads(out.decode("utf-8"))
        got = []
        for e in entries:
            fields = [e["board"], e["sysop"]]
            for line in e["lines"]:
                fields += [line["number"], line["speed"]]
            fields += e["info"] + [e["online"]]
            got.append((fields, e["file"]))
            if sorted(e) != ["board", "file", "info", "lines", "online", "sysop"]:
                failures.append(f"json members: {sorted(e)}")
        if got != want:
            failures.append(f"json entries:\n  got  {got}\n  want {want}")
    for f in failures:
        print(f, file=sys.stderr)
    print("csv and json read back" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""--list holds a small record a listing: four times the listings run in the address
space a fourth of them needed and a little more; in too little it says so and still
lists what it read.

Usage: bounded_memory.py STORMQUILL
Exits 77 (skipped) for a binary built with AddressSanitizer, whose shadow memory no
address-space limit allows.
"""
import csv
import fcntl
import io
import os
import resource
import subprocess
import sys
import tempfile
import termios
import time

SKIP = 77
FEW, MANY = 1000, 4000
SLACK = 2 << 20  # room for 3000 more records of well under 200 bytes, and their growth


def generate(d, count):
    os.makedirs(d)
    for i in range(count):
        lines = [f"Board {i:05d}".encode(), f"Sysop {i}".encode(), b"555-0101010", b"28k8",
                 b"", b"", b"", b"", b"Files and doors", b"", b"", b"24h"]
        with open(os.path.join(d, f"B{i:05d}.SMQ"), "wb") as f:
            f.write(b"".join(line + b"\r\n" for line in lines))


def env():
    return {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LC_ALL": "C.UTF-8"}


def peak_while_blocked(binary, d):
    """The address space a run used once it has read and sorted everything: taken while
    it waits for us to read a full pipe, its second pass under way."""
    p = subprocess.Popen([binary, "--list", d], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, env=env())
    pipe_size = fcntl.fcntl(p.stdout, 1032)  # F_GETPIPE_SZ
    deadline = time.monotonic() + 20
    peak = None
    while time.monotonic() < deadline:
        waiting = fcntl.ioctl(p.stdout, termios.FIONREAD, b"\0\0\0\0")
        if int.from_bytes(waiting, sys.byteorder) >= pipe_size:
            with open(f"/proc/{p.pid}/status") as f:
                for line in f:
                    if line.startswith("VmPeak:"):
                        peak = int(line.split()[1]) * 1024
            break
        time.sleep(0.005)
    p.stdout.read()
    p.wait()
    return peak


def limited(limit):
    def apply():
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


def main():
    binary = sys.argv[1]
    with open(binary, "rb") as f:
        if b"__asan_init" in f.read():
            print("skipped: built with AddressSanitizer")
            return SKIP
    failures = []
    with tempfile.TemporaryDirectory() as root:
        few, many = os.path.join(root, "few"), os.path.join(root, "many")
        generate(few, FEW)
        generate(many, MANY)
        need = peak_while_blocked(binary, few)
        if need is None:
            print("FAILED: the run over few listings never filled the pipe")
            return 1

        run = subprocess.run([binary, "--list", "--format=csv", many], capture_output=True,
                             env=env(), preexec_fn=limited(need + SLACK))
        rows = list(csv.reader(io.StringIO(run.stdout.decode("utf-8"), newline="")))
        counts = f"stormquill: {MANY} files read, {MANY} boards listed, 0 duplicates left out, " \
            "0 faults\n"
        if run.returncode != 0 or len(rows) != MANY + 1 or run.stderr.decode() != counts:
            failures.append(f"{MANY} listings in {(need + SLACK) >> 10} KB: exit "
                            f"{run.returncode}, {len(rows) - 1} rows, {run.stderr[-300:]!r}")

        # Too little for them all: what was read is listed, and the run says why not more.
        run = subprocess.run([binary, "--list", "--format=csv", many], capture_output=True,
                             env=env(), preexec_fn=limited(need))
        err = run.stderr.decode()
        rows = list(csv.reader(io.StringIO(run.stdout.decode("utf-8"), newline="")))
        whole = all(len(r) == 16 for r in rows)
        if (run.returncode != 1 or "stormquill: out of memory after " not in err or
                not err.endswith(" faults\n") or not whole or len(rows) < 2):
            failures.append(f"{MANY} listings in {need >> 10} KB: exit {run.returncode}, "
                            f"{len(rows) - 1} rows, whole rows {whole}, {err[-300:]!r}")
    for f in failures:
        print(f, file=sys.stderr)
    print("memory bounded" if not failures else "FAILED")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/python3
"""quarlo-serial-csv on the virtual counter's pseudo-terminal, as a user runs
it: a few results of a 1 MHz input logged to a CSV file, then quarlo-stats on
that file; a run without a limit ended with Ctrl-C keeps every row it wrote."""
import csv
import os
import signal
import subprocess
import sys
import tempfile
import time

from waiting import wait_for

HEADER = ["time_s", "input", "value", "unit", "text", "mode", "clock", "clock_hz", "true_hz"]
ROWS = 3


def rows_of(path):
    with open(path, newline="") as log:
        return list(csv.reader(log, strict=True))


def check_rows(path, started, ended, count):
    rows = rows_of(path)
    if rows[0] != HEADER:
        raise SystemExit(f"header {rows[0]}")
    if len(rows) != count + 1:
        raise SystemExit(f"{len(rows) - 1} rows, not {count}: {rows}")
    for time_s, input_name, value, unit, text, *unknown in rows[1:]:
        if input_name != "F1" or unit not in ("MHz", "kHz") or any(unknown):
            raise SystemExit(f"row {rows}")
        if abs(float(value) - 1e6) > 1.0 or not text.endswith(" " + unit):
            raise SystemExit(f"value {value} {unit} from {text!r}")
        if not started <= float(time_s) <= ended:
            raise SystemExit(f"time stamp {time_s} outside the run, {started} to {ended}")


def check_stats(stats, path):
    run = subprocess.run([stats, path], capture_output=True, text=True, timeout=60)
    if run.returncode != 0:
        raise SystemExit(f"quarlo-stats ended with {run.returncode}: {run.stderr}")
    if "F1 frequency (Hz)" not in run.stdout or f"readings                   {ROWS}\n" not in run.stdout:
        raise SystemExit(f"quarlo-stats printed:\n{run.stdout}")


def interrupted_run(serial_csv, link, log):
    """The reader without a limit, stopped with Ctrl-C (SIGINT) once it wrote two rows."""
    reader = subprocess.Popen([sys.executable, serial_csv, link, "--out", log],
                              stderr=subprocess.PIPE, text=True)
    try:
        wait_for(lambda: os.path.exists(log) and len(rows_of(log)) >= 3, 150, "two rows")
        reader.send_signal(signal.SIGINT)
        status = reader.wait(timeout=30)
    finally:
        reader.kill()
    errors = reader.stderr.read()
    if status != 0 or errors:
        raise SystemExit(f"quarlo-serial-csv ended with {status} on SIGINT: {errors}")
    return len(rows_of(log)) - 1


def main():
    simulator, stats, serial_csv = sys.argv[1:4]
    with tempfile.TemporaryDirectory() as tmp:
        link = os.path.join(tmp, "ttyQUARLO")
        log = os.path.join(tmp, "counter.csv")
        interrupted_log = os.path.join(tmp, "interrupted.csv")
        counter = subprocess.Popen(
            [simulator, "--serial-pty", "--pty-link", link, "--realtime", "--f1", "1000000",
             "--seconds", "20"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_for(lambda: os.path.islink(link), 30, "the pseudo-terminal link")
            started = time.time()
            # The limits leave room: with sanitizers the counter runs slower than wall time.
            reader = subprocess.run(
                [sys.executable, serial_csv, link, "--count", str(ROWS), "--seconds", "150",
                 "--out", log], capture_output=True, text=True, timeout=180)
            ended = time.time()
            if reader.returncode != 0:
                raise SystemExit(f"quarlo-serial-csv ended with {reader.returncode}: {reader.stderr}")
            interrupted_rows = interrupted_run(serial_csv, link, interrupted_log)
            interrupted_end = time.time()
        finally:
            counter.terminate()
            counter.wait(timeout=30)
        check_rows(log, started, ended, ROWS)
        check_rows(interrupted_log, ended, interrupted_end, interrupted_rows)
        check_stats(stats, log)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""A real serial client against the virtual counter: quarlo-sim connects its
serial line to a pseudo-terminal, pyserial opens it as a user's program would
and asks for the version text and a setting."""
import os
import subprocess
import sys
import tempfile
import time

import serial  # Debian's python3-serial

from waiting import wait_for


def ask(port, command, timeout_s):
    """Sends a command until a reply line comes (the counter answers only
    while it measures, after its start-up)."""
    end = time.monotonic() + timeout_s
    while time.monotonic() < end:
        port.reset_input_buffer()
        port.write(command)
        line = port.readline()
        if line:
            return line
    raise SystemExit(f"no reply to {command!r}")


def main():
    simulator = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        link = os.path.join(tmp, "ttyQUARLO")
        counter = subprocess.Popen(
            [simulator, "--serial-pty", "--pty-link", link, "--realtime", "--seconds", "120"],
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        try:
            wait_for(lambda: os.path.islink(link), 30, "the pseudo-terminal link")
            with serial.Serial(link, 115200, timeout=1.0) as port:
                version = ask(port, b".V", 90)
                if version != b"QUARLO-G431 V1.4\r\n":
                    raise SystemExit(f"version reply {version!r}")
                port.write(b".2500A")
                time.sleep(0.5)
                gate = ask(port, b".A", 30)
                if gate != b"A2500\r\n":
                    raise SystemExit(f"gate time reply {gate!r}")
        finally:
            counter.terminate()
            try:
                counter.wait(timeout=30)
            except subprocess.TimeoutExpired:
                counter.kill()
                raise SystemExit("quarlo-sim did not stop on SIGTERM")
        if os.path.lexists(link):
            raise SystemExit("the pseudo-terminal link was left behind")
        if counter.returncode != 0:
            raise SystemExit(f"quarlo-sim ended with {counter.returncode}: {counter.stderr.read().decode()}")
    print("1 passed, 0 failed")


if __name__ == "__main__":
    main()

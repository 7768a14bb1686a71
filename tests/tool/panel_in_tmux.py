#!/usr/bin/env python3
"""The front panel as a person uses it, in a real terminal: quarlo-sim --panel
runs in a tmux session of its own; keys go in with send-keys and the screen is
read with capture-pane. Start-up screens, a measured value, the menu opened with
D, a query typed in the serial console, and q ending the program."""
import os
import subprocess
import sys
import tempfile
import time


class Panel:
    def __init__(self, simulator, socket):
        self.socket = socket
        self.tmux("new-session", "-d", "-s", "panel", "-x", "100", "-y", "34",
                  f"{simulator} --panel --f1 1000000 --lcd 16x4; sleep 60")

    def tmux(self, *args):
        return subprocess.run(["tmux", "-S", self.socket, *args], check=True,
                              capture_output=True, text=True).stdout

    def screen(self):
        return self.tmux("capture-pane", "-p", "-t", "panel")

    def keys(self, *keys):
        self.tmux("send-keys", "-t", "panel", *keys)

    def text(self, text):
        self.tmux("send-keys", "-t", "panel", "-l", text)

    def wait_for(self, text, seconds, seen=None):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen()
            if seen is not None:
                seen.append(screen)
            if text in screen:
                return screen
            time.sleep(0.05)
        raise SystemExit(f"«{text}» not on the panel within {seconds} s; it shows:\n{self.screen()}")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def main():
    simulator = sys.argv[1]
    with tempfile.TemporaryDirectory() as tmp:
        panel = Panel(simulator, os.path.join(tmp, "tmux.sock"))
        try:
            screens = []
            panel.wait_for("| 1.0000000 MHz  |", 30, screens)
            if not any("|int-Ref. erkannt|" in s for s in screens):
                raise SystemExit("the start-up screen of the reference was never shown")
            screen = panel.screen()
            for part in ("| 1.0000000 us   |", "LED F1", "F1 1.000000 MHz", "x real time"):
                if part not in screen:
                    raise SystemExit(f"«{part}» missing from the measuring panel:\n{screen}")

            panel.keys("d")
            panel.wait_for("| Einstellungen  |", 5)
            panel.keys("c")
            panel.wait_for("| 1.0000000 MHz  |", 5)

            panel.keys("Tab")
            panel.text(".V")
            panel.wait_for("> .V_", 5)
            panel.keys("Enter")
            panel.wait_for("QUARLO-G431 V1.4", 5)

            panel.keys("Tab", "+")
            panel.wait_for("| 10.000000 MHz  |", 10)

            panel.keys("q")
            deadline = time.monotonic() + 10
            while "quarlo-sim" in panel.screen():
                if time.monotonic() > deadline:
                    raise SystemExit(f"q did not end the panel:\n{panel.screen()}")
                time.sleep(0.1)
        finally:
            panel.close()


if __name__ == "__main__":
    main()

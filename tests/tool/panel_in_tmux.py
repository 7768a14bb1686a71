#!/usr/bin/env python3
"""The front panel as a person uses it, in a real terminal: quarlo-sim --panel
runs in a tmux session of its own for each case; keys go in with send-keys and
the screen is read with capture-pane, polled until the expected text shows or a
deadline passes. Cases: start-up, menu, console and quit; the help; taps, a
terminal's repeat and a toggled hold in an editor; the generator and the GPS
receiver's faults; the 1-PPS calibration; pause and fast; the console's echo and
history; the last screen kept when the run ends; the terminal closed under a
run (tmux kill-session), its settings saved in the EEPROM image all the same."""
import os
import re
import subprocess
import sys
import tempfile
import time

ENDED = "quarlo-sim ended"
MEASURING = "| 1.0000000 MHz  |"


class Panel:
    def __init__(self, simulator, socket, args="--f1 1000000 --lcd 16x4"):
        self.simulator = simulator
        self.socket = socket
        self.tmux("new-session", "-d", "-s", "panel", "-x", "100", "-y", "34",
                  f"{simulator} --panel {args}; echo '{ENDED}'; sleep 60")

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
        return self.wait_until(lambda screen: text in screen, f"«{text}»", seconds, seen)

    def wait_until(self, holds, what, seconds, seen=None):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            screen = self.screen()
            if seen is not None:
                seen.append(screen)
            if holds(screen):
                return screen
            time.sleep(0.05)
        raise SystemExit(f"{what} not on the panel within {seconds} s; it shows:\n{self.screen()}")

    def number_after(self, pattern, what):
        """The number `pattern` takes from the screen, polled until a whole frame shows it."""
        screen = self.wait_until(lambda s: re.search(pattern, s), what, 5)
        return float(re.search(pattern, screen).group(1))

    def sim_time(self):
        return self.number_after(r"t=([0-9.]+) s", "the simulated time")

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)


def expect(condition, message, panel):
    if not condition:
        raise SystemExit(f"{message}; the panel shows:\n{panel.screen()}")


def start_up_menu_console_and_quit(panel):
    screens = []
    panel.wait_for(MEASURING, 30, screens)
    if not any("|int-Ref. erkannt|" in s for s in screens):
        raise SystemExit("the start-up screen of the reference was never shown")
    screen = panel.screen()
    for part in ("| 1.0000000 us   |", "LED F1", "F1 1.000000 MHz", "x real time"):
        expect(part in screen, f"«{part}» missing from the measuring panel", panel)

    panel.keys("d")
    panel.wait_for("| Einstellungen  |", 5)
    panel.keys("c")
    panel.wait_for(MEASURING, 5)

    panel.keys("Tab")
    panel.text(".V")
    panel.wait_for("> .V_", 5)
    panel.keys("Enter")
    panel.wait_for("QUARLO-G431 V1.4", 5)

    panel.keys("Tab", "+")
    panel.wait_for("| 10.000000 MHz  |", 10)

    panel.keys("q")
    panel.wait_for(ENDED, 10)


def help_lists_every_key(panel):
    panel.wait_for(MEASURING, 30)
    panel.keys("?")
    listed = ("a b c d", "A B C D", "+ -", "Tab", "Space", "?", "q", "generator prompt")
    # Polled until whole: a capture may come while a frame is being written.
    panel.wait_until(lambda s: all(f"| {key}" in s for key in listed),
                     f"a help that lists {listed}", 5)
    panel.keys("Escape")
    panel.wait_until(lambda s: "KEYS OF THE PANEL" not in s, "the help closed by Esc", 5)
    panel.keys("?")
    panel.wait_for("KEYS OF THE PANEL", 5)
    panel.keys("?")
    panel.wait_until(lambda s: "KEYS OF THE PANEL" not in s, "the help closed by ?", 5)


def editor_value(panel):
    return panel.number_after(r"\|\s+(\d+)\s+\|  LED 1-PPS", "the editor's value")


def keys_walk_an_editor(panel):
    panel.wait_for(MEASURING, 30)
    panel.keys("d")
    panel.wait_for("|   Eingang F1   |", 5)
    panel.keys("d")
    panel.wait_for("|  F1 Messzeit   |", 5)
    panel.wait_for("|     1000       |", 5)
    # Three taps 50 ms apart: three presses, each counted.
    for _ in range(3):
        panel.keys("a")
        time.sleep(0.05)
    panel.wait_for("|     1003       |", 5)
    time.sleep(1)
    expect(editor_value(panel) == 1003, "taps counted more than once", panel)
    # Letters as a terminal repeats them: the key held, the editor's steps grow
    # (18 steps of 1, then of 10: past 1003 + 2 + 18 only with steps of 10).
    deadline = time.monotonic() + 4
    while time.monotonic() < deadline:
        panel.keys("a")
        time.sleep(0.02)
    panel.wait_until(lambda s: "keys down  none" in s, "the key let go after the letters", 5)
    after_repeat = editor_value(panel)
    expect(after_repeat > 1030,
           f"no acceleration from the repeated letters ({after_repeat})", panel)
    # A toggled hold: down until A again.
    panel.keys("A")
    panel.wait_for("keys down  A(held)", 5)
    panel.wait_until(lambda s: editor_value(panel) >= after_repeat + 100,
                     "the toggled hold stepping by 10", 15)
    panel.keys("A")
    panel.wait_for("keys down  none", 5)
    time.sleep(0.3)  # the release accepted by the debounce
    stopped = editor_value(panel)
    time.sleep(1)
    expect(editor_value(panel) == stopped, "the editor goes on stepping after the release", panel)


def generator_and_receiver(panel):
    panel.wait_for(MEASURING, 30)
    panel.keys("g")
    panel.wait_for("set> _", 5)
    panel.text("f1:2500000,0.4,1e-9")
    panel.keys("Enter")
    panel.wait_for("F1 2.500000 MHz +0.400 ppm jitter 1e-09 s", 5)
    panel.wait_for("| 2.5000010 MHz  |", 10)
    panel.keys("+")
    panel.wait_for("F1 25.000000 MHz +0.400 ppm jitter 1e-09 s", 5)
    panel.keys("g")
    panel.text("f3:1")
    panel.keys("Enter")
    panel.wait_for("the generator takes", 5)
    panel.keys("g")
    panel.text("ext:12800000,1.5")
    panel.keys("Enter")
    panel.wait_for("reference external", 10)
    keys_and_sights(panel, [
        (None, "ext ref 12.800000 MHz +1.500 ppm"),
        ("e", "ext ref none"),
        ("e", "ext ref 12.800000 MHz +1.500 ppm"),
        ("p", "F2 GPS receiver locked"),
        ("l", "F2 GPS receiver no fix"),
        ("l", "F2 GPS receiver locked"),
        ("h", "F2 GPS receiver holdover +0.000 ppm"),
        ("m", "GPS receiver drops its next pulse"),
        ("x", "GPS receiver adds a pulse"),
        ("p", "F2 off"),
    ])


def keys_and_sights(panel, steps):
    """Each key (None: none) and the text it brings on the panel."""
    for key, sight in steps:
        if key is not None:
            panel.keys(key)
        panel.wait_for(sight, 5)


def calibration_shows_its_progress(panel):
    panel.wait_for(MEASURING, 30)
    panel.wait_for("1-PPS calibration off   samples 0/100", 5)
    panel.keys("Tab")
    panel.text(".1S")
    panel.keys("Enter", "Tab")
    panel.wait_for("1-PPS calibration dead-time", 10)
    panel.keys(">")  # fast: the filter fills sooner
    screen = panel.wait_until(
        lambda s: re.search(r"calibration filling   samples ([3-9]|\d\d+)/100", s),
        "the filter filling", 60)
    samples = int(re.search(r"samples (\d+)/100", screen).group(1))
    panel.wait_for("LED 1-PPS  (*)", 10)
    counted = re.compile(r"samples (\d+)/")
    panel.wait_until(lambda s: (m := counted.search(s)) and int(m.group(1)) > samples,
                     "samples counting up", 20)


def sim_rate(panel, seconds):
    """Simulated seconds per wall second, from the status line over `seconds`."""
    wall_start, sim_start = time.monotonic(), panel.sim_time()
    time.sleep(seconds)
    return (panel.sim_time() - sim_start) / (time.monotonic() - wall_start)


def pause_and_fast(panel):
    panel.wait_for(MEASURING, 30)
    panel.keys("Space")
    panel.wait_for("PAUSED", 5)
    held = panel.sim_time()
    time.sleep(1)
    expect(panel.sim_time() == held, "simulated time moves while paused", panel)
    panel.keys("Space")
    panel.wait_until(lambda s: "PAUSED" not in s and panel.sim_time() > held + 0.5,
                     "the run going on", 5)
    paced = sim_rate(panel, 3)
    panel.keys(">")
    panel.wait_for("FAST", 5)
    fast = sim_rate(panel, 3)
    # Paced, a board faster than wall time is held at 1x; fast, it is not. A
    # slower board (a sanitizer's build) runs at its own speed either way.
    if paced > 0.95:
        expect(fast > 1.1, f"fast ran {fast:.2f}x, paced {paced:.2f}x", panel)
    else:
        expect(fast > 0.8 * paced, f"fast ran {fast:.2f}x, slower than paced {paced:.2f}x", panel)
    panel.keys(">")
    panel.wait_until(lambda s: "FAST" not in s and "real time" in s, "paced again", 5)


def console_echo_and_history(panel):
    panel.wait_for(MEASURING, 30)
    panel.keys("Tab")
    panel.text(".V")
    panel.keys("Enter")
    panel.wait_for("> .V\n", 5)
    panel.wait_for("QUARLO-G431 V1.4", 5)
    panel.text(".A")
    panel.keys("Enter")
    panel.wait_for("A1000", 5)
    panel.keys("Up", "Up")
    panel.wait_for("> .V_", 5)
    panel.keys("Down")
    panel.wait_for("> .A_", 5)
    panel.keys("Up", "Enter")
    panel.wait_until(lambda s: s.count("> .V\n") == 2, "the recalled .V sent and echoed", 5)
    panel.keys("Tab")
    panel.wait_for("(Tab to type a command)", 5)


def last_screen_stays(panel):
    panel.wait_for(MEASURING, 30)
    panel.keys("q")
    screen = panel.wait_for(ENDED, 10)
    for part in ("quarlo-sim  virtual counter", MEASURING, "F1 1.000000 MHz", "t="):
        expect(part in screen, f"«{part}» not kept on the terminal", panel)


def closed_terminal_keeps_the_settings(panel):
    image = image_path(panel)
    panel.wait_for(MEASURING, 30)
    panel.keys("Tab")
    panel.text(".250A")
    panel.keys("Enter")
    panel.text(".A")
    panel.keys("Enter")
    panel.wait_for("A250", 5)
    panel.tmux("kill-session", "-t", "panel")
    deadline = time.monotonic() + 10
    while not (os.path.exists(image) and os.path.getsize(image) == 256):
        if time.monotonic() > deadline:
            raise SystemExit("the closed terminal's run saved no EEPROM image")
        time.sleep(0.1)
    report = subprocess.run([panel.simulator, "--seconds", "3", "--eeprom", image, "--report"],
                            check=True, capture_output=True, text=True).stdout
    if "setting=F1_messzeit 250\n" not in report:
        raise SystemExit(f"the gate time typed on the panel was not kept:\n{report}")


def image_path(panel):
    """The EEPROM image of a case, beside its tmux socket."""
    return os.path.join(os.path.dirname(panel.socket), "counter.eeprom")


CASES = [
    (start_up_menu_console_and_quit, "--f1 1000000 --lcd 16x4"),
    (help_lists_every_key, "--f1 1000000 --lcd 16x4"),
    (keys_walk_an_editor, "--f1 1000000 --lcd 16x4"),
    (generator_and_receiver, "--f1 1000000 --lcd 16x4"),
    (calibration_shows_its_progress, "--f1 1000000 --lcd 16x4 --pps"),
    (pause_and_fast, "--f1 1000000 --lcd 16x4"),
    (console_echo_and_history, "--f1 1000000 --lcd 16x4"),
    (last_screen_stays, "--f1 1000000 --lcd 16x4"),
    (closed_terminal_keeps_the_settings, "--f1 1000000 --lcd 16x4 --eeprom {tmp}/counter.eeprom"),
]


def main():
    simulator = sys.argv[1]
    chosen = sys.argv[2:]
    with tempfile.TemporaryDirectory() as tmp:
        for case, args in CASES:
            if chosen and case.__name__ not in chosen:
                continue
            panel = Panel(simulator, os.path.join(tmp, f"{case.__name__}.sock"),
                          args.format(tmp=tmp))
            try:
                case(panel)
            finally:
                panel.close()
            print(f"{case.__name__}: passed")


if __name__ == "__main__":
    main()

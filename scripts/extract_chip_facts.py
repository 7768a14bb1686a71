#!/usr/bin/env python3
"""Extracts the STM32G431 register facts this project uses from the chip maker's SVD.

Reads the list of what the project uses (board/facts/g431_used.txt) and the SVD,
and writes board/facts/g431_chip_facts.h: base addresses, register offsets, reset
values and access modes, bit offset and width of fields, selection values and
interrupt numbers, as constexpr tables for the register map's checks and the
simulated controller's models. Values the SVD lacks or gets wrong come from the
list, each with its source. Only facts are copied, no descriptions.

Usage: extract_chip_facts.py [--svd PATH] [--used PATH] [--out PATH] [--check]
The default SVD is ../shared/vendor/STM32G431.svd beside the project. With --check
the table is not written but compared with the committed one: exit 1 if it
differs, 77 if the SVD is not at hand.
"""

import argparse
import shlex
import sys
import xml.etree.ElementTree as ET
from dataclasses import dataclass, field
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]
ACCESS = {
    "read-write": "kReadWrite",
    "read-only": "kReadOnly",
    "write-only": "kWriteOnly",
    "writeOnce": "kWriteOnce",
    "read-writeOnce": "kReadWriteOnce",
}
SHORT_ACCESS = {"rw": "read-write", "r": "read-only", "w": "write-only"}


class UsageError(Exception):
    pass


def number(text):
    return int(text, 0)


@dataclass
class Register:
    name: str
    offset: int
    reset: int
    access: str
    fields: dict  # name -> (offset, width, access, enumerated values)
    source: str = "svd"


@dataclass
class Peripheral:
    name: str
    base: int
    registers: dict = field(default_factory=dict)
    source: str = "svd"


class Svd:
    """The SVD's peripherals with derivedFrom resolved and register prefixes removed."""

    def __init__(self, path, aliases):
        root = ET.parse(path).getroot()
        self.device = root.findtext("name")
        self.version = root.findtext("version")
        self.default_reset = number(root.findtext("resetValue") or "0")
        self.default_access = root.findtext("access") or "read-write"
        self.nodes = {p.findtext("name"): p for p in root.find("peripherals")}
        self.aliases = aliases
        self.interrupts = {}
        for node in self.nodes.values():
            for irq in node.findall("interrupt"):
                self.interrupts[irq.findtext("name")] = number(irq.findtext("value"))

    def peripheral(self, name):
        if name not in self.nodes:
            raise UsageError(f"the SVD has no peripheral {name}")
        node = self.nodes[name]
        peripheral = Peripheral(name, number(node.findtext("baseAddress")))
        source = node
        while source.find("registers") is None:
            source = self.nodes[source.get("derivedFrom")]
        prefixes = {name, source.findtext("name"), node.findtext("groupName") or "",
                    source.findtext("groupName") or "", self.aliases.get(name, "")}
        default_access = source.findtext("access") or self.default_access
        default_reset = source.findtext("resetValue")
        for reg in source.find("registers").findall("register"):
            reg_name = reg.findtext("name")
            head, _, rest = reg_name.partition("_")
            if rest and head in prefixes:
                reg_name = rest
            access = reg.findtext("access") or default_access
            reset = reg.findtext("resetValue") or default_reset
            fields = {}
            for f in reg.iter("field"):
                values = {number(e.findtext("value")) for e in f.iter("enumeratedValue")
                          if e.findtext("value") is not None}
                fields[f.findtext("name")] = (number(f.findtext("bitOffset")),
                                              number(f.findtext("bitWidth")),
                                              f.findtext("access") or access, values)
            peripheral.registers[reg_name] = Register(
                reg_name, number(reg.findtext("addressOffset")),
                number(reset) if reset else self.default_reset, access, fields)
        return peripheral


@dataclass
class Facts:
    peripherals: list = field(default_factory=list)  # (name, base, source)
    registers: list = field(default_factory=list)  # (periph, reg, offset, reset, access, source)
    fields: list = field(default_factory=list)  # (periph, reg, field, offset, width, access)
    values: list = field(default_factory=list)  # (periph, reg, field, name, value, source)
    interrupts: list = field(default_factory=list)  # (name, number, source)


def read_used(path):
    """The list's lines as word lists, comments and blank lines left out."""
    lines = []
    for number_, text in enumerate(Path(path).read_text().splitlines(), 1):
        text = text.split("#", 1)[0].strip()
        if text:
            lines.append((number_, shlex.split(text)))
    return lines


class Extractor:
    def __init__(self, svd_path, used_lines):
        aliases = {w[1]: w[2] for _, w in used_lines if w[0] == "alias"}
        self.svd = Svd(svd_path, aliases)
        self.used = used_lines
        self.peripherals = {}  # name -> Peripheral (from the SVD or hand-kept)
        self.facts = Facts()
        self.listed = set()
        self.taken = set()  # (periph, reg, field): a field listed twice is taken once

    def peripheral(self, name):
        if name not in self.peripherals:
            self.peripherals[name] = self.svd.peripheral(name)
            p = self.peripherals[name]
            self.facts.peripherals.append((name, p.base, "svd"))
        return self.peripherals[name]

    def register(self, periph, reg_name):
        p = self.peripheral(periph) if periph not in self.peripherals else self.peripherals[periph]
        if reg_name not in p.registers:
            raise UsageError(f"the SVD has no register {periph}.{reg_name}")
        return p.registers[reg_name]

    def add_register(self, periph, reg_name, wanted):
        reg = self.register(periph, reg_name)
        key = (periph, reg_name)
        if key not in self.listed:
            self.listed.add(key)
            self.facts.registers.append([periph, reg_name, reg.offset, reg.reset, reg.access,
                                         reg.source])
        names = sorted(reg.fields, key=lambda n: reg.fields[n][0]) if wanted == ["*"] else wanted
        for name in names:
            if name not in reg.fields:
                raise UsageError(f"the SVD has no field {periph}.{reg_name}.{name}")
            if (periph, reg_name, name) in self.taken:
                continue
            self.taken.add((periph, reg_name, name))
            offset, width, access, _ = reg.fields[name]
            self.facts.fields.append((periph, reg_name, name, offset, width, access))

    def run(self):
        for line, words in self.used:
            try:
                self.apply(words)
            except (UsageError, IndexError, ValueError) as error:
                raise UsageError(f"line {line}: {' '.join(words)}: {error}") from error
        return self.facts

    def apply(self, words):
        kind = words[0]
        if kind == "alias":
            return
        if kind == "hand-peripheral":  # name base source
            name, base, source = words[1], number(words[2]), words[3]
            self.peripherals[name] = Peripheral(name, base, source=source)
            self.facts.peripherals.append((name, base, source))
        elif kind == "hand-register":  # periph reg offset reset access source
            periph, reg_name = words[1], words[2]
            reg = Register(reg_name, number(words[3]), number(words[4]),
                           SHORT_ACCESS[words[5]], {}, words[6])
            self.peripherals[periph].registers[reg_name] = reg
            self.listed.add((periph, reg_name))
            self.facts.registers.append([periph, reg_name, reg.offset, reg.reset, reg.access,
                                         reg.source])
        elif kind == "hand-field":  # periph reg field offset width access
            periph, reg_name, name = words[1], words[2], words[3]
            reg = self.register(periph, reg_name)
            reg.fields[name] = (number(words[4]), number(words[5]), SHORT_ACCESS[words[6]], set())
            self.facts.fields.append((periph, reg_name, name, number(words[4]),
                                      number(words[5]), SHORT_ACCESS[words[6]]))
        elif kind == "value":  # periph reg field name value source|svd
            periph, reg_name, name, label, value, source = words[1:7]
            reg = self.register(periph, reg_name)
            if name not in reg.fields:
                raise UsageError(f"no field {name}")
            offset, width, _, enumerated = reg.fields[name]
            value = number(value)
            if value >= 1 << width:
                raise UsageError(f"{value} does not fit the {width}-bit field")
            if source == "svd":
                if value not in enumerated:
                    raise UsageError("the SVD does not enumerate this value")
                source = "SVD enumeration"
            self.facts.values.append((periph, reg_name, name, label, value, source))
        elif kind == "reset":  # periph reg value source: where the SVD is wrong
            periph, reg_name, value, source = words[1], words[2], number(words[3]), words[4]
            for entry in self.facts.registers:
                if entry[0] == periph and entry[1] == reg_name:
                    entry[3], entry[5] = value, source
                    break
            else:
                raise UsageError("register not listed before its reset value")
        elif kind == "interrupts":
            self.facts.interrupts += [(n, v, "svd") for n, v in
                                      sorted(self.svd.interrupts.items(), key=lambda i: i[1])]
        elif kind == "hand-interrupt":  # name number source: core exceptions
            self.facts.interrupts.append((words[1], number(words[2]), words[3]))
        else:
            periphs = words[0].split(",")
            for periph in periphs:
                self.add_register(periph, words[1], words[2:])


def quoted(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def in_order(facts):
    """Registers and fields by peripheral (in the list's order), offset and name."""
    rank = {name: i for i, (name, _, _) in enumerate(facts.peripherals)}
    offsets = {(p, r): o for p, r, o, *_ in facts.registers}
    facts.registers.sort(key=lambda e: (rank[e[0]], e[2], e[1]))
    facts.fields.sort(key=lambda e: (rank[e[0]], offsets[(e[0], e[1])], e[1], e[3], e[2]))


def render(facts, svd, used_path):
    in_order(facts)
    out = [
        "// The STM32G431's register facts this project uses, extracted from the chip",
        f"// maker's register description ({svd.device}.svd, version {svd.version}, Apache-2.0)",
        f"// and {used_path} by scripts/extract_chip_facts.py. Values the",
        "// description lacks or gets wrong name their source. Generated: re-run the script",
        "// instead of editing.",
        "// clang-format off",
        "#pragma once",
        "",
        '#include "g431_fact_types.h"',
        "",
        "namespace chip_facts {",
        "",
        "inline constexpr PeripheralFact kPeripherals[] = {",
    ]
    out += [f"    {{{quoted(n)}, 0x{b:08X}u, {quoted(s)}}}," for n, b, s in facts.peripherals]
    out += ["};", "", "inline constexpr RegisterFact kRegisters[] = {"]
    out += [f"    {{{quoted(p)}, {quoted(r)}, 0x{o:03X}u, 0x{v:08X}u, Access::{ACCESS[a]}, "
            f"{quoted(s)}}}," for p, r, o, v, a, s in facts.registers]
    out += ["};", "", "inline constexpr FieldFact kFields[] = {"]
    out += [f"    {{{quoted(p)}, {quoted(r)}, {quoted(f)}, {o}, {w}, Access::{ACCESS[a]}}},"
            for p, r, f, o, w, a in facts.fields]
    out += ["};", "", "inline constexpr ValueFact kValues[] = {"]
    out += [f"    {{{quoted(p)}, {quoted(r)}, {quoted(f)}, {quoted(n)}, {v}u, {quoted(s)}}},"
            for p, r, f, n, v, s in facts.values]
    out += ["};", "", "inline constexpr InterruptFact kInterrupts[] = {"]
    out += [f"    {{{quoted(n)}, {v}, {quoted(s)}}}," for n, v, s in facts.interrupts]
    out += ["};", "", "inline constexpr FactTable kTable = {",
            "    kPeripherals, sizeof kPeripherals / sizeof kPeripherals[0],",
            "    kRegisters, sizeof kRegisters / sizeof kRegisters[0],",
            "    kFields, sizeof kFields / sizeof kFields[0],",
            "    kValues, sizeof kValues / sizeof kValues[0],",
            "    kInterrupts, sizeof kInterrupts / sizeof kInterrupts[0],",
            "};", "", "}  // namespace chip_facts", ""]
    return "\n".join(out)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--svd", default=ROOT.parent / "shared" / "vendor" / "STM32G431.svd")
    parser.add_argument("--used", default=ROOT / "board" / "facts" / "g431_used.txt")
    parser.add_argument("--out", default=ROOT / "board" / "facts" / "g431_chip_facts.h")
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed table instead of writing it")
    args = parser.parse_args()
    used = Path(args.used)
    if args.check and not Path(args.svd).is_file():
        print(f"extract_chip_facts: no SVD at {args.svd}; nothing to compare", file=sys.stderr)
        return 77
    try:
        extractor = Extractor(args.svd, read_used(used))
        facts = extractor.run()
    except (UsageError, OSError, ET.ParseError) as error:
        print(f"extract_chip_facts: {error}", file=sys.stderr)
        return 2
    shown = used.resolve().relative_to(ROOT) if used.resolve().is_relative_to(ROOT) else used
    text = render(facts, extractor.svd, shown)
    if args.check:
        if Path(args.out).read_text() != text:
            print(f"extract_chip_facts: {args.out} is not what {used} and the SVD give; "
                  "re-run scripts/extract_chip_facts.py", file=sys.stderr)
            return 1
        print(f"{args.out} is current")
        return 0
    Path(args.out).write_text(text)
    print(f"{args.out}: {len(facts.peripherals)} peripherals, {len(facts.registers)} registers, "
          f"{len(facts.fields)} fields, {len(facts.values)} values, "
          f"{len(facts.interrupts)} interrupts")
    return 0


if __name__ == "__main__":
    sys.exit(main())

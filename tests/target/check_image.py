#!/usr/bin/env python3
"""Checks the STM32G431 firmware image before it is flashed.

The vector table must open the flash with the initial stack pointer at the top of
the SRAM and every handler of the counter at its slot, as its address with the
Thumb bit set; the handlers the firmware owns must be its own definitions, not the
weak fallback to Default_Handler; flash and SRAM use must fit the controller.

Usage: check_image.py --elf quarlo_g431.elf --bin quarlo_g431.bin --nm arm-none-eabi-nm
"""

import argparse
import re
import struct
import subprocess
import sys
from dataclasses import dataclass
from pathlib import Path


@dataclass(frozen=True)
class Region:
    start: int
    size: int

    @property
    def end(self):
        return self.start + self.size

    def holds(self, address):
        return self.start <= address < self.end


FLASH = Region(0x08000000, 128 * 1024)
RAM = Region(0x20000000, 32 * 1024)

CORE_SLOTS = 16
IRQ_COUNT = 102
SLOT_COUNT = CORE_SLOTS + IRQ_COUNT

# The one vector list of the board layer, which the start-up code expands too.
VECTOR_LIST = Path(__file__).resolve().parents[2] / "board" / "include" / "g431_vector_list.h"


@dataclass(frozen=True)
class Vector:
    slot: int  # in the table: 1..15 core exceptions, 16 + IRQ number for interrupts
    name: str
    kind: str  # START, OWN, SPARE, ABSENT or RESERVED


def parse_vector_list(text):
    """The slots of the vector list's two macros, G431_CORE_VECTORS and G431_IRQ_VECTORS."""
    vectors = []
    for macro, first_slot in (("G431_CORE_VECTORS", 0), ("G431_IRQ_VECTORS", CORE_SLOTS)):
        body = re.search(rf"#define {macro}\(V\)((?:.*\\\n)*.*)", text)
        if body is None:
            raise ValueError(f"{macro} not in the vector list")
        for slot, name, kind in re.findall(r"V\((\d+),\s*(\w+),\s*(\w+)\)", body.group(1)):
            vectors.append(Vector(first_slot + int(slot), name, kind))
    return vectors


VECTORS = parse_vector_list(VECTOR_LIST.read_text())
RESERVED_CORE_SLOTS = {v.slot for v in VECTORS if v.kind == "RESERVED"}
ABSENT_SLOTS = {v.slot for v in VECTORS if v.kind == "ABSENT"}
EXPECTED_SLOTS = {v.slot: v.name for v in VECTORS if v.kind in ("START", "OWN", "SPARE")}
# Handlers the firmware (and its HAL subset) or the start-up code defines; a weak
# alias left in their place means a definition is missing or was compiled with
# C++ linkage.
OWN_HANDLERS = {v.name for v in VECTORS if v.kind in ("START", "OWN")}


@dataclass(frozen=True)
class Symbol:
    address: int
    kind: str  # nm's type letter: T global, W weak, t local, ...


@dataclass(frozen=True)
class Section:
    name: str
    address: int
    size: int
    occupies_flash: bool  # has contents in the image (code, constants, .data's initial values)


def parse_nm(text):
    symbols = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 3:
            symbols[fields[2]] = Symbol(int(fields[0], 16), fields[1])
    return symbols


def parse_elf_sections(data):
    """Allocated sections of a 32-bit little-endian ELF file."""
    if data[:4] != b"\x7fELF" or data[4] != 1 or data[5] != 1:
        raise ValueError("not a 32-bit little-endian ELF file")
    shoff, = struct.unpack_from("<I", data, 0x20)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x2E)
    headers = [struct.unpack_from("<IIIIIIIIII", data, shoff + i * shentsize) for i in range(shnum)]
    names_offset = headers[shstrndx][4]
    sht_nobits, shf_alloc = 8, 2
    sections = []
    for name_index, kind, flags, address, _offset, size, *_rest in headers:
        if flags & shf_alloc and size > 0:
            end = data.index(b"\0", names_offset + name_index)
            name = data[names_offset + name_index:end].decode()
            sections.append(Section(name, address, size, kind != sht_nobits))
    return sections


def vector_words(image):
    if len(image) < SLOT_COUNT * 4:
        return None
    return list(struct.unpack_from(f"<{SLOT_COUNT}I", image, 0))


def check_vector_table(words, symbols):
    if words is None:
        return [f"image shorter than the {SLOT_COUNT}-word vector table"]
    faults = []
    if words[0] != RAM.end:
        faults.append(f"slot 0 (initial stack pointer) is {words[0]:#010x}, want {RAM.end:#010x}")
    for slot, name in sorted(EXPECTED_SLOTS.items()):
        symbol = symbols.get(name)
        if symbol is None:
            faults.append(f"slot {slot}: symbol {name} not in the image")
        elif words[slot] != symbol.address | 1:
            faults.append(f"slot {slot}: {words[slot]:#010x}, want {name} at {symbol.address | 1:#010x}")
    default = symbols.get("Default_Handler")
    for slot in sorted(ABSENT_SLOTS):
        if default is not None and words[slot] != default.address | 1:
            faults.append(f"slot {slot} belongs to no G431 peripheral but holds {words[slot]:#010x}")
    for slot in range(1, SLOT_COUNT):
        word = words[slot]
        if slot in RESERVED_CORE_SLOTS:
            if word != 0:
                faults.append(f"slot {slot} is reserved but holds {word:#010x}")
        elif not (word & 1 and FLASH.holds(word & ~1)):
            faults.append(f"slot {slot}: {word:#010x} is no Thumb address in the flash")
    return faults


def check_own_handlers(symbols):
    default = symbols.get("Default_Handler")
    faults = []
    for name in sorted(OWN_HANDLERS):
        symbol = symbols.get(name)
        if symbol is None:
            continue  # reported with the vector table
        if symbol.kind != "T" or (default is not None and symbol.address == default.address):
            faults.append(f"{name} is not defined by the firmware (weak fallback, nm type {symbol.kind})")
    return faults


def memory_use(sections):
    """Bytes of flash (code, constants, initial values of .data) and of SRAM (.data,
    .bss and the heap and stack reserves)."""
    flash_use = sum(s.size for s in sections if s.occupies_flash)
    ram_use = sum(s.size for s in sections if RAM.holds(s.address))
    return (("flash", flash_use, FLASH), ("RAM", ram_use, RAM))


def check_memory(sections, image_size):
    faults = []
    vectors = next((s for s in sections if s.name == ".isr_vector"), None)
    if vectors is None or vectors.address != FLASH.start:
        faults.append(f"section .isr_vector does not start the flash at {FLASH.start:#010x}")
    for name, use, region in memory_use(sections):
        if use > region.size:
            faults.append(f"{name} use {use} bytes exceeds {region.size}")
    if image_size > FLASH.size:
        faults.append(f"binary image of {image_size} bytes exceeds the flash")
    for s in sections:
        if not (FLASH.holds(s.address) or RAM.holds(s.address)) or (
            RAM.holds(s.address) and s.address + s.size > RAM.end
        ):
            faults.append(f"section {s.name} at {s.address:#010x}+{s.size} lies outside flash and RAM")
    return faults


def check_image(image, symbols, sections):
    return (
        check_vector_table(vector_words(image), symbols)
        + check_own_handlers(symbols)
        + check_memory(sections, len(image))
    )


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--elf", required=True)
    parser.add_argument("--bin", required=True)
    parser.add_argument("--nm", default="arm-none-eabi-nm")
    args = parser.parse_args()
    with open(args.bin, "rb") as f:
        image = f.read()
    with open(args.elf, "rb") as f:
        sections = parse_elf_sections(f.read())
    nm_output = subprocess.run([args.nm, args.elf], check=True, capture_output=True, text=True).stdout
    faults = check_image(image, parse_nm(nm_output), sections)
    for name, use, region in memory_use(sections):
        print(f"{name}: {use} of {region.size} bytes")
    for fault in faults:
        print(f"FAULT: {fault}")
    print("image ok" if not faults else f"{len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The image check must reject each fault it exists for: a table of broken images,
each made from one good synthetic image by a single change."""

import struct
import unittest

import check_image as ci

DEFAULT_HANDLER = 0x08000200


def good_symbols():
    symbols = {"Default_Handler": ci.Symbol(DEFAULT_HANDLER, "T")}
    for index, name in enumerate(sorted(ci.EXPECTED_SLOTS.values())):
        symbols[name] = ci.Symbol(0x08000300 + 0x20 * index, "T")
    return symbols


def good_words(symbols):
    words = [ci.RAM.end] + [DEFAULT_HANDLER | 1] * (ci.SLOT_COUNT - 1)
    for slot in ci.RESERVED_CORE_SLOTS:
        words[slot] = 0
    for slot, name in ci.EXPECTED_SLOTS.items():
        words[slot] = symbols[name].address | 1
    return words


def good_sections():
    return [
        ci.Section(".isr_vector", ci.FLASH.start, ci.SLOT_COUNT * 4, True),
        ci.Section(".text", ci.FLASH.start + 0x200, 60 * 1024, True),
        ci.Section(".data", ci.RAM.start, 512, True),
        ci.Section(".bss", ci.RAM.start + 512, 20 * 1024, False),
        ci.Section(".stack", ci.RAM.start + 512 + 20 * 1024, 4096, False),
    ]


def swap_slots(words, symbols, sections):
    words[16 + 54], words[16 + 55] = words[16 + 55], words[16 + 54]


def clear_thumb_bit(words, symbols, sections):
    words[16 + 38] &= ~1


def wrong_stack_top(words, symbols, sections):
    words[0] = ci.RAM.end - 4


def handler_left_weak(words, symbols, sections):
    symbols["TIM8_CC_IRQHandler"] = ci.Symbol(DEFAULT_HANDLER, "W")
    words[16 + 46] = DEFAULT_HANDLER | 1


def handler_missing(words, symbols, sections):
    del symbols["USART2_IRQHandler"]


def empty_irq_slot(words, symbols, sections):
    words[16 + 101] = 0


def absent_slot_used(words, symbols, sections):
    words[16 + 17] = symbols["TIM7_IRQHandler"].address | 1


def reserved_slot_used(words, symbols, sections):
    words[7] = DEFAULT_HANDLER | 1


def ram_overflow(words, symbols, sections):
    sections.append(ci.Section(".heap", ci.RAM.start + 24 * 1024 + 512, 8 * 1024, False))


def flash_overflow(words, symbols, sections):
    sections.append(ci.Section(".rodata", ci.FLASH.start + 0x10000, 70 * 1024, True))


def table_not_at_flash_start(words, symbols, sections):
    sections[0] = ci.Section(".isr_vector", ci.FLASH.start + 0x400, ci.SLOT_COUNT * 4, True)


BROKEN_IMAGES = [
    (swap_slots, "slot 70"),
    (clear_thumb_bit, "slot 54"),
    (wrong_stack_top, "slot 0"),
    (handler_left_weak, "TIM8_CC_IRQHandler is not defined"),
    (handler_missing, "USART2_IRQHandler not in the image"),
    (empty_irq_slot, "slot 117"),
    (absent_slot_used, "slot 33 belongs to no G431 peripheral"),
    (reserved_slot_used, "slot 7 is reserved"),
    (ram_overflow, "RAM use"),
    (flash_overflow, "flash use"),
    (table_not_at_flash_start, ".isr_vector"),
]


def run_check(words, symbols, sections):
    image = struct.pack(f"<{len(words)}I", *words)
    return ci.check_image(image, symbols, sections)


class CheckImageTest(unittest.TestCase):
    def test_good_image_passes(self):
        symbols = good_symbols()
        self.assertEqual(run_check(good_words(symbols), symbols, good_sections()), [])

    def test_each_broken_image_is_rejected(self):
        for breaker, expected in BROKEN_IMAGES:
            with self.subTest(breaker.__name__):
                symbols = good_symbols()
                words, sections = good_words(symbols), good_sections()
                breaker(words, symbols, sections)
                faults = run_check(words, symbols, sections)
                self.assertTrue(any(expected in f for f in faults), faults)


if __name__ == "__main__":
    unittest.main()

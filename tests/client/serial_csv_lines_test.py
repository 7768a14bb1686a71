#!/usr/bin/python3
"""quarlo-serial-csv without a port: the counter's lines it takes as results
(every unit, the exponent form) and those it leaves out, the CSV it writes,
and the lines it cuts from what the port gives. Runs with plain python3."""
import contextlib
import csv
import io
import itertools
import os
import types
import unittest

READER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools",
                      "quarlo-serial-csv")


def load_reader():
    """The script as a module (it has no .py name to import it by)."""
    module = types.ModuleType("quarlo_serial_csv")
    with open(READER) as source:
        exec(compile(source.read(), READER, "exec"), module.__dict__)
    return module


reader = load_reader()


class ResultLines(unittest.TestCase):
    def test_unit_forms(self):
        cases = [
            # line, quantity, value in the base unit, unit, text
            ("1.0000000 MHz", "frequency", 1e6, "MHz", "1.0000000 MHz"),
            ("  999.99800 kHz   ", "frequency", 999998.0, "kHz", "999.99800 kHz"),
            ("1.2345678 GHz", "frequency", 1.2345678e9, "GHz", "1.2345678 GHz"),
            ("12.345678 Hz ", "frequency", 12.345678, "Hz", "12.345678 Hz"),
            ("500.00000 mHz", "frequency", 0.5, "mHz", "500.00000 mHz"),
            (".5000000 MHz", "frequency", 5e5, "MHz", ".5000000 MHz"),
            ("123. Hz", "frequency", 123.0, "Hz", "123. Hz"),
            ("1.0000000 sek", "period", 1.0, "sek", "1.0000000 sek"),
            ("2.5000000 ms ", "period", 2.5e-3, "ms", "2.5000000 ms"),
            ("10.000000 us", "period", 1e-5, "us", "10.000000 us"),
            ("999.99700 ns ", "period", 9.99997e-07, "ns", "999.99700 ns"),
            ("100.00000 ps", "period", 1e-10, "ps", "100.00000 ps"),
            ("1.0000000 Grpm", "speed", 1e9, "Grpm", "1.0000000 Grpm"),
            ("60.000180 Mrpm", "speed", 60.00018e6, "Mrpm", "60.000180 Mrpm"),
            ("3.0000000 krpm", "speed", 3000.0, "krpm", "3.0000000 krpm"),
            ("60.000000 rpm", "speed", 60.0, "rpm", "60.000000 rpm"),
            ("1.5000000 mrpm", "speed", 1.5e-3, "mrpm", "1.5000000 mrpm"),
        ]
        for line, quantity, value, unit, text in cases:
            with self.subTest(line=line):
                # The unit tells the quantity, whatever the exponent form would mean.
                result = reader.parse_result(line, "speed" if quantity != "speed" else "period")
                self.assertEqual(result, reader.Result(quantity, value, unit, text))

    def test_exponent_form_takes_the_given_quantity(self):
        cases = [
            ("1.000000000E+6", "frequency", 1e6, "E+6"),
            ("1.0000000E+9", "frequency", 1e9, "E+9"),
            ("999.99800E+3", "frequency", 999998.0, "E+3"),
            ("50.000000E+0", "frequency", 50.0, "E+0"),
            ("500.00000E-3", "frequency", 0.5, "E-3"),
            ("999.99700E-9", "period", 9.99997e-07, "E-9"),
            ("10.000000E-6", "period", 1e-5, "E-6"),
            ("100.00000E-12", "period", 1e-10, "E-12"),
            ("60.000180E+6", "speed", 60.00018e6, "E+6"),
        ]
        for line, quantity, value, unit in cases:
            with self.subTest(line=line):
                self.assertEqual(reader.parse_result(line, quantity),
                                 reader.Result(quantity, value, unit, line))

    def test_lines_that_are_no_result(self):
        for line in ["", "   ", "Ueberlauf", "F1 Messzeit: 1000", "A2500", "QUARLO-G431 V1.4",
                     "*", "1.0000000", "1.0000000MHz", "1.0000000  MHz", "1.0000000 mhz",
                     "1.0000000 MHz x", "1,0000000 MHz", "1.000.0000 MHz", "10000000 MHz",
                     ". MHz", "-1.0000000 MHz", "1.0000000 E+6", "1.0000000E+7",
                     "1.0000000E6", "1.0000000e+6", "1.00\ufffd0000 MHz", "\u0661.0000000 MHz"]:
            with self.subTest(line=line):
                self.assertIsNone(reader.parse_result(line, "frequency"))


class CsvOutput(unittest.TestCase):
    def test_fields_quoted_where_needed(self):
        cases = [("1.0000000 MHz", "1.0000000 MHz"), ("", ""), ("a,b", '"a,b"'),
                 ('say "x"', '"say ""x"""'), (" lead", '" lead"'), ("trail ", '"trail "'),
                 ("two\nlines", '"two\nlines"'), ("cr\r", '"cr\r"')]
        for text, field in cases:
            with self.subTest(text=text):
                self.assertEqual(reader.csv_field(text), field)

    def test_row_of_a_result(self):
        result = reader.parse_result("999.99800 kHz", "frequency")
        line = reader.csv_line(reader.result_row(result, "F2", 1718000000.25))
        self.assertEqual(line, "1718000000.250000,F2,999998.0,kHz,999.99800 kHz,,,,\n")
        self.assertEqual(reader.csv_line(reader.HEADER),
                         "time_s,input,value,unit,text,mode,clock,clock_hz,true_hz\n")


class FakePort:
    """Gives the chunks it was made with; a read past them ends the test's lines."""

    def __init__(self, chunks):
        self.chunks = list(chunks)

    @property
    def in_waiting(self):
        return len(self.chunks[0]) if self.chunks else 0

    def read(self, size):
        if not self.chunks:
            raise EOFError("read past the chunks")
        return self.chunks.pop(0)


class PortLines(unittest.TestCase):
    def lines_of(self, chunks, count):
        lines = reader.LineReader(FakePort(chunks)).lines()
        return [line for _, line in itertools.islice(lines, count)]

    def test_first_line_end_starts_the_lines(self):
        cases = [
            ([b"0000 MHz\r\n1.0000000 MHz\r\n"], ["1.0000000 MHz"]),
            ([b"\r\n1.0000000 MHz\r\n"], ["1.0000000 MHz"]),
            ([b".0000000 MHz\r\n999.99700 ns \r\n"], ["999.99700 ns "]),
        ]
        for chunks, lines in cases:
            with self.subTest(chunks=chunks):
                self.assertEqual(self.lines_of(chunks, len(lines)), lines)

    def test_lines_split_across_reads(self):
        chunks = [b"tail\r", b"\n1.00", b"00000 MHz\r\nUeber", b"lauf\r\n\xff1.0 Hz\r\n"]
        self.assertEqual(self.lines_of(chunks, 3), ["1.0000000 MHz", "Ueberlauf", "\ufffd1.0 Hz"])


class CopyResults(unittest.TestCase):
    CHUNKS = [b"Hz\r\n1.0000000 MHz\r\nUeberlauf\r\n", b"F1 Messzeit: 1000\r\n",
              b"999.99700E-9\r\n999.99800 kHz\r\n"]

    def copy(self, count, seconds=None, verbose=False):
        args = reader.parse_arguments(["PORT", "--quantity", "period", "--count", str(count)]
                                      + (["--verbose"] if verbose else [])
                                      + ([] if seconds is None else ["--seconds", str(seconds)]))
        out, notes = io.StringIO(), io.StringIO()
        with contextlib.redirect_stderr(notes):
            reader.copy_results(args, FakePort(self.CHUNKS), out)
        return list(csv.reader(io.StringIO(out.getvalue()))), notes.getvalue()

    def test_header_then_the_results_up_to_the_count(self):
        rows, notes = self.copy(count=2)
        self.assertEqual(rows[0], list(reader.HEADER))
        self.assertEqual([row[1:5] for row in rows[1:]],
                         [["F1", "1000000.0", "MHz", "1.0000000 MHz"],
                          ["F1", "9.99997e-07", "E-9", "999.99700E-9"]])
        self.assertEqual(notes, "")

    def test_lines_that_are_no_result_noted_when_asked(self):
        rows, notes = self.copy(count=3, verbose=True)
        self.assertEqual(len(rows), 4)
        self.assertEqual(notes.splitlines(),
                         ["quarlo-serial-csv: no result: 'Ueberlauf'",
                          "quarlo-serial-csv: no result: 'F1 Messzeit: 1000'"])

    def test_a_time_that_is_up_reads_no_line(self):
        rows, _ = self.copy(count=3, seconds=1e-9)
        self.assertEqual(rows, [list(reader.HEADER)])


if __name__ == "__main__":
    unittest.main()

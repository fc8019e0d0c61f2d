"""The same dialogues through every build of the program that can be started
here: this machine's own, the AArch64 Linux one through qemu-user and the
Windows one through wine. Each gives the expected bytes and exit code, so all
give the same."""
import os
import shutil
import subprocess
import sys
import unittest

from harness import (COMMAND, COUNT_PROMPT, END_OF_INPUT, FORMAT, HEADER, JOINED, ORDER, POSITIVE, SPLIT, TIMEOUT,
                     border_prompt, error_line)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def builds():
    """(name, command) of the program under test and of each other preset's
    build that exists, when what starts it is installed."""
    found = [("under test", COMMAND)]
    # (name, the emulator's program or None, the command before the path, the path)
    others = [
        ("x86-64 Linux", None, [], "build-test/segments"),
        ("AArch64 Linux", "qemu-aarch64", ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"], "build-aarch64/segments"),
        ("Windows", "wine", ["env", "WINEPREFIX=" + os.path.join(SOURCE, "build-windows", "wine-prefix"),
                             "WINEDEBUG=-all", "wine"], "build-windows/segments.exe"),
    ]
    for name, emulator, prefix, path in others:
        program = os.path.join(SOURCE, path)
        if os.path.abspath(program) == os.path.abspath(COMMAND[-1]):
            continue
        if os.path.exists(program) and (emulator is None or shutil.which(emulator)):
            found.append((name, [*prefix, program]))
    return found


def prompts(count):
    return b"".join(border_prompt(k) for k in range(count))


def exact_decimal(numerator, exponent_of_two):
    """The exact decimal text of numerator * 2^exponent_of_two (exponent < 0)."""
    sys.set_int_max_str_digits(0)
    digits = str(numerator * 5 ** -exponent_of_two).rjust(-exponent_of_two + 1, "0")
    return (digits[:exponent_of_two] + "." + digits[exponent_of_two:]).encode()


# The least subnormal of the 80-bit format is 2^-16445; 1.5 times it is a tie
# that rounds to even, two units, which one C library rounds to the least
# normal instead.
TWO_UNITS = exact_decimal(1, -16444)
TIE = exact_decimal(3, -16446)

# (input, output after the header and count prompt, exit code)
DIALOGUES = [
    (b"2\n0 1\n1 2\n", prompts(2) + JOINED, 0),
    (b"2\r\n0 1\r\n2 3\r\n", prompts(2) + SPLIT, 0),
    (b"3\n4 6\n0 2\n2 4\n", prompts(3) + JOINED, 0),
    (b"2\n0 1\n1.0000000000000000001 2\n", prompts(2) + SPLIT, 0),
    (b"2\n-1 -0\n0 1\n", prompts(2) + JOINED, 0),
    (b"2\n0 " + TWO_UNITS + b"\n" + TIE + b" 1\n", prompts(2) + JOINED, 0),
    (b"2\n-2e-4951 -0\n0 1e4931\n", prompts(2) + JOINED, 0),
    (b"x\n-1\n1\n2 1\n1,5 2\n0 1\n", FORMAT + COUNT_PROMPT + POSITIVE + COUNT_PROMPT + border_prompt(0) + ORDER +
     border_prompt(0) + FORMAT + border_prompt(0) + JOINED, 0),
    (b"2\x1a trailing\n0 1\x1a!\n1 2\n", prompts(2) + JOINED, 0),  # 0x1A ends the answer, not the input
    (b"\x1a\n1\n0 1\n", FORMAT + COUNT_PROMPT + border_prompt(0) + JOINED, 0),
    (b"3\n0 1\n", prompts(2) + error_line(100, END_OF_INPUT), 100),  # input ends mid-dialogue
    (b"", error_line(100, END_OF_INPUT), 100),
]


class SameBytesEverywhere(unittest.TestCase):
    def test_dialogues(self):
        found = builds()
        print("builds:", ", ".join(name for name, _ in found))
        for name, command in found:
            for data, after, code in DIALOGUES:
                with self.subTest(build=name, data=data[:40]):
                    result = subprocess.run(command, input=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                            timeout=TIMEOUT)
                    self.assertEqual((result.stdout, result.returncode), (HEADER + COUNT_PROMPT + after, code))
                    self.assertEqual(result.stderr, b"")
                    self.assertNotIn(b"\r\r\n", result.stdout)
                    self.assertEqual(result.stdout.count(b"\n"), result.stdout.count(b"\r\n"))


if __name__ == "__main__":
    unittest.main()

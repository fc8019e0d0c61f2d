"""The same dialogues through the program under test, and through every
platform's build at once where they were all just built: this machine's own;
the 32-bit x86 one natively through its own loader; the AArch64, s390x
(big-endian), 32-bit ARM (hard- and soft-float), POWER, RISC-V and MIPS Linux
ones through qemu-user; and the Windows one through wine. Each gives the
expected bytes and exit code, so all give the same.

A preset's run tests its own build alone. SEGMENTS_COMPARE=all (or a list of
the names below, joined by commas) compares those builds from the source tree
instead; each must exist and be newer than every source file, so that a stale
build is never held to the current expectations."""
import glob
import os
import subprocess
import sys
import unittest

from harness import (COMMAND, COUNT_PROMPT, EMULATED, END_OF_INPUT, FORMAT, HEADER, JOINED, ORDER, POSITIVE, SPLIT,
                     TIMEOUT, border_prompt, emulator_environment, error_line, run_started)

SOURCE = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
WINE_PREFIX = os.path.join(SOURCE, "build-windows", "wine-prefix")

# name: (the command before the program's path, the path in the source tree,
# whether that command is an emulator)
PLATFORMS = {
    "x86-64": ([], "build-test/segments", False),
    "i386": (["/usr/i686-linux-gnu/lib/ld-linux.so.2", "--library-path", "/usr/i686-linux-gnu/lib"],
             "build-i386/segments", False),
    "aarch64": (["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"], "build-aarch64/segments", True),
    "s390x": (["qemu-s390x", "-L", "/usr/s390x-linux-gnu"], "build-s390x/segments", True),
    "armhf": (["qemu-arm", "-L", "/usr/arm-linux-gnueabihf"], "build-armhf/segments", True),
    "armel": (["qemu-arm", "-L", "/usr/arm-linux-gnueabi"], "build-armel/segments", True),
    "ppc64el": (["qemu-ppc64le", "-L", "/usr/powerpc64le-linux-gnu"], "build-ppc64el/segments", True),
    "riscv64": (["qemu-riscv64", "-L", "/usr/riscv64-linux-gnu"], "build-riscv64/segments", True),
    "mips64el": (["qemu-mips64el", "-L", "/usr/mips64el-linux-gnuabi64"], "build-mips64el/segments", True),
    "windows": (["env", "WINEPREFIX=" + WINE_PREFIX, "WINEDEBUG=-all,err+virtual", "wine"],
                "build-windows/segments.exe", True),
}


def newest_source():
    paths = [os.path.join(SOURCE, "CMakeLists.txt"), *glob.glob(os.path.join(SOURCE, "src", "*"))]
    return max(os.path.getmtime(path) for path in paths)


def builds():
    """(name, command, emulated) of each build to run the dialogues through."""
    wanted = os.environ.get("SEGMENTS_COMPARE", "")
    if not wanted:
        return [("under test", COMMAND, EMULATED)]
    names = list(PLATFORMS) if wanted == "all" else wanted.split(",")
    found = []
    for name in names:
        prefix, path, emulated = PLATFORMS[name]
        program = os.path.join(SOURCE, path)
        if not os.path.exists(program):
            raise AssertionError(f"no {name} build at {path}: build every platform first")
        if os.path.getmtime(program) < newest_source():
            raise AssertionError(f"the {name} build at {path} is older than the sources: build it again")
        found.append((name, [*prefix, program], emulated))
        if name == "windows":
            # As the harness does: the first wine process starts wine's server,
            # which holds that process's standard error open for seconds.
            subprocess.run(found[-1][1], stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL, timeout=TIMEOUT)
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
        print(f"builds compared ({len(found)}):", ", ".join(name for name, _, _ in found), file=sys.stderr)
        for name, command, emulated in found:
            for data, after, code in DIALOGUES:
                with self.subTest(build=name, data=data[:40]):
                    env = emulator_environment() if command is COMMAND else None
                    output, errors, got = run_started(command, data, env=env, emulated=emulated)
                    self.assertEqual((output, got), (HEADER + COUNT_PROMPT + after, code))
                    self.assertEqual(errors, b"")
                    self.assertNotIn(b"\r\r\n", output)
                    self.assertEqual(output.count(b"\n"), output.count(b"\r\n"))


if __name__ == "__main__":
    unittest.main()

"""Huge input: the results stay right and memory stays bounded by the table
and the longest answer."""
import os
import subprocess
import time
import unittest

from harness import (ANSWER_MEMORY, COMMAND, COUNT_PROMPT, EMULATED, END_OF_INPUT, FORMAT, HEADER, JOINED,
                     NO_GNU_TIME, POINTER_BITS, SANITIZED, SPLIT, TIMEOUT, Session, border_prompt, error_line,
                     run_streamed)

MIB = 1 << 20
# The program's own buffers, code and libraries; the table and answers come on
# top. An emulator adds its own code and translations (and wine the system's
# libraries) to the same process.
BASE_KIB = 8 * 1024 if not SANITIZED else 1 << 40  # the sanitizer's shadow memory has no useful bound
if EMULATED:
    BASE_KIB += 64 * 1024
# Each run's own time limit, for its work: 20 s natively, where the whole
# suite takes some 5 (a hang fails in well under a minute, not at CTest's
# limit: the suite stops at its first failure), more under a sanitizer or an
# emulator.
SLOWER = 8 if EMULATED else 4 if SANITIZED else 1


def peak_kib(pid):
    """The process's peak resident memory so far (VmHWM), in KiB."""
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise AssertionError("no VmHWM in /proc/PID/status")


def lines(count, make, block=20000):
    for start in range(0, count, block):
        yield b"".join(make(k) for k in range(start, min(count, start + block)))


class Scale(unittest.TestCase):
    def assertPeakBelow(self, peak_kib, bound_kib):
        """The outputs are checked first; the peak only where it was measured."""
        if peak_kib is None:
            self.skipTest(NO_GNU_TIME)
        self.assertLess(peak_kib, bound_kib)

    def test_one_answer_of_200_megabytes(self):
        digits = 200 * MIB

        def chunks():
            yield b"2\n0 1\n"
            block = b"0" * MIB
            for _ in range(digits // MIB):
                yield block
            yield b"1 2\n"  # the left border is 1 after all those leading zeros

        tail, size, code, peak_kib = run_streamed(chunks(), timeout=20 * SLOWER)
        self.assertEqual(code, 0)
        self.assertTrue(tail.endswith(border_prompt(1) + JOINED), tail)
        self.assertPeakBelow(peak_kib, BASE_KIB + 2 * digits // 1024)  # one copy of the answer, grown by doubling

    if POINTER_BITS == 32:
        def test_an_answer_beyond_the_address_space(self):
            # No block of 2 GiB or more exists where addresses have 32 bits:
            # the answer's buffer stops growing there at the latest.
            def chunks():
                yield b"1\n"
                block = b"0" * MIB
                for _ in range(2 * 1024 + 64):
                    yield block
                yield b"1 2\n"

            tail, _, code, _ = run_streamed(chunks(), timeout=20 * SLOWER)
            self.assertEqual(code, 203)
            self.assertTrue(tail.endswith(border_prompt(0) + error_line(203, ANSWER_MEMORY)), tail)

    def test_ten_million_segments(self):
        count = 10_000_000

        # A chain of touching segments in scrambled order, the last one apart.
        def segment(k):
            j = (k * 7_654_321) % count
            if j == count - 1:
                return b"%d.5 %d\n" % (j + 1, j + 2)
            return b"%d %d\n" % (j, j + 1)

        chunks = [b"%d\n" % count, *lines(count, segment)]
        tail, size, code, peak_kib = run_streamed(chunks, timeout=20 * SLOWER)
        self.assertEqual(code, 0)
        self.assertTrue(tail.endswith(border_prompt(count - 1) + SPLIT), tail[-200:])
        prompts = sum(len(border_prompt(k)) for k in range(count))
        self.assertEqual(size, len(HEADER + COUNT_PROMPT) + prompts + len(SPLIT))
        # The table's 20 bytes a segment, and the helpers' rounds (a block's
        # results and output, some 4 MiB) within one more byte a segment.
        self.assertPeakBelow(peak_kib, BASE_KIB + count * 21 // 1024)

    def test_a_million_rejected_answers(self):
        rejected = 1_000_000
        chunks = [b"1\n", *lines(rejected, lambda k: b"1,5 2\n"), b"0 1\n"]
        tail, size, code, peak_kib = run_streamed(chunks, timeout=20 * SLOWER)
        self.assertEqual(code, 0)
        expected_tail = FORMAT + border_prompt(0) + JOINED
        self.assertTrue(tail.endswith(expected_tail), tail[-200:])
        self.assertEqual(size, len(HEADER + COUNT_PROMPT) + (rejected + 1) * len(border_prompt(0)) +
                         rejected * len(FORMAT) + len(JOINED))
        self.assertPeakBelow(peak_kib, BASE_KIB)

    @unittest.skipIf(SANITIZED, "the sanitizer's shadow memory has no useful bound")
    @unittest.skipIf(EMULATED, "the emulator's own memory is in the process's peak, and a Windows program "
                               "makes no pages ready ahead")
    @unittest.skipUnless(os.path.exists("/proc/self/status"), "the peak is read from /proc/PID/status")
    def test_waiting_after_one_answer_of_a_huge_count(self):
        # A table of a gigabyte and one answer, then the program waits for the
        # next: what it has made ready of the table is bounded by the records
        # stored, not by the table. Watched for two seconds, in which making a
        # gigabyte ready takes a fraction.
        process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   bufsize=0)
        session = Session(process, process.stdout.fileno(), process.stdin.write)
        try:
            session.expect(HEADER + COUNT_PROMPT)
            session.answer(b"50000000\n0 1\n")
            session.expect(border_prompt(0) + border_prompt(1))
            peak, watched = 0, time.monotonic() + 2
            while time.monotonic() < watched and peak < 64 * 1024:
                peak = max(peak, peak_kib(process.pid))
                time.sleep(0.02)
            self.assertLess(peak, 64 * 1024, "peak resident memory in KiB while the program waits")
            process.stdin.close()
            self.assertEqual(session.rest(), error_line(100, END_OF_INPUT))
            self.assertEqual(process.wait(TIMEOUT), 100)
        finally:
            process.stdout.close()
            process.stderr.close()
            if process.poll() is None:
                process.kill()


if __name__ == "__main__":
    unittest.main()

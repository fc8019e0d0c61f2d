"""Whole runs of the program: exact input bytes, exact output bytes, exit code."""
import unittest

from harness import (COUNT_PROMPT, END_OF_INPUT, FORMAT, HEADER, JOINED, ORDER, POINTER_BITS, POSITIVE, SPLIT,
                     TABLE_MEMORY, TABLE_TOO_LARGE, border_prompt, error_line, run)


def overcommit_refusal(size):
    """Why this system refuses an allocation of size bytes that the program
    would never touch, or None when it should grant it."""
    if POINTER_BITS == 32 and size > 1 << 30:
        return f"a 32-bit address space may hold no free {size} bytes in one block"
    try:
        with open("/proc/sys/vm/overcommit_memory") as setting:
            mode = setting.read().strip()
        with open("/proc/meminfo") as info:
            kib = {line.split(":")[0]: int(line.split()[1]) for line in info if line.split()[1:2]}
    except (OSError, ValueError):
        return None
    if mode == "2":
        return f"strict overcommit (vm.overcommit_memory=2) charges all {size} bytes to the commit limit"
    if mode == "0" and size > (kib.get("MemTotal", 0) + kib.get("SwapTotal", 0)) * 1024:
        return f"heuristic overcommit refuses {size} bytes, more than memory and swap together"
    return None


def prompts(count):
    return b"".join(border_prompt(k) for k in range(count))


class WholeRuns(unittest.TestCase):
    def test_touching_segments_from_a_file(self):
        output, code = run(b"2\n0 1\n1 2\n")
        self.assertEqual(output, HEADER + COUNT_PROMPT + border_prompt(0) + border_prompt(1) + JOINED)
        self.assertEqual(code, 0)

    def test_typical_run_sorts_before_the_sweep(self):
        output, code = run(b"3\n4 6\n0 2\n2 4\n")
        self.assertEqual(output, HEADER + COUNT_PROMPT + prompts(3) + JOINED)
        self.assertEqual(code, 0)

    def test_verdicts(self):
        cases = [
            (b"1\n0 1\n", JOINED),
            (b"2\n0 1\n1.5 2\n", SPLIT),
            (b"3\n0 10\n1 2\n3 4\n", JOINED),
            (b"2\n3 4\n1 2\n", SPLIT),
            (b"3\n5 6\n3 5\n1 3\n", JOINED),
            (b"3\n0 1\n0 5\n4 6\n", JOINED),
            (b"3\n4 6\n0 5\n0 1\n", JOINED),
            (b"4\n0 2\n1 3\n2.5 4\n5 6\n", SPLIT),
            (b"2\n0 1\n1.0000000000000000001 2\n", SPLIT),  # a gap of 2^-63 that a double would lose
            (b"2\n-1 -0\n0 1\n", JOINED),
            (b"5\n0 1\n0 1\n0 1\n0 1\n0 1\n", JOINED),
        ]
        for data, verdict in cases:
            count = int(data.split(b"\n")[0])
            output, code = run(data)
            self.assertEqual(output, HEADER + COUNT_PROMPT + prompts(count) + verdict, data)
            self.assertEqual(code, 0, data)

    def test_same_verdict_every_run(self):
        data = b"200\n" + b"".join(b"%d %d\n" % ((k * 37) % 200, (k * 37) % 200 + 1) for k in range(200))
        results = {run(data) for _ in range(5)}
        self.assertEqual(results, {(HEADER + COUNT_PROMPT + prompts(200) + JOINED, 0)})

    def test_every_kind_of_rejected_answer(self):
        data = (b"abc\n0\n-5\n$FFFFFFFF\n3 \n\n2\n"
                b" 0 1\n0\t1\n0 1 \n0 1 2\n1,5 2\nx 1\n1 1\n2 1\n-0 0\n-. 0\n1 1e99999\n"
                b"0.5 .75\n. 1\n")
        expected = (HEADER + COUNT_PROMPT + FORMAT + COUNT_PROMPT + POSITIVE + COUNT_PROMPT + POSITIVE +
                    COUNT_PROMPT + POSITIVE + COUNT_PROMPT + FORMAT + COUNT_PROMPT + FORMAT + COUNT_PROMPT +
                    (border_prompt(0) + FORMAT) * 6 + (border_prompt(0) + ORDER) * 4 +
                    border_prompt(0) + FORMAT + border_prompt(0) + border_prompt(1) + JOINED)
        output, code = run(data)
        self.assertEqual(output, expected)
        self.assertEqual(code, 0)

    def test_rejected_answer_right_after_each_carry(self):
        # The prompt's index is counted up in place: an answer refused at the
        # first index after each carry (9 to 10, 19 to 20, ..., 99 to 100,
        # 109 to 110) must be asked again under the same index.
        count = 112
        refused = set(range(10, count, 10))
        data, expected = b"%d\n" % count, HEADER + COUNT_PROMPT
        for k in range(count):
            if k in refused:
                data += b"1 0\n"
                expected += border_prompt(k) + ORDER
            data += b"%d %d\n" % (k, k + 1)
            expected += border_prompt(k)
        output, code = run(data)
        self.assertEqual(output, expected + JOINED)
        self.assertEqual(code, 0)

    def test_line_ends_and_special_bytes(self):
        body = HEADER + COUNT_PROMPT + border_prompt(0) + border_prompt(1) + JOINED
        cases = [
            b"2\r\n0 1\r\n1 2\r\n",
            b"2\n0 1\n1 2",             # the last line without its LF
            b"2\n0 1\n1 2\r",
            b"2\r\n0\r 1\n1 \r2\r\r\n",  # a CR anywhere is dropped
            b"2\x00junk\n0 1\n1 2\n",   # a NUL ends the count's text
            b"2\n1\x00x 2\n0 1\n",      # the line is cut at its first blank, the NUL ends the left text
            b"2\x1a trailing\n0 1\x1a!\n1 2\n",  # 0x1A ends the answer and the rest of its line goes
        ]
        for data in cases:
            self.assertEqual(run(data), (body, 0), data)

    def test_carriage_returns_alone_make_one_answer(self):
        output, code = run(b"2\r0 1\r1 2\r")
        self.assertEqual(output, HEADER + COUNT_PROMPT + FORMAT + COUNT_PROMPT + error_line(100, END_OF_INPUT))
        self.assertEqual(code, 100)

    def test_end_of_input(self):
        cases = [
            (b"", HEADER + COUNT_PROMPT),
            (b"abc\n", HEADER + COUNT_PROMPT + FORMAT + COUNT_PROMPT),
            (b"3\n0 1\n", HEADER + COUNT_PROMPT + prompts(2)),
            (b"2\n0 1\n\r", HEADER + COUNT_PROMPT + prompts(2) + FORMAT + border_prompt(1)),
            (b"2\n0 1\n1 2\x1a", HEADER + COUNT_PROMPT + prompts(2) + JOINED),
        ]
        for data, before in cases:
            output, code = run(data)
            if before.endswith(JOINED):
                self.assertEqual((output, code), (before, 0), data)
            else:
                self.assertEqual((output, code), (before + error_line(100, END_OF_INPUT), 100), data)

    def test_byte_order_mark(self):
        # The three bytes a text editor may put first are not blanks: the
        # answer they lead is refused and asked again, as any other.
        bom = b"\xef\xbb\xbf"
        cases = [
            (bom + b"2\n0 1\n1 2\n", (FORMAT + COUNT_PROMPT) * 3 + error_line(100, END_OF_INPUT), 100),
            (bom + b"1\n1\n0 1\n", FORMAT + COUNT_PROMPT + prompts(1) + JOINED, 0),
            (b"1\n" + bom + b"0 1\n0 1\n", border_prompt(0) + FORMAT + border_prompt(0) + JOINED, 0),
        ]
        for data, after_first_prompt, code in cases:
            self.assertEqual(run(data), (HEADER + COUNT_PROMPT + after_first_prompt, code), data)

    def test_counts_too_large_for_the_table(self):
        for count in (b"2147483647", b"89478486", b"$7FFFFFFF"):
            output, code = run(count + b"\n")
            self.assertEqual(output, HEADER + COUNT_PROMPT + error_line(201, TABLE_TOO_LARGE), count)
            self.assertEqual(code, 201)

    def test_largest_count_gets_a_table(self):
        output, code = run(b"89478485\n0 1\n")
        if (output, code) == (HEADER + COUNT_PROMPT + error_line(203, TABLE_MEMORY), 203):
            reason = overcommit_refusal(89478485 * 20)
            if reason:
                self.skipTest(reason)
        self.assertEqual(output, HEADER + COUNT_PROMPT + prompts(2) + error_line(100, END_OF_INPUT))
        self.assertEqual(code, 100)


if __name__ == "__main__":
    unittest.main()

"""The harness starts again a program that the emulator failed to start, and
only then: a stand-in emulator in front of the real command fails its first
starts the ways wine does, or fails the way the program itself would."""
import os
import stat
import subprocess
import tempfile
import unittest

import harness
import test_interactive
from harness import COMMAND, COUNT_PROMPT, HEADER, JOINED, StartFailed, border_prompt, emulator_environment, run_started

# Counts its starts in $STATE; the first $FAILS of them fail as $MODE says,
# the others run the command it was given.
STAND_IN = """#!/bin/sh
starts=$(($(cat "$STATE" 2>/dev/null || echo 0) + 1))
echo "$starts" > "$STATE"
if [ "$starts" -le "$FAILS" ]; then
  case "$MODE" in
    message) echo "0024:err:virtual:virtual_alloc_first_teb wine: failed to map the shared user data: c0000018" >&2
             exit 1 ;;
    silence) exec sleep 60 ;;
    output) printf 'Runtime'; exit 1 ;;
    output-then-silence) printf 'The program'; exec sleep 60 ;;
    quiet-exit) echo "a line of the program's own" >&2; exit 1 ;;
  esac
fi
exec "$@"
"""

DATA = b"1\n0 1\n"
RESULT = HEADER + COUNT_PROMPT + border_prompt(0) + JOINED

# A silent start is known only when its time runs out, and one timeout serves
# every start of a run: it must leave the real start after it time to finish,
# seconds through an emulator, some milliseconds natively (sanitized too). A
# hang after output began needs only the stand-in's printf.
SILENT_START_TIMEOUT = 20 if harness.EMULATED else 1
HANG_AFTER_OUTPUT_TIMEOUT = 3 if harness.EMULATED else 1


class EmulatorStarts(unittest.TestCase):
    def setUp(self):
        self.directory = tempfile.TemporaryDirectory()
        self.script = os.path.join(self.directory.name, "stand-in")
        with open(self.script, "w") as script:
            script.write(STAND_IN)
        os.chmod(self.script, stat.S_IRWXU)
        self.state = os.path.join(self.directory.name, "starts")
        self.retries_before = len(harness.start_retries)

    def tearDown(self):
        # The stand-in's retries are not the emulator's: the suite's count
        # leaves them out.
        del harness.start_retries[self.retries_before:]
        self.directory.cleanup()

    def run_stand_in(self, mode, fails, timeout=None):
        """(output, errors, code, starts, retries counted) of one run."""
        env = {**(emulator_environment() or os.environ), "STATE": self.state, "MODE": mode, "FAILS": str(fails)}
        before = len(harness.start_retries)
        try:
            output, errors, code = run_started([self.script, *COMMAND], DATA, timeout=timeout, env=env,
                                               emulated=True)
        finally:
            with open(self.state) as state:
                self.starts = int(state.read())
            self.retries = len(harness.start_retries) - before
        return output, errors, code

    def test_start_failures_are_started_again(self):
        # wine's message with no output, and silence until the time runs out.
        for mode, timeout in (("message", None), ("silence", SILENT_START_TIMEOUT)):
            with self.subTest(mode=mode):
                self.assertEqual(self.run_stand_in(mode, 1, timeout), (RESULT, b"", 0))
                self.assertEqual((self.starts, self.retries), (2, 1))
                os.remove(self.state)

    def test_the_same_start_failure_every_time_fails(self):
        with self.assertRaises(StartFailed):
            self.run_stand_in("message", 99)
        self.assertEqual((self.starts, self.retries), (harness.STARTS, harness.STARTS - 1))

    def test_the_programs_own_failures_are_its_result(self):
        # Output and an exit code, or an exit code without wine's message: the
        # first start is the result.
        self.assertEqual(self.run_stand_in("output", 1), (b"Runtime", b"", 1))
        self.assertEqual((self.starts, self.retries), (1, 0))
        os.remove(self.state)
        self.assertEqual(self.run_stand_in("quiet-exit", 1), (b"", b"a line of the program's own\n", 1))
        self.assertEqual((self.starts, self.retries), (1, 0))

    def test_a_hang_after_output_began_fails(self):
        with self.assertRaises(TimeoutError):
            self.run_stand_in("output-then-silence", 1, timeout=HANG_AFTER_OUTPUT_TIMEOUT)
        self.assertEqual((self.starts, self.retries), (1, 0))


class TerminalStarts(EmulatorStarts):
    """The same at a terminal, where the program's output is what the
    terminal shows."""

    def start_stand_in(self, mode, fails, timeout=harness.TIMEOUT):
        env = {**(emulator_environment() or os.environ), "STATE": self.state, "MODE": mode, "FAILS": str(fails)}
        before = len(harness.start_retries)
        try:
            process, master, _ = test_interactive.started_at_terminal(
                HEADER + COUNT_PROMPT, command=[self.script, *COMMAND], env=env, timeout=timeout, retried=True)
            os.close(master)
            process.kill()
            process.wait(harness.TIMEOUT)
        finally:
            with open(self.state) as state:
                self.starts = int(state.read())
            self.retries = len(harness.start_retries) - before

    def test_start_failures_are_started_again(self):
        for mode, timeout in (("message", harness.TIMEOUT), ("silence", SILENT_START_TIMEOUT)):
            with self.subTest(mode=mode):
                self.start_stand_in(mode, 1, timeout)
                self.assertEqual((self.starts, self.retries), (2, 1))
                os.remove(self.state)

    def test_the_same_start_failure_every_time_fails(self):
        with self.assertRaises(StartFailed):
            self.start_stand_in("message", 99)
        self.assertEqual((self.starts, self.retries), (harness.STARTS, harness.STARTS - 1))

    def test_the_programs_own_failures_are_its_result(self):
        for mode in ("output", "quiet-exit"):
            with self.subTest(mode=mode):
                with self.assertRaises(AssertionError):
                    self.start_stand_in(mode, 1)
                self.assertEqual((self.starts, self.retries), (1, 0))
                os.remove(self.state)

    def test_a_hang_after_output_began_fails(self):
        with self.assertRaises(AssertionError):
            self.start_stand_in("output-then-silence", 1, timeout=HANG_AFTER_OUTPUT_TIMEOUT)
        self.assertEqual((self.starts, self.retries), (1, 0))


if __name__ == "__main__":
    unittest.main()

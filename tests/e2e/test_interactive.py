"""The program at a real terminal and as a coprocess behind two pipes: every
prompt must arrive before its answer is typed, with nothing typed ahead."""
import errno
import fcntl
import os
import pty
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import termios
import time
import unittest

import harness
from harness import (COMMAND, COUNT_PROMPT, EMULATED, END_OF_INPUT, FORMAT, HEADER, JOINED, NO_STRACE_UNDER_EMULATOR,
                     ORDER, POSITIVE, SPLIT, STARTS, TIMEOUT, WINDOWS, WRITE, Session, StartFailed, border_prompt,
                     check_errors, emulator_environment, error_line, fail_call, start_failure)

# A person's dialogue: (what must be on screen, what is then typed).
DIALOGUE = [
    (HEADER + COUNT_PROMPT, b"zero"),
    (FORMAT + COUNT_PROMPT, b"-2"),
    (POSITIVE + COUNT_PROMPT, b"3"),
    (border_prompt(0), b"4 6"),
    (border_prompt(1), b"2 2"),
    (ORDER + border_prompt(1), b"0 2"),
    (border_prompt(2), b"2 4"),
]


def start_at_terminal(prefix=lambda terminal: [], echo=True, errors=subprocess.DEVNULL, env=None, command=COMMAND):
    """Starts the program (command) with a pseudo-terminal as its standard
    input and output, in a session of its own so that the terminal is its
    controlling one. prefix(path of the terminal) is the command to run the
    program under; errors is its standard error."""
    master, slave = pty.openpty()
    args = [*prefix(os.ttyname(slave)), *command]
    if not echo:
        attributes = termios.tcgetattr(slave)
        attributes[3] &= ~termios.ECHO
        termios.tcsetattr(slave, termios.TCSANOW, attributes)
    process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=errors, env=env,
                               start_new_session=True,
                               preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    return process, master


def screen(text):
    """Output as the terminal shows it: the line discipline turns LF into CR LF."""
    return text.replace(b"\n", b"\r\n")


def wine_console(transcript):
    """What wine's console shows at a terminal, as the bytes the program wrote
    would show it. wine draws the screen: it hides the cursor around each
    update (ESC [?25l, ESC [?25h), writes a line's trailing blanks as an erase
    to the end of the line and a move to the right (ESC [K ESC [nC). The
    program's CR LF it passes on as CR LF, which the line discipline makes
    CR CR LF, as it does the program's own bytes at a POSIX terminal."""
    text = re.sub(rb"\x1b\[\?25[lh]", b"", transcript)
    return re.sub(rb"\x1b\[K\x1b\[(\d+)C", lambda blanks: b" " * int(blanks.group(1)), text)


def terminal_session(process, master):
    """A session at the terminal. Under wine the terminal is the line
    discipline's, canonical and echoing, until wine's console takes it over
    and makes it raw, which may be after the first prompt is drawn: a key
    typed before that is cooked by the line discipline (Enter becomes LF,
    which wine's console shows as ^J and does not take as Enter). So there
    nothing is typed until the terminal is raw."""
    if not WINDOWS:
        return Session(process, master, lambda text: os.write(master, text))

    def type_when_raw(text):
        deadline = time.monotonic() + TIMEOUT
        while termios.tcgetattr(master)[3] & termios.ICANON:
            if time.monotonic() > deadline:
                raise AssertionError("wine's console never took the terminal over")
            time.sleep(0.01)
        os.write(master, text)
    return Session(process, master, type_when_raw, shown=wine_console)


def nothing_shown(transcript):
    """Whether the terminal got no byte but the console's own drawing (its
    escape sequences): nothing the program wrote."""
    return not re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]", b"", transcript)


def started_at_terminal(first, echo=True, command=COMMAND, env=None, timeout=TIMEOUT, retried=WINDOWS and EMULATED):
    """Starts the program at a terminal and waits for its first output, first;
    returns (process, master, session). Under wine (retried) a start that
    wine failed, as harness.run_started tells it (no byte shown before the
    time ran out, or an exit with wine's start-failure message and nothing
    shown), is made again, STARTS times in all, and counted with the suite's
    other retries; anything the program itself shows, or an exit without
    wine's message, is the program's result at once."""
    env = env or emulator_environment()
    for start in range(1, STARTS + 1):
        with tempfile.TemporaryFile() as errors:
            process, master = start_at_terminal(echo=echo, errors=errors, env=env, command=command)
            session = terminal_session(process, master)
            try:
                session.expect(screen(first), timeout)
                return process, master, session
            except AssertionError:
                if not retried or not nothing_shown(session.transcript):
                    os.close(master)
                    process.kill()
                    process.wait(TIMEOUT)
                    raise
                # The terminal's end can come just before the exit's status:
                # a start that ended is given a moment to be seen ended.
                try:
                    process.wait(2)
                    hung = False
                except subprocess.TimeoutExpired:
                    hung = True
                    process.kill()
                code = process.wait(TIMEOUT)
                os.close(master)
                errors.seek(0)
                why = start_failure(b"", code, errors.read(), hung)
                if why is None:
                    raise
        if start == STARTS:
            raise StartFailed(f"wine failed to start the program at a terminal {STARTS} times running: {why}")
        harness.start_retries.append((COMMAND, why))
        print(f"wine failed to start the program at a terminal ({why}); started again, retry "
              f"{len(harness.start_retries)} of this suite", file=sys.stderr, flush=True)


# At a terminal, Ctrl-C ends the run where it stands with the system's
# default handling: SIGINT here; under wine, whose console turns it into the
# Windows interrupt event, an exit code of 0, which is wine's.
INTERRUPTED = 0 if WINDOWS else -signal.SIGINT


class AtATerminal(unittest.TestCase):
    def test_a_person_typing(self):
        process, master, session = started_at_terminal(DIALOGUE[0][0])
        try:
            for k, (shown, typed) in enumerate(DIALOGUE):
                if k > 0:
                    session.expect(screen(shown))
                session.answer(typed + b"\r")  # Enter; the terminal echoes what is typed
            session.expect(screen(JOINED))
            self.assertEqual(process.wait(TIMEOUT), 0)
        finally:
            os.close(master)
            if process.poll() is None:
                process.kill()

    def test_interrupt_at_a_prompt(self):
        process, master, session = started_at_terminal(HEADER + COUNT_PROMPT)
        try:
            session.answer(b"2\r")
            session.expect(screen(border_prompt(0)))
            session.answer(b"\x03")  # Ctrl-C: SIGINT through the terminal
            self.assertEqual(process.wait(TIMEOUT), INTERRUPTED)
            self.assertNotIn(b"The join", session.rest(timeout=1))
        finally:
            os.close(master)
            if process.poll() is None:
                process.kill()

    @unittest.skipIf(WINDOWS, "Ctrl-D ends input at a POSIX terminal only; wine's console takes it as a key and "
                              "goes on waiting, and its Ctrl-Z is the byte 0x1A, which ends an answer, not the input")
    def test_end_of_input_typed_at_a_prompt(self):
        # Ctrl-D on an empty line: the read gives nothing, which ends the run
        # as the end of a file does.
        for prompts, typed in ((HEADER + COUNT_PROMPT, b""), (HEADER + COUNT_PROMPT + border_prompt(0), b"1\r")):
            process, master = start_at_terminal(echo=False)
            session = terminal_session(process, master)
            try:
                session.expect(screen(HEADER + COUNT_PROMPT))
                if typed:
                    session.answer(typed)
                    session.expect(screen(border_prompt(0)))
                session.answer(b"\x04")
                self.assertEqual(process.wait(TIMEOUT), 100, prompts)
                session.rest(timeout=2)
                self.assertEqual(session.shown_text(), screen(prompts + error_line(100, END_OF_INPUT)), prompts)
            finally:
                os.close(master)
                if process.poll() is None:
                    process.kill()

    def test_lines_pasted_at_once(self):
        # Several answers arrive in one go, before the program has asked for
        # the second: each is still one answer, in order, none lost.
        process, master, session = started_at_terminal(HEADER + COUNT_PROMPT, echo=False)
        try:
            session.answer(b"3\r4 6\r0 2\r2 4\r")
            session.expect(screen(JOINED))
            self.assertEqual(process.wait(TIMEOUT), 0)
            # wine's console echoes each answer as the program reads it.
            echoed = [b"3\r\n", b"4 6\r\n", b"0 2\r\n", b"2 4\r\n"] if WINDOWS else [b""] * 4
            self.assertEqual(session.shown_text(), screen(HEADER + COUNT_PROMPT + echoed[0] + border_prompt(0) + echoed[1] +
                                                          border_prompt(1) + echoed[2] + border_prompt(2) + echoed[3] +
                                                          JOINED))
        finally:
            os.close(master)
            if process.poll() is None:
                process.kill()

    @unittest.skipUnless(shutil.which("strace"), "needs strace")
    @unittest.skipIf(EMULATED, NO_STRACE_UNDER_EMULATOR)
    def test_every_write_at_a_terminal_can_fail(self):
        # On a terminal each line and each prompt is a write of its own. Each
        # fails in turn: the screen shows what the earlier ones wrote, then the
        # error line, then nothing; standard error shows the line too.
        writes = [HEADER, COUNT_PROMPT, FORMAT, COUNT_PROMPT, POSITIVE, COUNT_PROMPT, border_prompt(0),
                  border_prompt(1), ORDER, border_prompt(1), border_prompt(2), JOINED]
        for error, code in (("EIO", errno.EIO), ("ENOSPC", errno.ENOSPC), ("EPIPE", errno.EPIPE)):
            for number in range(1, len(writes) + 1):
                errors = tempfile.TemporaryFile()
                process, master = start_at_terminal(
                    lambda terminal: fail_call(terminal, "write", error, number), echo=False, errors=errors)
                session = Session(process, master, lambda text: os.write(master, text))
                try:
                    for shown, typed in DIALOGUE:
                        try:
                            session.expect(screen(shown))
                        except AssertionError:
                            break  # the failed write ended the run
                        session.answer(typed + b"\r")
                    self.assertEqual(process.wait(TIMEOUT), code, (error, number))
                    session.rest(timeout=2)
                    expected = screen(b"".join(writes[:number - 1]) + error_line(code, WRITE))
                    self.assertEqual(session.transcript, expected, (error, number))
                    errors.seek(0)
                    check_errors(errors.read(), error_line(code, WRITE))
                finally:
                    errors.close()
                    os.close(master)
                    if process.poll() is None:
                        process.kill()


class AsACoprocess(unittest.TestCase):
    def test_driven_through_pipes(self):
        process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                   bufsize=0)
        session = Session(process, process.stdout.fileno(), process.stdin.write)
        try:
            for shown, typed in DIALOGUE:
                session.expect(shown)
                session.answer(typed + b"\n")
            session.expect(JOINED)
            process.stdin.close()
            self.assertEqual(session.rest(), b"")
            self.assertEqual(process.wait(TIMEOUT), 0)
            check_errors(process.stderr.read())
        finally:
            process.stderr.close()
            process.stdout.close()
            if process.poll() is None:
                process.kill()

    def test_split_verdict_through_pipes(self):
        process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, bufsize=0)
        session = Session(process, process.stdout.fileno(), process.stdin.write)
        try:
            for shown, typed in [(HEADER + COUNT_PROMPT, b"2"), (border_prompt(0), b"0 1"),
                                 (border_prompt(1), b"1.5 2")]:
                session.expect(shown)
                session.answer(typed + b"\r\n")
            session.expect(SPLIT)
            self.assertEqual(process.wait(TIMEOUT), 0)
        finally:
            process.stdin.close()
            process.stdout.close()


if __name__ == "__main__":
    unittest.main()

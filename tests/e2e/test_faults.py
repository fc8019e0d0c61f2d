"""Failures of the console and of memory: each ends the run with the error
line after all output that could be written, nothing after it, and the exit
code of the error. When standard output is what failed, the line goes to
standard error as well; otherwise standard error gets nothing."""
import errno
import fcntl
import os
import resource
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (ANSWER_MEMORY, COMMAND, COUNT_PROMPT, DEVICE_FULL, EMULATED, END_OF_INPUT, FINAL_WRITE, HEADER,
                     INPUT_NOT_OPEN, JOINED, NO_DESCRIPTORS_ON_WINDOWS, NO_LIMIT_UNDER_EMULATOR,
                     NO_STRACE_UNDER_EMULATOR, OUTPUT_NOT_OPEN, READ, READER_GONE, SANITIZED, TABLE_MEMORY, TIMEOUT,
                     WINDOWS, WRITE, Feeder, Session, border_prompt, check_errors, error_line, fail_call, held_to,
                     limit_address_space, pipe_path, run, run_started, run_streamed)

RUN = b"2\n0 1\n1 2\n"
RUN_OUTPUT = HEADER + COUNT_PROMPT + border_prompt(0) + border_prompt(1) + JOINED


@unittest.skipIf(WINDOWS, NO_DESCRIPTORS_ON_WINDOWS)
class ClosedAndWrongDescriptors(unittest.TestCase):
    def test_input_closed(self):
        output, code = run(stdin=subprocess.DEVNULL, preexec=lambda: os.close(0))
        self.assertEqual(output, HEADER + COUNT_PROMPT + error_line(104, INPUT_NOT_OPEN))
        self.assertEqual(code, 104)

    def test_input_open_only_for_writing(self):
        with open(os.devnull, "wb") as write_only:
            output, code = run(stdin=write_only)
        self.assertEqual(output, HEADER + COUNT_PROMPT + error_line(104, INPUT_NOT_OPEN))
        self.assertEqual(code, 104)

    def test_output_closed_or_read_only(self):
        _, code = run(RUN, preexec=lambda: os.close(1), errors=error_line(105, OUTPUT_NOT_OPEN))
        self.assertEqual(code, 105)
        with open(os.devnull, "rb") as read_only:
            _, code = run(RUN, stdout=read_only, errors=error_line(105, OUTPUT_NOT_OPEN))
        self.assertEqual(code, 105)

    def test_input_is_a_directory(self):
        directory = os.open(".", os.O_RDONLY | os.O_DIRECTORY)
        try:
            output, code = run(stdin=directory)
        finally:
            os.close(directory)
        self.assertEqual(output, HEADER + COUNT_PROMPT + error_line(errno.EISDIR, READ))
        self.assertEqual(code, 21)


class FullAndBrokenOutput(unittest.TestCase):
    @unittest.skipUnless(os.path.exists("/dev/full"), "needs /dev/full")
    def test_device_full(self):
        # The first write, before the first read, finds the device full; the
        # line can then be seen only on standard error.
        for data in (RUN, b"", b"1\n0 1\n"):
            with open("/dev/full", "wb") as full:
                _, code = run(data, stdout=full, errors=error_line(DEVICE_FULL, WRITE))
            self.assertEqual(code, DEVICE_FULL, data)
        # With standard error full as well, nothing changes but that.
        with open("/dev/full", "wb") as full:
            result = subprocess.run(COMMAND, input=RUN, stdout=full, stderr=full, timeout=TIMEOUT)
        self.assertEqual(result.returncode, DEVICE_FULL)

    def test_reader_gone_before_the_first_write(self):
        read_end, write_end = os.pipe()
        os.close(read_end)
        try:
            process = subprocess.run(COMMAND, input=RUN, stdout=write_end, stderr=subprocess.PIPE, timeout=TIMEOUT)
        finally:
            os.close(write_end)
        self.assertIn(process.returncode, READER_GONE)  # an exit code, not death by SIGPIPE
        check_errors(process.stderr, error_line(process.returncode, WRITE))

    def test_reader_gone_mid_dialogue(self):
        # The reader takes the header and the count prompt, then leaves; the
        # next write, of the prompts and the verdict at exit (all the answers
        # come in one read), finds no reader.
        process = subprocess.Popen(COMMAND, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        session = Session(process, process.stdout.fileno(), None)
        session.expect(HEADER + COUNT_PROMPT)
        process.stdout.close()
        process.stdin.write(RUN)
        process.stdin.close()
        code = process.wait(TIMEOUT)
        self.assertIn(code, READER_GONE)
        check_errors(process.stderr.read(), error_line(code, FINAL_WRITE))
        process.stderr.close()


class NonBlockingDescriptors(unittest.TestCase):
    """Standard input and output inherited as non-blocking pipes: a read
    that finds no answer yet and a write that finds the pipe full must wait
    for the other side, not fail or spin. Under strace the waits are seen:
    the program polls descriptor 0 for input before any answer is there, and
    descriptor 1 for room once its output (far more than the pipe holds, even
    widened to a whole output block) has filled the pipe while nothing reads
    it. Each wait is watched for, not slept for."""

    COUNT = 40000  # about 3 MB of prompts, against a pipe of at most 1 MiB

    @staticmethod
    def wait_for_trace(path, text, process):
        deadline = time.monotonic() + TIMEOUT
        while time.monotonic() < deadline:
            with open(path) as trace:
                if text in trace.read():
                    return
            if process.poll() is not None:
                raise AssertionError(f"the program ended before {text!r} was traced")
            time.sleep(0.01)
        raise AssertionError(f"waited {TIMEOUT}s for {text!r} in the trace")

    def test_inherited_non_blocking_pipes_are_waited_on(self):
        traced = shutil.which("strace") is not None and not EMULATED
        in_read, in_write = os.pipe()
        out_read, out_write = os.pipe()
        for fd in (in_read, out_write):
            fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK)
        directory = tempfile.TemporaryDirectory()
        trace = os.path.join(directory.name, "trace")
        # LeakSanitizer cannot stop the world under a tracer.
        prefix = ["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-o", trace,
                  "-e", "trace=poll,ppoll,write", "-e", "signal=none"] if traced else []
        process = subprocess.Popen([*prefix, *COMMAND], stdin=in_read, stdout=out_write, stderr=subprocess.PIPE)
        os.close(in_read)
        os.close(out_write)
        answers = b"%d\n" % self.COUNT + b"".join(b"%d %d\n" % (k, k + 1) for k in range(self.COUNT))
        feeder = Feeder(os.fdopen(in_write, "wb"), [answers])
        try:
            session = Session(process, out_read, None)
            output = session.expect(HEADER + COUNT_PROMPT)  # asked before the first read
            if traced:
                self.wait_for_trace(trace, "poll([{fd=0, events=POLLIN}]", process)
            feeder.start()
            if traced:  # the output pipe full, nothing reading it
                self.wait_for_trace(trace, "poll([{fd=1, events=POLLOUT}]", process)
            output += session.expect(JOINED) + session.rest()
            self.assertEqual(process.wait(TIMEOUT), 0)
            self.assertEqual(output, HEADER + COUNT_PROMPT +
                             b"".join(border_prompt(k) for k in range(self.COUNT)) + JOINED)
            check_errors(process.stderr.read())
            if traced:  # and before that wait, a write the full pipe refused
                with open(trace) as lines:
                    self.assertRegex(lines.read(), r"(?m)^write\(1, .*= -1 EAGAIN")
        finally:
            feeder.join(TIMEOUT)
            process.stderr.close()
            os.close(out_read)
            if process.poll() is None:
                process.kill()
            directory.cleanup()


REFUSE_LIBRARY = os.environ.get("SEGMENTS_REFUSE_THREADS_LIBRARY", "")
UNPRIVILEGED = 65534  # the user and group nobody: no other process of theirs is expected to run


def scrambled_chain(count):
    """A chain of touching segments in scrambled order: read ahead by helpers,
    its table's pages made ready by the companion, sorted on helpers."""
    lines = [b"%d\n" % count]
    for k in range(count):
        j = (k * 7_654_321) % count
        lines.append(b"%d %d\n" % (j, j + 1))
    return b"".join(lines)


def on_one_processor():
    """The run held to one processor, which starts no helper: the bytes every
    run must give."""
    cpus = sorted(os.sched_getaffinity(0))[:1]
    return held_to(cpus, None)


@unittest.skipIf(WINDOWS or EMULATED, "threads are refused through the Linux program's own thread library")
@unittest.skipIf(SANITIZED, "the sanitizer's runtime must be loaded first and starts threads of its own")
@unittest.skipUnless(hasattr(os, "sched_setaffinity") and len(os.sched_getaffinity(0)) > 1,
                     "needs a second processor, or no helper is asked for")
class ThreadsRefused(unittest.TestCase):
    """The system refuses the helpers' threads: the run gives the bytes and
    exit code of a run on one processor, which starts none."""

    CASES = {
        "a short dialogue": b"zero\n3\n4 6\n2 2\n0 2\n2 4\n",
        "a table sorted on helpers": scrambled_chain(200_000),
        "input that ends early": b"4\n0 1\n1 2\n",
    }

    def setUp(self):
        self.directory = tempfile.mkdtemp()
        os.chmod(self.directory, 0o777)
        self.calls = os.path.join(self.directory, "calls")

    def tearDown(self):
        shutil.rmtree(self.directory)

    def thread_calls(self):
        try:
            with open(self.calls) as calls:
                return calls.read()
        finally:
            if os.path.exists(self.calls):
                os.remove(self.calls)

    def expect_as_on_one_processor(self, data, what, env, preexec=None, command=COMMAND):
        alone = run_started(COMMAND, data, preexec=on_one_processor())
        refused = run_started(command, data, preexec=preexec, env=env)
        check_errors(refused[1])
        self.assertEqual(refused[2], alone[2], what)
        self.assertTrue(refused[0] == alone[0], f"{what}: the output differs from the run on one processor; its "
                                                f"last bytes {refused[0][-200:]!r}")

    @unittest.skipUnless(REFUSE_LIBRARY, "the build has no library to refuse threads (a sanitized or cross build)")
    def test_thread_starts_refused_by_the_thread_library(self):
        # Refused from the first start on, from the second (one helper
        # runs) and from the third, where the run makes that many starts
        # (with two processors a short dialogue makes one).
        for name, data in self.CASES.items():
            env = {**os.environ, "LD_PRELOAD": REFUSE_LIBRARY, "SEGMENTS_THREAD_CALLS": self.calls,
                   "SEGMENTS_REFUSE_THREADS_FROM": str(1 << 30)}
            run_started(COMMAND, data, env=env)
            starts = self.thread_calls().count("s")
            self.assertGreater(starts, 0, f"{name}: no thread was started")
            for first_refused in (1, 2, 3):
                if first_refused > starts:
                    continue
                what = f"{name}, starts refused from start {first_refused} on"
                env["SEGMENTS_REFUSE_THREADS_FROM"] = str(first_refused)
                self.expect_as_on_one_processor(data, what, env)
                calls = self.thread_calls()
                self.assertIn("r", calls, f"{what}: no start was refused ({calls!r})")
                self.assertEqual(calls.count("s"), calls.index("r"), f"{what}: {calls!r}")

    @unittest.skipUnless(REFUSE_LIBRARY, "the build has no library to see the thread starts")
    @unittest.skipUnless(hasattr(os, "geteuid") and os.geteuid() == 0,
                         "only root can run the program as another user held to one process")
    def test_an_unprivileged_user_held_to_one_process(self):
        # The kernel refuses every thread of a user held to one process: the
        # process itself is the one.
        program = os.path.join(self.directory, os.path.basename(COMMAND[-1]))
        shutil.copy(COMMAND[-1], program)
        os.chmod(program, 0o755)

        def unprivileged():
            resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
            os.setgroups([])
            os.setgid(UNPRIVILEGED)
            os.setuid(UNPRIVILEGED)

        env = {**os.environ, "LD_PRELOAD": REFUSE_LIBRARY, "SEGMENTS_THREAD_CALLS": self.calls}
        for name, data in self.CASES.items():
            try:
                self.expect_as_on_one_processor(data, name, env, unprivileged, [*COMMAND[:-1], program])
            except subprocess.SubprocessError as error:
                self.skipTest(f"the program could not be started as user {UNPRIVILEGED} under a limit of one "
                              f"process (another process of that user may run): {error}")
            calls = self.thread_calls()
            self.assertIn("e", calls, f"{name}: the system refused no start ({calls!r})")
            self.assertNotIn("s", calls, f"{name}: {calls!r}")


@unittest.skipIf(SANITIZED, "the sanitizer maps terabytes of address space, so no address-space limit can be set")
@unittest.skipIf(EMULATED, NO_LIMIT_UNDER_EMULATOR)
class MemoryLimits(unittest.TestCase):
    LIMIT_MB = 256

    def test_table_beyond_the_limit(self):
        output, code = run(b"30000000\n0 1\n", preexec=limit_address_space(self.LIMIT_MB))
        self.assertEqual(output, HEADER + COUNT_PROMPT + error_line(203, TABLE_MEMORY))
        self.assertEqual(code, 203)
        # Without the limit the same table is had, and costs nothing until filled.
        output, code = run(b"30000000\n0 1\n")
        self.assertEqual(output, HEADER + COUNT_PROMPT + border_prompt(0) + border_prompt(1) +
                         error_line(100, END_OF_INPUT))

    def test_answer_beyond_the_limit(self):
        digits = 320 << 20

        def chunks():
            yield b"1\n"
            block = b"0" * (1 << 20)
            for _ in range(digits >> 20):
                yield block
            yield b"1 2\n"

        tail, _, code, _ = run_streamed(chunks(), preexec=limit_address_space(self.LIMIT_MB))
        self.assertEqual(code, 203)
        self.assertTrue(tail.endswith(HEADER + COUNT_PROMPT + border_prompt(0) + error_line(203, ANSWER_MEMORY)), tail)
        tail, _, code, _ = run_streamed(chunks())
        self.assertEqual((tail[-len(JOINED):], code), (JOINED, 0))


    @unittest.skipUnless(hasattr(os, "sched_setaffinity") and len(os.sched_getaffinity(0)) > 1,
                         "needs more than one processor")
    def test_helpers_give_their_memory_back(self):
        # The smallest limit at which a run on one processor (no helper
        # threads) completes, to the MiB: on all processors, with the helpers
        # started once the table is had, the same run completes under it too,
        # as they give their memory back when a long answer needs it; with a
        # table of a few segments and with one of 100,000.
        for count in (3, 100_000):
            with self.subTest(count=count):
                self.check_limit_with_helpers(count)

    def check_limit_with_helpers(self, count):
        def chunks():
            yield b"%d\n" % count
            yield b"".join(b"%d %d\n" % (k, k + 1) for k in range(count - 1))
            block = b"0" * (1 << 20)
            for _ in range(100):
                yield block
            yield b"%d %d\n" % (count - 1, count)

        def completes(megabytes, cpus):
            limit = limit_address_space(megabytes)

            def apply():
                os.sched_setaffinity(0, cpus)
                limit()
            tail, _, code, _ = run_streamed(chunks(), preexec=apply)
            self.assertIn(code, (0, 203))
            return code == 0

        every = sorted(os.sched_getaffinity(0))
        low, high = 64, 512  # fails, completes
        self.assertFalse(completes(low, every[:1]))
        self.assertTrue(completes(high, every[:1]))
        while high - low > 1:
            middle = (low + high) // 2
            if completes(middle, every[:1]):
                high = middle
            else:
                low = middle
        self.assertTrue(completes(high, every), high)


@unittest.skipUnless(shutil.which("strace"), "needs strace")
@unittest.skipIf(EMULATED, NO_STRACE_UNDER_EMULATOR)
class InjectedFaults(unittest.TestCase):
    """Every write of a run fails in turn, through strace's fault injection,
    until the run completes: the output is what the earlier writes wrote, then
    the error line, then nothing, and standard error holds the same line. Only
    the program's calls on its own standard input or output are counted and
    made to fail. Each runner returns (output, code, standard error)."""

    @staticmethod
    def from_files(syscall, number, error, data):
        """Standard input and output are regular files, which -P names."""
        with tempfile.TemporaryDirectory() as directory:
            answers, output = os.path.join(directory, "answers"), os.path.join(directory, "output")
            with open(answers, "wb") as file:
                file.write(data)
            with open(answers, "rb") as stdin, open(output, "w+b") as stdout:
                target = answers if syscall == "read" else output
                result = subprocess.run([*fail_call(target, syscall, error, number), *COMMAND],
                                        stdin=stdin, stdout=stdout, stderr=subprocess.PIPE, timeout=TIMEOUT)
                stdout.seek(0)
                return stdout.read(), result.returncode, result.stderr

    # The dialogue of PACED, as (what the program writes, the answer to it).
    PACED = [(HEADER + COUNT_PROMPT, b"2\n"), (border_prompt(0), b"0 1\n"), (border_prompt(1), b"bad\n"),
             (b"Invalid number format!\r\n" + border_prompt(1), b"1 2\n")]
    PACED_OUTPUT = b"".join(text for text, _ in PACED) + JOINED

    @classmethod
    def paced(cls, syscall, number, error, _data):
        """Answers one line at a time, each after the program has asked: every
        prompt is then a write of its own. The failing calls are those on the
        output pipe."""
        assert syscall == "write"
        read_end, write_end = os.pipe()
        command = [*fail_call(pipe_path(write_end), syscall, error, number), *COMMAND]
        process = subprocess.Popen(command, stdin=subprocess.PIPE, stdout=write_end, stderr=subprocess.PIPE,
                                   bufsize=0)
        os.close(write_end)
        session = Session(process, read_end, process.stdin.write)
        output = b""
        try:
            for prompt, answer in cls.PACED:
                output += session.expect(prompt, timeout=TIMEOUT)
                session.answer(answer)
        except (AssertionError, BrokenPipeError):
            pass  # the run ended early, as a failed write makes it
        process.stdin.close()
        output += session.rest(timeout=TIMEOUT)
        os.close(read_end)
        code = process.wait(TIMEOUT)
        with process.stderr:
            return output, code, process.stderr.read()

    def write_loop(self, data, clean, runner, error, code):
        places = set()
        prefixes = []
        for number in range(1, 20):
            output, got, errors = runner("write", number, error, data)
            if got == 0:
                self.assertEqual((output, errors), (clean, b""))
                break
            self.assertEqual(got, code, (number, output))
            line_at = output.rfind(b"Runtime error")
            self.assertGreaterEqual(line_at, 0, output)
            before, line = output[:line_at], output[line_at:]
            self.assertIn(line, (error_line(code, WRITE), error_line(code, FINAL_WRITE)), number)
            self.assertTrue(clean.startswith(before), (number, output))
            self.assertEqual(errors, line, number)
            places.add(line)
            prefixes.append(len(before))
        else:
            self.fail("the run never completed")
        self.assertEqual(prefixes, sorted(set(prefixes)), "each failing write comes later in the output")
        return places, len(prefixes)

    def test_every_write_from_a_file(self):
        places, writes = self.write_loop(RUN, RUN_OUTPUT, self.from_files, "EIO", errno.EIO)
        self.assertEqual(writes, 2)  # all before the one read, then everything else at exit
        self.assertEqual(places, {error_line(5, WRITE), error_line(5, FINAL_WRITE)})

    def test_every_write_through_paced_pipes(self):
        for error, code in (("EIO", errno.EIO), ("ENOSPC", errno.ENOSPC), ("EPIPE", errno.EPIPE)):
            places, writes = self.write_loop(b"", self.PACED_OUTPUT, self.paced, error, code)
            self.assertEqual(writes, 5, error)  # four prompts before reads, the verdict at exit
            self.assertEqual(places, {error_line(code, WRITE), error_line(code, FINAL_WRITE)}, error)

    def test_failing_reads(self):
        # Standard output works, so standard error gets nothing.
        cases = [("EIO", (HEADER + COUNT_PROMPT + error_line(5, READ), 5, b"")),
                 ("EISDIR", (HEADER + COUNT_PROMPT + error_line(21, READ), 21, b"")),
                 ("EINTR", (RUN_OUTPUT, 0, b""))]  # an interrupted read is simply made again
        for error, expected in cases:
            self.assertEqual(self.from_files("read", 1, error, RUN), expected, error)

    def test_error_line_refused(self):
        # Input ends at the first read; the write of the error line that says
        # so fails, so the line is seen only on standard error.
        self.assertEqual(self.from_files("write", 2, "EIO", b""),
                         (HEADER + COUNT_PROMPT, 100, error_line(100, END_OF_INPUT)))


if __name__ == "__main__":
    unittest.main()

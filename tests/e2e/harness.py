"""Runs the built program with exact input bytes and looks at exact output.

The program's path comes from the SEGMENTS environment variable; a program
built for another machine is started through the command in SEGMENTS_EMULATOR
(qemu-user, wine), SEGMENTS_TARGET says which system it was built for and
SEGMENTS_POINTER_BITS how wide its addresses are. SEGMENTS_NATIVE=1 says that
the command is the target's own loader, which this machine's kernel and
processor run themselves (32-bit x86 programs on x86-64): nothing is
emulated, and strace and address-space limits apply to the program as they do
to one built for this machine.
Every run has a timeout, so a missing flush or a hang fails a test instead of
stalling it.
"""
import atexit
import errno
import os
import resource
import select
import shlex
import signal
import subprocess
import sys
import tempfile
import threading
import time

PROGRAM = os.environ.get("SEGMENTS", "build/segments")
EMULATOR = shlex.split(os.environ.get("SEGMENTS_EMULATOR", ""))
COMMAND = [*EMULATOR, PROGRAM]
SANITIZED = os.environ.get("SEGMENTS_SANITIZED") == "1"
NATIVE = os.environ.get("SEGMENTS_NATIVE") == "1"
EMULATED = bool(EMULATOR) and not NATIVE
WINDOWS = os.environ.get("SEGMENTS_TARGET") == "windows"
POINTER_BITS = int(os.environ.get("SEGMENTS_POINTER_BITS", "64"))
TIMEOUT = 120 if SANITIZED or EMULATED else 60

if WINDOWS and EMULATED:
    # The first wine process starts wine's server, which holds that process's
    # standard error open until it stops, seconds after the last process;
    # started here with none, it serves the runs that follow at once.
    subprocess.run(COMMAND, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=TIMEOUT)

# Conditions under which a test cannot run, each with its reason.
NO_STRACE_UNDER_EMULATOR = "strace would count and fail the emulator's own calls, not the program's"
NO_LIMIT_UNDER_EMULATOR = "the emulator's own reservations take the address space a limit would leave"
NO_DESCRIPTORS_ON_WINDOWS = ("wine gives a closed, one-way or directory descriptor a handle of its own, so a Windows "
                             "program never sees it missing or of the wrong kind")

# The system's error numbers for what the tests provoke. On Windows they are
# GetLastError's: a pipe whose reader has gone is ERROR_BROKEN_PIPE (109) at
# the first write and ERROR_NO_DATA (232) after it; wine reports it as
# ERROR_PIPE_NOT_CONNECTED (233). A full disk is ERROR_DISK_FULL (112).
if WINDOWS:
    READER_GONE = (109, 232, 233)
    DEVICE_FULL = 112
else:
    READER_GONE = (errno.EPIPE,)
    DEVICE_FULL = errno.ENOSPC

HEADER = b"The program determines if the join of the segments is a segment\r\n"
COUNT_PROMPT = b"Input the number of lines -> "
FORMAT = b"Invalid number format!\r\n"
POSITIVE = b"The number should be positive!\r\n"
ORDER = b"The right border should be more than the left!\r\n"
JOINED = b"The join of the segments IS a segment\r\n"
SPLIT = b"The join of the segments IS NOT a segment\r\n"


def border_prompt(index):
    return b"Input left and right borders of the segment #%d divided with a space -> " % index


def error_line(number, place):
    return b"Runtime error %3d at %08X\r\n" % (number, place)


# Places in the program where a failure is detected (the error line's hex digits).
OUTPUT_NOT_OPEN, WRITE, FINAL_WRITE, INPUT_NOT_OPEN, READ, END_OF_INPUT, ANSWER_MEMORY = 1, 2, 3, 4, 5, 6, 7
TABLE_TOO_LARGE, TABLE_MEMORY = 0xA, 0xB


def fail_call(path, syscall, error, number):
    """The command prefix that runs the program under strace and makes the
    number-th call of syscall on path fail with error. With -P only calls on
    that file are traced and counted, so whatever the runtime reads or writes
    before main (the loader, the sanitizer's look at its own mappings) moves
    nothing. LeakSanitizer cannot stop the world under a tracer, so it is off."""
    return ["env", "ASAN_OPTIONS=detect_leaks=0", "strace", "-qq", "-o", os.devnull, "-P", path,
            "-e", f"trace={syscall}", "-e", f"inject={syscall}:error={error}:when={number}"]


def pipe_path(fd):
    """The name the kernel gives the anonymous pipe fd is an end of, as in
    /proc/PID/fd, which is what strace's -P compares."""
    return "pipe:[%d]" % os.fstat(fd).st_ino


def check_errors(got, expected=b""):
    """Standard error gets the error line only when standard output is what
    failed, and nothing else ever."""
    if got != expected:
        raise AssertionError(f"standard error held {got!r}, not {expected!r}")


# An emulator sometimes fails to start a program at all: wine about once in
# a thousand starts under load, with its own message and no byte of output,
# or by hanging while it sets up. Such a start is made again, STARTS times in
# all, and counted; anything the program itself did (any output, an exit code
# with output, a hang after output began) is its result at once, and so is a
# start that failed STARTS times running.
START_FAILURES = (b"failed to map the shared user data",)  # wine's, in its err:virtual channel
STARTS = 3
start_retries = []  # (command, why), one for each start made again


class StartFailed(Exception):
    pass


def emulator_environment():
    """The environment for a start through wine: its start-failure messages are
    in the err class of its virtual-memory channel, which WINEDEBUG=-all hides."""
    if not (WINDOWS and EMULATED):
        return None
    return {**os.environ, "WINEDEBUG": os.environ.get("WINEDEBUG", "-all") + ",err+virtual"}


def start_failure(output, code, errors, hung):
    """Why a finished start is the emulator's failure to start the program, or
    None when it is the program's own result."""
    if output:
        return None
    if hung:
        return "no output before the time ran out"
    if code != 0:
        for message in START_FAILURES:
            if message in errors:
                return message.decode()
    return None


def run_once(command, data, stdin, stdout, preexec, timeout, env):
    """One start: (output, errors, code, hung)."""
    process = subprocess.Popen(command, stdin=subprocess.PIPE if stdin is None else stdin, stdout=stdout,
                               stderr=subprocess.PIPE, preexec_fn=preexec, env=env)
    try:
        output, errors = process.communicate(data if stdin is None else None, timeout=timeout)
        return output, errors, process.returncode, False
    except subprocess.TimeoutExpired:
        process.kill()
        output, errors = process.communicate()
        return output, errors, process.returncode, True


def run_started(command, data=b"", stdin=None, stdout=subprocess.PIPE, preexec=None, timeout=None, env=None,
                emulated=EMULATED):
    """Runs command as run does; when it starts the program through an
    emulator and the output is seen here, a start that the emulator failed is
    made again. Returns (output, errors, code); a hang raises TimeoutError."""
    timeout = TIMEOUT if timeout is None else timeout
    retried = emulated and stdout is subprocess.PIPE
    for start in range(1, STARTS + 1):
        output, errors, code, hung = run_once(command, data, stdin, stdout, preexec, timeout, env)
        why = start_failure(output, code, errors, hung) if retried else None
        if why is None:
            if hung:
                raise TimeoutError(f"the program did not finish; its output: {(output or b'')[-300:]!r}")
            return output, errors, code
        if start == STARTS:
            raise StartFailed(f"the emulator failed to start the program {STARTS} times running: {why}")
        start_retries.append((command, why))
        print(f"{os.path.basename(command[0])} failed to start the program ({why}); started again,"
              f" retry {len(start_retries)} of this suite", file=sys.stderr, flush=True)


def processor_sets():
    """The processors a run may use: one, two and all that this process may
    use (fewer sets when there are fewer). The program's helper threads
    depend on the count; its output never may."""
    if not hasattr(os, "sched_getaffinity"):
        return [None]
    # Under wine the Windows program's affinity mask is the one it is started
    # with, as a Linux program's is.
    every = sorted(os.sched_getaffinity(0))
    sets = []
    for cpus in (every[:1], every[:2], every):
        if cpus not in sets:
            sets.append(cpus)
    return sets


PROCESSOR_SETS = processor_sets()


def held_to(cpus, preexec):
    def apply():
        if cpus is not None:
            os.sched_setaffinity(0, cpus)
        if preexec is not None:
            preexec()
    return apply


def run(data=b"", stdin=None, stdout=subprocess.PIPE, preexec=None, errors=b""):
    """Runs the program on data (or on the given stdin); returns (output, code)
    once its standard error is found to hold exactly errors. A run on data is
    made once on each processor set, and all must give the same bytes and
    exit code."""
    results = []
    for cpus in PROCESSOR_SETS if stdin is None else [None]:
        output, got, code = run_started(COMMAND, data, stdin, stdout, held_to(cpus, preexec),
                                        env=emulator_environment())
        check_errors(got, errors)
        results.append((output, code))
        if results[0] != results[-1]:
            raise AssertionError(f"held to processors {cpus} the run gave {results[-1]!r}, not {results[0]!r}")
    return results[0]


@atexit.register
def report_retries():
    if EMULATED:
        print(f"emulator start retries: {len(start_retries)}", file=sys.stderr, flush=True)


def limit_address_space(megabytes):
    def apply():
        limit = megabytes << 20
        resource.setrlimit(resource.RLIMIT_AS, (limit, limit))
    return apply


class Feeder(threading.Thread):
    """Writes chunks to a pipe from a thread; the reader may end early."""

    def __init__(self, pipe, chunks):
        super().__init__(daemon=True)
        self.pipe, self.chunks = pipe, chunks

    def run(self):
        try:
            for chunk in self.chunks:
                self.pipe.write(chunk)
        except (BrokenPipeError, ValueError):
            pass
        finally:
            try:
                self.pipe.close()
            except BrokenPipeError:
                pass


def has_gnu_time():
    try:
        result = subprocess.run(["/usr/bin/time", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                timeout=TIMEOUT)
    except OSError:
        return False
    return b"GNU" in result.stdout


GNU_TIME = has_gnu_time()
NO_GNU_TIME = "the peak memory is measured by GNU time, and /usr/bin/time is not GNU time"


def run_streamed(chunks, preexec=None, keep_tail=4096, timeout=None):
    """Feeds chunks through a pipe and reads the output through another,
    keeping only its tail. Returns (tail, output size, code, peak RSS in KiB).
    The peak is taken by /usr/bin/time: a child forked from this process would
    count this process's memory from before its exec. Without GNU time there
    the run is the same and the peak None. A run that has not ended within
    timeout seconds (TIMEOUT) is killed, whether or not it writes, and fails."""
    timeout = TIMEOUT if timeout is None else timeout
    with tempfile.NamedTemporaryFile("r") as peak, tempfile.TemporaryFile() as errors:
        measure = ["/usr/bin/time", "-f", "%M", "-o", peak.name] if GNU_TIME else []
        # In a process group of its own, so that the program under time or an
        # emulator is killed with it.
        process = subprocess.Popen([*measure, *COMMAND], stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=errors,
                                   preexec_fn=preexec, start_new_session=True)
        expired = threading.Event()

        def expire():
            expired.set()
            os.killpg(process.pid, signal.SIGKILL)
        timer = threading.Timer(timeout, expire)
        timer.start()
        try:
            feeder = Feeder(process.stdin, chunks)
            feeder.start()
            tail, size = b"", 0
            while True:
                block = process.stdout.read1(1 << 20)
                if not block:
                    break
                size += len(block)
                tail = (tail + block)[-keep_tail:]
            process.stdout.close()
            code = process.wait(timeout)
            feeder.join(10)
        finally:
            timer.cancel()
        if expired.is_set():
            raise TimeoutError(f"the program did not finish in {timeout} s; its output's last bytes: {tail[-300:]!r}")
        errors.seek(0)
        check_errors(errors.read())
        return tail, size, code, int(peak.read().split()[-1]) if GNU_TIME else None


class Session:
    """Drives the program through its standard input and output the way a
    person or a program would: it waits for each expected text before it
    answers, with a bounded wait, and never types ahead."""

    def __init__(self, process, read_fd, write, shown=None):
        self.process, self.read_fd, self.write = process, read_fd, write
        self.seen = b""        # received and not yet matched
        self.transcript = b""  # everything received
        # shown(transcript): what the received bytes show, where that is not
        # the bytes themselves (a console that draws the screen)
        self.shown, self.matched = shown, 0

    def receive(self, block):
        self.transcript += block
        if self.shown is None:
            self.seen += block
        else:
            self.seen = self.shown(self.transcript)[self.matched:]

    def shown_text(self):
        """Everything received, as it shows."""
        return self.transcript if self.shown is None else self.shown(self.transcript)

    def expect(self, text, timeout=TIMEOUT):
        deadline = time.monotonic() + timeout
        while text not in self.seen:
            left = deadline - time.monotonic()
            if left <= 0:
                raise AssertionError(f"waited {timeout}s for {text!r}; got {self.seen[-300:]!r}")
            ready, _, _ = select.select([self.read_fd], [], [], left)
            if ready:
                try:
                    block = os.read(self.read_fd, 65536)
                except OSError:  # a terminal whose other side has gone
                    block = b""
                if not block:
                    raise AssertionError(f"output ended before {text!r}; got {self.seen[-300:]!r}")
                self.receive(block)
        at = self.seen.index(text) + len(text)
        before, self.seen = self.seen[:at], self.seen[at:]
        self.matched += at
        return before

    def answer(self, text):
        self.write(text)

    def rest(self, timeout=TIMEOUT):
        """Everything until the output ends."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            ready, _, _ = select.select([self.read_fd], [], [], deadline - time.monotonic())
            if not ready:
                break
            try:
                block = os.read(self.read_fd, 65536)
            except OSError:
                block = b""
            if not block:
                break
            self.receive(block)
        rest, self.seen = self.seen, b""
        self.matched += len(rest)
        return rest

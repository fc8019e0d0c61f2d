#!/usr/bin/env python3
"""Builds the release program and its stage benchmark, then runs the whole
program on generated inputs and prints, per size: ns per segment with output
to /dev/null and to a regular file, the sum of the stage costs measured in the
same run, their ratio, and the peak resident memory; then how much slower the
same chain runs with its borders written with 21 digits (roundtrip) or as
"-4.82190200e-22" (scientific), whole and in the conversion stage alone; then
the program's sort beside the two-scan loop that defines it, on random,
ascending and all-equal keys, and the ratio of the two. Per size it also
prints each stage, the system time and page faults of a whole run per
segment, and with --baseline the whole run's time beside another build of the
program: the two run in turn on the same input, the median of the per-pair
ratios.

    bench/run.py            10^5 and 10^6 segments
    bench/run.py --full     also 10^7
    bench/run.py --smoke    10^4 only, each measurement once and as short as
                            it can be: a check that all of it runs and of
                            the verdicts (CI), in well under a second
    bench/run.py --baseline OTHER/segments    also the ratio to that program
    bench/run.py --targets --baseline OTHER/segments
        only the targets against that program: 10^7 chain segments from a
        file on all processors, held to two and to one, 10^6 on all, 10^7
        from a pipe, the peak memory per segment, and the conversion stages
        beside those of the stage benchmark built with it (OTHER/bench)
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
VERDICT = b"The join of the segments IS a segment\r\n"


def say(text):
    """What is being done now, on standard error; the figures go to standard output."""
    print(f"bench: {text}", file=sys.stderr, flush=True)


def build():
    say("building the bench preset in build-bench")
    subprocess.run(["cmake", "--preset", "bench"], cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "bench", "-j", str(os.cpu_count() or 2)], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    return os.path.join(ROOT, "build-bench")


def best_costs(build_dir, name_filter, min_time, repeat, *options):
    """ns per segment of each benchmark the filter selects, the best of repeat
    measurements, as the whole runs are."""
    result = subprocess.run(
        [os.path.join(build_dir, "bench", "stages_bench"), "--benchmark_format=json",
         f"--benchmark_filter={name_filter}", f"--benchmark_min_time={min_time}",
         f"--benchmark_repetitions={repeat}", *options],
        check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    costs = {}
    for entry in json.loads(result.stdout)["benchmarks"]:
        if entry.get("run_type", "iteration") == "iteration":
            # The counter is an inverted rate: seconds per segment.
            ns = entry["ns_per_segment"] * 1e9
            costs[entry["run_name"]] = min(ns, costs.get(entry["run_name"], ns))
    return costs


def stage_costs(build_dir, count, repeat, quick):
    """ns per segment of each stage for a table of count segments."""
    # The program's sort is timed by the clock, as it runs on the helpers too.
    stages = ["BM_ReadAnswers", "BM_ParseFast", "BM_WritePrompts", f"BM_Sort/{count}/real_time", f"BM_Sweep/{count}"]
    styles = ["BM_ParseRoundtrip", "BM_ParseScientific"]
    say(f"{count:,} segments: measuring the stages, best of {repeat}")
    costs = best_costs(build_dir, "^(" + "|".join(stages + styles) + ")$", SMOKE_TIME if quick else 0.3, repeat)
    return ({name.split("/")[0][3:]: costs[name] for name in stages},
            {name[len("BM_Parse"):].lower(): costs[name] for name in styles})


SORT_KEYS = ["random", "ascending", "equal"]

# Seconds each benchmark runs in a smoke run: one iteration, as it proves
# only that the benchmark works.
SMOKE_TIME = 1e-6


def sort_costs(build_dir, count, repeat, quick):
    """ns per record of the program's sort and of the two-scan loop that
    defines it, on random, ascending and all-equal keys, the runs of the two
    interleaved so that both see the same machine."""
    say(f"{count:,} segments: measuring the sort against its two-scan loop, best of {repeat}")
    costs = best_costs(build_dir, f"^BM_Sort(Loop|Fast)/({'|'.join(SORT_KEYS)})/{count}$", SMOKE_TIME if quick else 0.5,
                       repeat, "--benchmark_enable_random_interleaving=true")
    return {keys: (costs[f"BM_SortLoop/{keys}/{count}"], costs[f"BM_SortFast/{keys}/{count}"]) for keys in SORT_KEYS}


def make_input(build_dir, count, layout, path):
    say(f"{count:,} segments: generating the {layout} input")
    with open(path, "wb") as answers:
        subprocess.run([os.path.join(build_dir, "bench", "make_input"), str(count), layout], stdout=answers, check=True)
        # The input's writeback would otherwise run during the first runs;
        # this file's alone, not the whole machine's.
        os.fsync(answers.fileno())


def check_verdict(output_path, what):
    with open(output_path, "rb") as output:
        output.seek(-len(VERDICT), os.SEEK_END)
        if output.read() != VERDICT:
            sys.exit(f"wrong verdict at {what}")
    os.remove(output_path)


def whole_run(program, input_path, output_path):
    """Seconds of wall time of one run, started directly so that little but
    the program itself is timed."""
    return whole_run_usage(program, input_path, output_path)[0]


def whole_run_usage(program, input_path, output_path):
    """Wall seconds, system seconds and minor page faults of one run; the
    last two are the kernel's own accounting of the finished child, as GNU
    time reports them."""
    with open(input_path, "rb") as answers, open(output_path, "wb") as output:
        start = time.perf_counter()
        child = subprocess.Popen([program], stdin=answers, stdout=output)
        _, status, usage = os.wait4(child.pid, 0)
        wall = time.perf_counter() - start
        child.returncode = os.waitstatus_to_exitcode(status)
        if child.returncode != 0:
            sys.exit(f"{program} ended with {child.returncode}")
        return wall, usage.ru_stime, usage.ru_minflt


def ratio_to_baseline(program, baseline, input_path, pairs):
    """The median over pairs of this program's wall time over the baseline's,
    the two run in turn on the same input to /dev/null, and the median
    system seconds of each, measured alike."""
    ratios, ours_system, baseline_system = [], [], []
    for _ in range(pairs):
        ours, system, _ = whole_run_usage(program, input_path, os.devnull)
        ours_system.append(system)
        theirs, system, _ = whole_run_usage(baseline, input_path, os.devnull)
        baseline_system.append(system)
        ratios.append(ours / theirs)
    return statistics.median(ratios), statistics.median(ours_system), statistics.median(baseline_system)


def have_gnu_time():
    try:
        result = subprocess.run(["/usr/bin/time", "--version"], stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
    except OSError:
        return False
    return b"GNU" in result.stdout


def held_to(cpus):
    return None if cpus is None else (lambda: os.sched_setaffinity(0, cpus))


def timed(program, input_path, cpus, piped):
    """Wall seconds of one run to /dev/null held to cpus (None: all), its
    input from the file or through cat and a pipe."""
    with open(input_path, "rb") as answers, open(os.devnull, "wb") as output:
        start = time.perf_counter()
        if piped:
            feeder = subprocess.Popen(["cat", input_path], stdout=subprocess.PIPE, preexec_fn=held_to(cpus))
            child = subprocess.Popen([program], stdin=feeder.stdout, stdout=output, preexec_fn=held_to(cpus))
            feeder.stdout.close()
        else:
            child = subprocess.Popen([program], stdin=answers, stdout=output, preexec_fn=held_to(cpus))
        code = child.wait()
        wall = time.perf_counter() - start
        if piped:
            feeder.wait()
        if code != 0:
            sys.exit(f"{program} ended with {code}")
        return wall


def paired_ratio(program, baseline, input_path, pairs, cpus=None, piped=False):
    """The median over pairs of this program's wall time over the
    baseline's, the two run in turn."""
    ratios = []
    for _ in range(pairs):
        ours = timed(program, input_path, cpus, piped)
        ratios.append(ours / timed(baseline, input_path, cpus, piped))
    return statistics.median(ratios), min(ratios), max(ratios)


def targets(build_dir, program, baseline, pairs):
    """The whole-run targets, each the median of the per-pair ratios."""
    every = sorted(os.sched_getaffinity(0))
    rows = []
    with tempfile.TemporaryDirectory() as scratch:
        for count in (10**7, 10**6):
            path = os.path.join(scratch, f"chain{count}.txt")
            make_input(build_dir, count, "chain", path)
            cases = [(f"all {len(every)} processors", None, False, 0.33 if count == 10**7 else 0.45)]
            if count == 10**7:
                cases += [("held to 2 processors", every[:2], False, 0.70), ("held to 1 processor", every[:1], False, 0.98),
                          (f"from a pipe, all {len(every)} processors", None, True, 0.42)]
            for name, cpus, piped, target in cases:
                say(f"{count:,} segments, {name}: {pairs} pairs against the baseline")
                rows.append((count, name, target, *paired_ratio(program, baseline, path, pairs, cpus, piped)))
            if count == 10**7:
                peak = peak_memory(program, path)
    print(f"| segments | run | target | median of {pairs} ratios | least | most |")
    print("|---:|---|---:|---:|---:|---:|")
    for count, name, target, median, least, most in rows:
        print(f"| {count:,} | {name} | ≤ {target:.2f} | {median:.3f} | {least:.3f} | {most:.3f} |")
    per_segment = (peak * 1024 - 8 * 2**20) / 10**7
    print(f"\npeak memory at 10,000,000 segments: {peak / 1024:.1f} MiB, {per_segment:.2f} bytes a segment + 8 MiB "
          "(target ≤ 21)")
    stage_targets(build_dir, os.path.dirname(os.path.abspath(baseline)), pairs)
    sort_stage_target(build_dir, pairs)


# The conversion stages against the baseline's: ours, the baseline's, and the
# most the ratio may be (None: no slower than the baseline, shown as 1.00).
STAGE_TARGETS = [("BM_ParseFast", "BM_ParseFast", 0.70), ("BM_ConvertAnswers", "BM_ParseFast", 0.70),
                 ("BM_ParseRoundtrip", "BM_ParseRoundtrip", 1.0), ("BM_ParseScientific", "BM_ParseScientific", 1.0),
                 ("BM_ParseExact", "BM_ParseExact", 1.0)]


def stage_targets(build_dir, baseline_dir, pairs):
    """The conversion stages beside the baseline build's stage benchmark, the
    two run in turn: the median of the per-pair ratios."""
    if not os.path.exists(os.path.join(baseline_dir, "bench", "stages_bench")):
        say(f"no stage benchmark in {baseline_dir}: no stage targets")
        return
    say(f"conversion stages: {pairs} pairs against the baseline's")
    ours_filter = "^(" + "|".join(sorted({ours for ours, _, _ in STAGE_TARGETS})) + ")$"
    theirs_filter = "^(" + "|".join(sorted({theirs for _, theirs, _ in STAGE_TARGETS})) + ")$"
    ratios = {ours: [] for ours, _, _ in STAGE_TARGETS}
    for _ in range(pairs):
        ours_costs = best_costs(build_dir, ours_filter, 0.2, 1)
        theirs_costs = best_costs(baseline_dir, theirs_filter, 0.2, 1)
        for ours, theirs, _ in STAGE_TARGETS:
            if ours in ours_costs and theirs in theirs_costs:
                ratios[ours].append(ours_costs[ours] / theirs_costs[theirs])
    print(f"\n| stage | against the baseline's | target | median of {pairs} ratios | least | most |")
    print("|---|---|---:|---:|---:|---:|")
    for ours, theirs, target in STAGE_TARGETS:
        if ratios[ours]:
            found = ratios[ours]
            print(f"| {ours} | {theirs} | ≤ {target:.2f} | {statistics.median(found):.3f} | {min(found):.3f} "
                  f"| {max(found):.3f} |")


def sort_stage_target(build_dir, pairs):
    """The sort stage on all processors beside the same sort on one thread,
    in this build, on 10^7 random records: the median of the per-pair
    ratios."""
    say(f"the sort stage: {pairs} pairs of the sort on the helpers and on one thread")
    found = []
    for _ in range(pairs):
        helpers = best_costs(build_dir, "^BM_SortOnHelpers/0/real_time$", 0.5, 1)
        alone = best_costs(build_dir, "^BM_SortOneThread/0$", 0.5, 1)
        found.append(helpers["BM_SortOnHelpers/0/real_time"] / alone["BM_SortOneThread/0"])
    print(f"\n| stage | against | target | median of {pairs} ratios | least | most |")
    print("|---|---|---:|---:|---:|---:|")
    print(f"| BM_SortOnHelpers/0 | BM_SortOneThread/0 | ≤ 0.12 | {statistics.median(found):.3f} | {min(found):.3f} "
          f"| {max(found):.3f} |")


def peak_memory(program, input_path):
    """Peak resident KiB of one run, from GNU time: a child of this process
    would count this process's memory from before its exec. None without
    GNU time."""
    if not have_gnu_time():
        say("no GNU time at /usr/bin/time: no peak memory")
        return None
    say("peak memory of one run")
    with tempfile.NamedTemporaryFile("r") as peak, open(input_path, "rb") as answers:
        subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak.name, program], stdin=answers,
                       stdout=subprocess.DEVNULL, check=True)
        return int(peak.read().split()[-1])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--full", action="store_true", help="also run 10^7 segments")
    parser.add_argument("--smoke", action="store_true", help="10^4 segments, a quick check that all of it works")
    parser.add_argument("--build-dir", help="use this build instead of building the bench preset")
    parser.add_argument("--repeat", type=int, default=3, help="whole runs per size; the fastest counts")
    parser.add_argument("--baseline", help="another build of the program to time the whole runs against")
    parser.add_argument("--pairs", type=int, default=5, help="runs of each program, in turn, against the baseline")
    parser.add_argument("--targets", action="store_true", help="only the whole-run targets against --baseline")
    options = parser.parse_args()
    if options.smoke:
        options.repeat = 1
        os.environ["SEGMENTS_BENCH_SMOKE"] = "1"  # the stage benchmarks on a few records
    build_dir = options.build_dir or build()
    program = os.path.join(build_dir, "segments")
    if options.targets:
        if not options.baseline:
            sys.exit("--targets needs --baseline")
        targets(build_dir, program, options.baseline, options.pairs)
        return
    sizes = [10**4] if options.smoke else [10**5, 10**6] + ([10**7] if options.full else [])

    rows = []
    kernel = []
    sorts = {}
    with tempfile.TemporaryDirectory() as scratch:
        for count in sizes:
            input_path = os.path.join(scratch, "input.txt")
            make_input(build_dir, count, "chain", input_path)
            stages, parse_styles = stage_costs(build_dir, count, options.repeat, options.smoke)
            sorts[count] = sort_costs(build_dir, count, options.repeat, options.smoke)
            file_path = os.path.join(scratch, "output.txt")
            null_runs, file_runs, kernel_runs = [], [], []
            say(f"{count:,} segments: timing whole runs, {options.repeat} of each kind")
            for _ in range(options.repeat):
                wall, system, faults = whole_run_usage(program, input_path, os.devnull)
                null_runs.append(wall)
                kernel_runs.append((system, faults))
                file_runs.append(whole_run(program, input_path, file_path))
                os.remove(file_path)  # its pages dropped, not written back
            file_runs.append(whole_run(program, input_path, file_path))
            check_verdict(file_path, f"{count} segments")
            null_ns = min(null_runs) / count * 1e9
            file_ns = min(file_runs) / count * 1e9
            peak_kib = peak_memory(program, input_path)
            system_s = statistics.median(system for system, _ in kernel_runs)
            faults = statistics.median(faults for _, faults in kernel_runs)
            baseline_ratio = baseline_system = None
            if options.baseline:
                say(f"{count:,} segments: {options.pairs} pairs of runs against the baseline")
                # The system time of both from the pairs: it depends on what
                # ran just before (a run to a file leaves its pages behind).
                baseline_ratio, system_s, baseline_system = ratio_to_baseline(program, options.baseline, input_path,
                                                                              options.pairs)
            # The other styles against the chain, run by turns so that drift
            # in the machine's speed falls on all alike.
            style_paths = {}
            for style in parse_styles:
                style_paths[style] = os.path.join(scratch, f"{style}.txt")
                make_input(build_dir, count, style, style_paths[style])
            style_runs = {style: [] for style in ["chain"] + list(style_paths)}
            for _ in range(options.repeat):
                for style in style_runs:
                    style_runs[style].append(whole_run(program, style_paths.get(style, input_path), os.devnull))
            whole_ratios = {style: min(style_runs[style]) / min(style_runs["chain"]) for style in style_paths}
            for style, path in style_paths.items():
                whole_run(program, path, file_path)
                check_verdict(file_path, f"{count} segments, {style}")
                os.remove(path)
            rows.append((count, null_ns, file_ns, stages, peak_kib, parse_styles, whole_ratios))
            kernel.append((count, system_s / count * 1e9, faults / count, baseline_ratio,
                           None if baseline_system is None else baseline_system / count * 1e9))

    names = list(rows[0][3])
    print("| segments | " + " | ".join(names) + " | stage sum |")
    print("|---:|" + "---:|" * (len(names) + 1))
    for count, _, _, stages, _, _, _ in rows:
        print(f"| {count:,} | " + " | ".join(f"{stages[name]:.1f} ns" for name in names) +
              f" | {sum(stages.values()):.1f} ns |")
    print()
    print("| segments | system time per segment | minor faults per 1,000 segments | whole ÷ baseline, to /dev/null |"
          " baseline's system time per segment |")
    print("|---:|---:|---:|---:|---:|")
    for count, system_ns, faults, baseline_ratio, baseline_ns in kernel:
        against = "—" if baseline_ratio is None else f"{baseline_ratio:.2f}"
        theirs = "—" if baseline_ns is None else f"{baseline_ns:.1f} ns"
        print(f"| {count:,} | {system_ns:.1f} ns | {faults * 1000:.1f} | {against} | {theirs} |")
    print()
    print("| segments | whole, to /dev/null | whole, to a file | stage sum | /dev/null ÷ stages | peak memory | bytes per segment |")
    print("|---:|---:|---:|---:|---:|---:|---:|")
    for count, null_ns, file_ns, stages, peak_kib, _, _ in rows:
        total = sum(stages.values())
        peak = "—" if peak_kib is None else f"{peak_kib / 1024:.1f} MiB"
        if peak_kib is None:
            per_segment = "—"
        elif peak_kib * 1024 < 4 * 2**20:
            per_segment = "under 4 MiB in all"  # a small table: the fixed buffers are most of it
        else:
            per_segment = f"{(peak_kib * 1024 - 4 * 2**20) / count:.1f} + 4 MiB"
        print(f"| {count:,} | {null_ns:.0f} ns | {file_ns:.0f} ns | {total:.0f} ns | {null_ns / total:.2f} | "
              f"{peak} | {per_segment} |")
    if len(rows) > 1:
        print(f"\ngrowth: {rows[-1][1] / rows[0][1]:.2f} × from {rows[0][0]:,} to {rows[-1][0]:,} segments")
    print()
    print("| segments | style | whole run ÷ chain, to /dev/null | conversion per border | ÷ short decimal |")
    print("|---:|---|---:|---:|---:|")
    for count, _, _, stages, _, parse_styles, whole_ratios in rows:
        short = stages["ParseFast"]
        print(f"| {count:,} | decimal (chain) | 1.00 | {short / 2:.1f} ns | 1.00 |")
        for style, ns in parse_styles.items():
            print(f"| {count:,} | {style} | {whole_ratios[style]:.2f} | {ns / 2:.1f} ns | {ns / short:.2f} |")
    print()
    print("| records | keys | two-scan loop | block form, one thread | ratio |")
    print("|---:|---|---:|---:|---:|")
    for count, by_keys in sorts.items():
        for keys, (loop_ns, fast_ns) in by_keys.items():
            print(f"| {count:,} | {keys} | {loop_ns:.1f} ns | {fast_ns:.1f} ns | {fast_ns / loop_ns:.2f} |")


if __name__ == "__main__":
    main()

#!/usr/bin/env python3
"""Fails while a tracked C++ file differs from the style that .clang-format
states: runs clang-format --dry-run --Werror over every .cpp and .h file that
git tracks (every one under src, tests, fuzz, bench and tools outside a git
work tree). Prefers clang-format-14, the version the style was tuned for, and
takes clang-format otherwise; with neither installed it says so and exits 77,
which the test suite counts as skipped.

    check_format.py [--list]    --list: only name the files it would check
"""
import os
import shutil
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SKIPPED = 77
FOLDERS = ["src", "tests", "fuzz", "bench", "tools"]

# Files under rewrite, to be formatted with it: each leaves this list in the
# commit that formats it.
NOT_YET = {
}


def tracked_sources():
    try:
        listed = subprocess.run(["git", "ls-files", "--", "*.cpp", "*.h"], cwd=ROOT, check=True,
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout.split()
    except (OSError, subprocess.CalledProcessError):
        listed = []
        for folder in FOLDERS:
            for directory, _, names in os.walk(os.path.join(ROOT, folder)):
                listed += [os.path.relpath(os.path.join(directory, name), ROOT) for name in names
                           if name.endswith((".cpp", ".h"))]
    return sorted(path for path in listed if path not in NOT_YET)


def main():
    files = tracked_sources()
    if sys.argv[1:] == ["--list"]:
        print("\n".join(files))
        return 0
    if sys.argv[1:]:
        sys.exit(__doc__)
    program = shutil.which("clang-format-14") or shutil.which("clang-format")
    if program is None:
        print("no clang-format-14 or clang-format installed: the format is not checked")
        return SKIPPED
    version = subprocess.run([program, "--version"], stdout=subprocess.PIPE, text=True).stdout.strip()
    print(f"{program}: {version}; {len(files)} files")
    result = subprocess.run([program, "--dry-run", "--Werror", *files], cwd=ROOT)
    if result.returncode != 0:
        print("reformat them with: clang-format -i FILE... (the style is .clang-format)")
    return result.returncode


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""Fails when the release program holds a function that only tests call:
the symbols of the program (nm) must name none of them.

    check_release_symbols.py NM PROGRAM
"""
import subprocess
import sys

# The functions the program keeps for its tests only: they must not reach
# the program that is shipped.
TEST_ONLY = ["awaitHelperTask"]


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    nm, program = sys.argv[1:]
    listed = subprocess.run([nm, "-C", program], check=True, stdout=subprocess.PIPE, text=True).stdout
    names = {line.split(maxsplit=2)[-1].split("(")[0] for line in listed.splitlines() if line.strip()}
    found = sorted(name for name in TEST_ONLY if name in names)
    if found:
        print(f"{program} holds functions only tests call: {', '.join(found)}")
        return 1
    print(f"{program}: none of {', '.join(TEST_ONLY)}")
    return 0


if __name__ == "__main__":
    sys.exit(main())

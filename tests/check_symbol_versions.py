"""Fails when the program uses a symbol version newer than the newest the
package's dependencies allow: check_symbol_versions.py OBJDUMP PROGRAM
NAME_VERSION... (for example GLIBC_2.34)."""
import re
import subprocess
import sys


def version(text):
    return tuple(int(part) for part in text.split("."))


def main(objdump, program, *newest):
    allowed = {name: version(number) for name, number in (item.rsplit("_", 1) for item in newest)}
    table = subprocess.run([objdump, "-T", program], capture_output=True, text=True, check=True).stdout
    used = set(re.findall(r"\b([A-Z]+)_([0-9][0-9.]*)\b", table))
    too_new = sorted(f"{name}_{number}" for name, number in used
                     if name in allowed and version(number) > allowed[name])
    print("used:", ", ".join(sorted(f"{name}_{number}" for name, number in used if name in allowed)))
    if too_new:
        sys.exit("newer than the package's dependencies: " + ", ".join(too_new))


if __name__ == "__main__":
    main(*sys.argv[1:])

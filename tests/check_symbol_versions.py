"""Fails when the program needs a library that the package's dependencies do
not name, or uses a symbol version newer than they allow:
check_symbol_versions.py OBJDUMP PROGRAM DEPENDS NAME_VERSION...
(DEPENDS as in the package, each NAME_VERSION such as GLIBC_2.34)."""
import re
import subprocess
import sys

# The package each library the program may need comes in, and the names of
# the symbol versions it defines.
PACKAGES = {
    "libc.so.6": ("libc6", "GLIBC"), "libm.so.6": ("libc6", "GLIBC"),
    # The loaders: AArch64, s390x, 32-bit ARM (hard- and soft-float), 32-bit x86,
    # POWER, RISC-V and MIPS.
    "ld-linux-aarch64.so.1": ("libc6", "GLIBC"), "ld64.so.1": ("libc6", "GLIBC"),
    "ld-linux-armhf.so.3": ("libc6", "GLIBC"), "ld-linux.so.3": ("libc6", "GLIBC"), "ld-linux.so.2": ("libc6", "GLIBC"),
    "ld64.so.2": ("libc6", "GLIBC"), "ld-linux-riscv64-lp64d.so.1": ("libc6", "GLIBC"), "ld.so.1": ("libc6", "GLIBC"),
    "libgcc_s.so.1": ("libgcc-s1", "GCC"), "libstdc++.so.6": ("libstdc++6", "GLIBCXX"),
    "libatomic.so.1": ("libatomic1", "LIBATOMIC"),
}


def version(text):
    return tuple(int(part) for part in text.split("."))


def main(objdump, program, depends, *newest):
    named = set(re.findall(r"([a-z0-9.+-]+) \(", depends))
    allowed = {name: version(number) for name, number in (item.rsplit("_", 1) for item in newest)}
    headers = subprocess.run([objdump, "-p", program], capture_output=True, text=True, check=True).stdout
    problems = []
    for library in re.findall(r"NEEDED\s+(\S+)", headers):
        package, tag = PACKAGES.get(library, (None, None))
        if package not in named or tag not in allowed:
            problems.append(f"{library} is not covered by the dependencies")
    table = subprocess.run([objdump, "-T", program], capture_output=True, text=True, check=True).stdout
    used = set(re.findall(r"\b(GLIBC|GLIBCXX|CXXABI|GCC|LIBATOMIC)_([0-9][0-9.]*)\b", table))
    for name, number in sorted(used):
        if name in allowed and version(number) > allowed[name]:
            problems.append(f"{name}_{number} is newer than the dependencies allow")
    print("needs:", ", ".join(re.findall(r"NEEDED\s+(\S+)", headers)))
    print("uses:", ", ".join(sorted(f"{name}_{number}" for name, number in used)))
    if problems:
        sys.exit("\n".join(problems))


if __name__ == "__main__":
    main(*sys.argv[1:])

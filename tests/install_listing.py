#!/usr/bin/env python3
"""Installs the build into temporary prefixes and checks what lands there: a
plain install puts in only the program, its manual and its documents; the
lintian override comes only with the package's own component.

    install_listing.py CMAKE BUILD_DIR
"""
import os
import subprocess
import sys
import tempfile

PLAIN = {
    "bin/segments",
    "share/man/man1/segments.1.gz",
    "share/doc/segments/changelog.gz",
    "share/doc/segments/copyright",
}
PACKAGE_ONLY = {"share/lintian/overrides/segments"}


def installed(cmake, build_dir, *options):
    with tempfile.TemporaryDirectory() as prefix:
        subprocess.run([cmake, "--install", build_dir, "--prefix", prefix, *options], check=True,
                       stdout=subprocess.DEVNULL)
        return {os.path.relpath(os.path.join(folder, name), prefix)
                for folder, _, names in os.walk(prefix) for name in names}


def main():
    cmake, build_dir = sys.argv[1:]
    failures = []
    plain = installed(cmake, build_dir)
    if plain != PLAIN:
        failures.append(f"plain install: extra {sorted(plain - PLAIN)}, missing {sorted(PLAIN - plain)}")
    package = installed(cmake, build_dir, "--component", "debian")
    if package != PACKAGE_ONLY:
        failures.append(f"package component: {sorted(package)}, expected {sorted(PACKAGE_ONLY)}")
    for failure in failures:
        print(failure)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()

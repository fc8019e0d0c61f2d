#!/usr/bin/env python3
"""The plot of bench/run.py --plot drawn from a small made-up table: it must
write a PNG. Exits 77 (skipped) where this Python has no matplotlib
(python3-matplotlib on Debian), which only the plot needs."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run  # noqa: E402

try:
    import matplotlib  # noqa: F401
except ImportError:
    print(f"no matplotlib for {sys.executable}: the plot is not drawn")
    sys.exit(77)

lines = {"all 4 processors": [(10**5, 80.0), (10**6, 40.0)], "held to 1 processor": [(10**5, 110.0), (10**6, 82.0)],
         "older, all 4 processors": [(10**5, 100.0), (10**6, 85.0)]}
with tempfile.TemporaryDirectory() as scratch:
    path = os.path.join(scratch, "plot.png")
    run.plot_timings(lines, "made-up figures", path)
    with open(path, "rb") as written:
        head = written.read(8)
    if head != b"\x89PNG\r\n\x1a\n" or os.path.getsize(path) < 1000:
        sys.exit(f"no PNG at {path}")
print("the plot of a made-up table was written")

#!/usr/bin/python3
"""The pixel loops of an arm64 pixel_loop_count as they run under qemu-aarch64.

    trace_loops.py PROGRAM FORMAT LOOP WIDTH HEIGHT

Runs PROGRAM (a static arm64 build of bench/count/PixelLoopCount.cpp) under
qemu-aarch64 with every translated block logged as it executes, and counts the
instructions executed inside the pixel loops (the functions DrawPixels and
DrawGroups) per pixel drawn. Then llvm-mca (-mcpu=apple-m1) runs over a stretch
of that instruction stream from the middle of the frame, exactly as it ran
(branches left out, as llvm-mca takes straight code); its cycles per
instruction run times the instructions per pixel is the estimate of cycles
per pixel. Prints "INSTRUCTIONS CYCLES" per pixel.
"""
import array
import os
import re
import subprocess
import sys
import tempfile

LLVM = "/usr/lib/llvm-16/bin"
QEMU = "/usr/bin/qemu-aarch64"
WINDOW = 30000  # instructions handed to llvm-mca
BRANCH = re.compile(r"^(b|bl|br|blr|ret|cbz|cbnz|tbz|tbnz)$|^b\.")


def loop_functions(program):
    """[(start, end)] of the pixel loop functions."""
    out = subprocess.run([f"{LLVM}/llvm-nm", "-C", "-S", "--defined-only", program],
                         capture_output=True, text=True, check=True).stdout
    ranges = []
    for line in out.splitlines():
        parts = line.split(None, 3)
        if len(parts) == 4 and ("DrawPixels<" in parts[3] or "DrawGroups<" in parts[3]):
            start = int(parts[0], 16)
            ranges.append((start, start + int(parts[1], 16)))
    if not ranges:
        sys.exit(f"{program}: no pixel loop functions in its symbols")
    return ranges


def disassembly(program, ranges):
    """{address: instruction text} inside the ranges."""
    text = {}
    for start, end in ranges:
        out = subprocess.run([f"{LLVM}/llvm-objdump", "-d", "--no-show-raw-insn",
                              f"--start-address={start:#x}", f"--stop-address={end:#x}", program],
                             capture_output=True, text=True, check=True).stdout
        for line in out.splitlines():
            m = re.match(r"\s*([0-9a-f]+):\s+(\S.*)$", line)
            if m:
                insn = re.sub(r"\s*(<.*>|//.*)$", "", m.group(2)).strip()
                text[int(m.group(1), 16)] = insn
    return text


def main():
    program, fmt, loop, width, height = sys.argv[1:6]
    ranges = loop_functions(program)
    text = disassembly(program, ranges)

    def inside(pc):
        return any(a <= pc < b for a, b in ranges)

    with tempfile.TemporaryDirectory() as tmp:
        fifo = os.path.join(tmp, "log")
        os.mkfifo(fifo)
        run = subprocess.Popen([QEMU, "-d", "in_asm,exec,nochain", "-D", fifo, program, fmt, loop,
                                width, height], stdout=subprocess.PIPE, text=True)
        blocks = {}  # translated block: its instruction addresses
        executed = array.array("Q")  # blocks run inside the loops, in order
        current = None
        with open(fifo) as log:
            for line in log:
                if line.startswith("Trace "):
                    pc = int(line.split("[", 1)[1].split("/")[1], 16)
                    if inside(pc):
                        executed.append(pc)
                elif line.startswith("IN:"):
                    current = []
                elif current is not None:
                    m = re.match(r"0x([0-9a-f]+):", line)
                    if m:
                        current.append(int(m.group(1), 16))
                    elif current:
                        blocks[current[0]] = current
                        current = None
        drawn = int(run.communicate()[0].split()[1])
        if run.returncode != 0:
            sys.exit(f"{program} failed under qemu")

    total = sum(len(blocks[pc]) for pc in executed)
    # A stretch from the middle of the frame, as it ran.
    window, ran = [], 0
    for pc in executed[len(executed) // 2:]:
        ran += len(blocks[pc])
        window += [text[a] for a in blocks[pc] if not BRANCH.match(text[a].split()[0])]
        if ran >= WINDOW:
            break
    mca = subprocess.run([f"{LLVM}/llvm-mca", "-mtriple=aarch64", "-mcpu=apple-m1",
                          "-iterations=1"], input="\n".join(window) + "\n",
                         capture_output=True, text=True, check=True).stdout
    cycles = int(re.search(r"Total Cycles:\s+(\d+)", mca).group(1))
    per_pixel = total / drawn
    print(f"{per_pixel:.1f} {per_pixel * cycles / ran:.1f}")


if __name__ == "__main__":
    main()

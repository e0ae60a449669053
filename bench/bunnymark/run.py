#!/usr/bin/python3
"""Bunnymark runner: builds the game from text, then runs `ombrik` under its own Xvfb (1280x720x24,
LP_NUM_THREADS=4 unless set) and prints one line per run, in the peers' harness format.

Usage:
  run.py [--ombrik PATH] VARIANT N [SECONDS]     one run  (VARIANT: loop | pernode)
  run.py [--ombrik PATH] --max VARIANT           largest N at >= 60 fps: doubles N from 256 until a trial
                                                 fails, then bisects to 1 %; a trial passes when one of
                                                 2 runs shows fps >= 60 (runs with steal > 5 % repeat)
Environment: BUNNY_SECONDS (search runs, default 5), BUNNY_WARMUP_FRAMES (120), BUNNY_KEEP=1 (keep the
run folder), OMBRIK_PROFILE=1 (frame profile: run under `perf record` and print the top symbols)."""
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def find_ombrik():
    for d in ("build/bench", "build/release"):
        p = os.path.join(ROOT, d, "engine", "ombrik")
        if os.path.exists(p):
            return p
    sys.exit("no Release ombrik under build/bench or build/release")


def start_xvfb():
    r, w = os.pipe()
    proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"],
                            pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(w)
    data = b""
    deadline = time.time() + 20
    while not data.endswith(b"\n") and time.time() < deadline:
        chunk = os.read(r, 16)
        if not chunk:
            break
        data += chunk
    os.close(r)
    return proc, ":" + data.decode().strip()


def stats(path, variant, n, lp):
    times, notes = [], {}
    for line in open(path):
        line = line.strip()
        if line.startswith("#"):
            notes.update(kv.split("=", 1) for kv in line[1:].split() if "=" in kv)
        elif line:
            times.append(float(line))
    wall = sum(times) / 1000
    mean = 1000 * wall / len(times)
    p95 = sorted(times)[math.ceil(0.95 * len(times)) - 1]
    tck = os.sysconf("SC_CLK_TCK")
    own = int(notes["cpu_ticks"])
    d = [int(b) - int(a) for a, b in zip(notes["stat0"].split(","), notes["stat1"].split(","))]
    busy = d[0] + d[1] + d[2] + d[5] + d[6]
    steal = d[7] / max(1, busy + d[7])
    line = (f"ombrik-{variant} n={n} frames={len(times)} mean_ms={mean:.2f} p95_ms={p95:.2f} "
            f"fps={1000 / mean:.1f} cpu={100 * own / tck / wall:.0f}% "
            f"other={max(0, busy - own) / tck / wall:.1f}cpu steal={100 * steal:.0f}% "
            f"threads={notes.get('threads', '?')} LP_NUM_THREADS={lp}")
    return line, 1000 / mean, 100 * steal


def run(ombrik, game, variant, n, secs):
    lp = os.environ.setdefault("LP_NUM_THREADS", "4")
    work = tempfile.mkdtemp(prefix="bunnymark.")
    xvfb, display = start_xvfb()
    try:
        out = os.path.join(work, "frames.txt")
        env = dict(os.environ, HOME=work, DISPLAY=display, ALSOFT_DRIVERS="null", ZV_SERVICE_PORT="dynamic")
        cmd = [ombrik, "--config=bench.n=%d" % n, "--config=bench.variant=" + variant,
               "--config=bench.seconds=%g" % secs,
               "--config=bench.warmup=" + os.environ.get("BUNNY_WARMUP_FRAMES", "120"),
               "--config=bench.out=" + out, os.path.join(game, "game.projectc")]
        if os.environ.get("OMBRIK_PROFILE") == "1":
            cmd = ["perf", "record", "-g", "-o", os.path.join(work, "perf.data"), "--"] + cmd
        with open(os.path.join(work, "engine.log"), "w") as log:
            proc = subprocess.Popen(cmd, cwd=work, env=env, stdout=log, stderr=subprocess.STDOUT)
            try:
                status = proc.wait(secs + 300)
            except subprocess.TimeoutExpired:
                os.kill(proc.pid, signal.SIGKILL)
                status = "hung"
        if not os.path.exists(out) or os.path.getsize(out) == 0:
            with open(os.path.join(work, "engine.log"), errors="replace") as f:
                sys.exit("ombrik-%s n=%d failed (%s):\n%s" % (variant, n, status, f.read()[-3000:]))
        result = stats(out, variant, n, lp)
        if os.environ.get("OMBRIK_PROFILE") == "1":
            subprocess.run("perf report -i %s --no-children --sort dso,sym --stdio 2>/dev/null | grep -v '^$' | "
                           "grep '%%' | head -40" % os.path.join(work, "perf.data"), shell=True)
        return result
    finally:
        xvfb.terminate()
        xvfb.wait()
        if os.environ.get("BUNNY_KEEP") == "1":
            print("kept " + work, file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


def trial(ombrik, game, variant, n, secs):
    for _ in range(2):
        for _ in range(3):
            line, fps, steal = run(ombrik, game, variant, n, secs)
            print(line, file=sys.stderr)
            if steal <= 5:
                break
            time.sleep(10)
        if fps >= 60.0:
            return True
    return False


def main():
    args = sys.argv[1:]
    ombrik = None
    if args[:1] == ["--ombrik"]:
        ombrik, args = os.path.abspath(args[1]), args[2:]
    ombrik = ombrik or find_ombrik()
    out = tempfile.mkdtemp(prefix="bunnymark-game.")
    try:
        subprocess.run([sys.executable, os.path.join(HERE, "make_game.py"), ROOT, out], check=True)
        game = os.path.join(out, "game")
        if args[:1] == ["--max"]:
            variant, secs = args[1], float(os.environ.get("BUNNY_SECONDS", "5"))
            lo, hi = 0, 256
            while trial(ombrik, game, variant, hi, secs):
                lo, hi = hi, hi * 2
            while hi - lo > max(1, lo // 100):
                mid = (lo + hi) // 2
                if trial(ombrik, game, variant, mid, secs):
                    lo = mid
                else:
                    hi = mid
            print("ombrik-%s max_bunnies_at_60fps=%d" % (variant, lo))
        else:
            print(run(ombrik, game, args[0], int(args[1]), float(args[2]) if len(args) > 2 else 5)[0])
    finally:
        shutil.rmtree(out, ignore_errors=True)


main()

"""End-to-end checks of the ombrik executable: each check starts its own Xvfb (it picks a free display
itself), runs the engine on a game made from text at build time with an isolated HOME, no sound card and
a dynamic service port, and looks at what came out: the window's pixels (xwd and ImageMagick), the exit
status, and the log. A watchdog kills the engine by its pid when it hangs.

Usage: run_games.py OMBRIK GAMES_DIR CHECK"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

OMBRIK, GAMES, CHECK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
# Waits for the engine stretch by this factor (the thread-sanitizer run sets it).
TIME_SCALE = float(os.environ.get("ZV_TEST_TIME_SCALE", "1"))
WATCHDOG_SECONDS = 60 * TIME_SCALE
# Mesa keeps a few driver allocations until its library is unloaded; only a full unwind names them.
LSAN_SUPPRESSIONS = "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\nleak:libX11.so\n"


def display_reachable(display):
    p = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=display),
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return p.returncode == 0


class Xvfb:
    # The server of the running check: engine runs make sure it still takes connections first.
    current = None

    def __init__(self):
        r, w = os.pipe()
        self.log = tempfile.TemporaryFile()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x720x24", "-nolisten", "tcp", "-noreset"],
                                     pass_fds=(w,), stdout=subprocess.DEVNULL, stderr=self.log)
        os.close(w)
        data = b""
        deadline = time.time() + 20
        while not data.endswith(b"\n") and time.time() < deadline:
            chunk = os.read(r, 16)
            if not chunk:
                break
            data += chunk
        os.close(r)
        if not data.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + data.decode().strip()
        # The server takes connections once a client gets through (seconds under a loaded machine).
        self.wait_reachable()
        Xvfb.current = self

    def wait_reachable(self, seconds=20):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if display_reachable(self.display):
                return
            time.sleep(0.2)
        self.log.seek(0)
        raise RuntimeError("X server %s takes no connections (Xvfb %s): %s" % (
            self.display, "running" if self.proc.poll() is None else "exited with %s" % self.proc.returncode,
            self.log.read()[-2000:].decode(errors="replace")))

    def describe(self):
        # What the server says of itself, for a check whose engine could not connect to it.
        self.log.seek(0)
        return "Xvfb %s %s, %s; its log: %s" % (
            self.display, "running" if self.proc.poll() is None else "exited with %s" % self.proc.returncode,
            "reachable" if display_reachable(self.display) else "not reachable",
            self.log.read()[-2000:].decode(errors="replace"))

    def stop(self):
        if self.proc.poll() is None:
            os.kill(self.proc.pid, signal.SIGTERM)
            self.proc.wait(10)


class Engine:
    """One run of ombrik; output goes to a log file that the check reads afterwards."""

    def __init__(self, args, cwd, display, home, extra_env=None):
        env = dict(os.environ)
        env.update({"HOME": home, "ALSOFT_DRIVERS": "null", "ZV_SERVICE_PORT": "dynamic",
                    "LSAN_OPTIONS": "suppressions=%s" % os.path.join(home, "lsan.supp"),
                    "ASAN_OPTIONS": "fast_unwind_on_malloc=0"})
        if display is None:
            env.pop("DISPLAY", None)
        else:
            env["DISPLAY"] = display
            if Xvfb.current is not None and Xvfb.current.display == display:
                Xvfb.current.wait_reachable()
        if extra_env:
            env.update(extra_env)
        with open(os.path.join(home, "lsan.supp"), "w") as f:
            f.write(LSAN_SUPPRESSIONS)
        self.log_path = os.path.join(home, "engine.log")
        self.log = open(self.log_path, "w")
        self.proc = subprocess.Popen([OMBRIK] + args, cwd=cwd, env=env, stdout=self.log, stderr=subprocess.STDOUT)
        self.started = time.time()

    def wait(self, timeout=WATCHDOG_SECONDS):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            os.kill(self.proc.pid, signal.SIGKILL)  # the watchdog
            self.proc.wait()
            return "hung"
        finally:
            self.log.close()

    def output(self):
        with open(self.log_path, errors="replace") as f:
            text = f.read()
        if "Failed to open X display" in text and Xvfb.current is not None:
            text += "\n[" + Xvfb.current.describe() + "]\n"
        return text


def find_window(display, title, timeout=30, pid=None):
    # The window of that title shown last: windows of engines that ran before on the same display are gone
    # or going, and the newest id is the one just made.
    deadline = time.time() + timeout * TIME_SCALE
    while time.time() < deadline:
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title],
                           env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
        ids = p.stdout.split()
        if ids:
            return max(ids, key=int)
        time.sleep(0.2)
    return None


def window_geometry(display, window):
    p = subprocess.run(["xwininfo", "-id", window], env=dict(os.environ, DISPLAY=display), capture_output=True, text=True)
    size = {}
    for line in p.stdout.splitlines():
        line = line.strip()
        for key in ("Width", "Height"):
            if line.startswith(key + ":"):
                size[key] = int(line.split(":")[1])
    return size.get("Width"), size.get("Height")


def pixel(display, window, x, y, home):
    shot = os.path.join(home, "shot.png")
    subprocess.run("xwd -id %s -display %s | convert xwd:- %s" % (window, display, shot), shell=True, check=True)
    p = subprocess.run(["convert", shot, "-format", "%%[fx:int(255*p{%d,%d}.r)],%%[fx:int(255*p{%d,%d}.g)],"
                        "%%[fx:int(255*p{%d,%d}.b)]" % (x, y, x, y, x, y), "info:"], capture_output=True, text=True)
    return tuple(int(v) for v in p.stdout.strip().split(","))


def wait_for_pixel(display, window, x, y, home, expect, timeout=20):
    deadline = time.time() + timeout * TIME_SCALE
    got = None
    while time.time() < deadline:
        got = pixel(display, window, x, y, home)
        if all(abs(a - b) <= 1 for a, b in zip(got, expect)):
            return got
        time.sleep(0.3)
    return got


def xdotool(display, *args, check=True):
    subprocess.run(["xdotool"] + list(args), env=dict(os.environ, DISPLAY=display), check=check,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def hold_key(display, window, key, engine):
    """Real key presses through XTest: the window must have the focus (no window manager gives it). The
    engine reads the key's state once a frame, and its window shows before its first frame: the key is
    held until the engine has ended (at most 20 s), or half a second when no engine is given."""
    xdotool(display, "windowfocus", "--sync", window)
    xdotool(display, "keydown", key)
    deadline = time.time() + (20 * TIME_SCALE if engine else 0.5)
    while time.time() < deadline and (engine is None or engine.proc.poll() is None):
        time.sleep(0.1)
    xdotool(display, "keyup", key, check=False)


def press_escape(display, window, engine=None):
    hold_key(display, window, "Escape", engine)


failures = []


def expect(name, condition, detail):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def game_dir(name, work):
    """A private copy of a built game, so runs never share files."""
    dst = os.path.join(work, name)
    shutil.copytree(os.path.join(GAMES, name), dst, dirs_exist_ok=True)
    return dst


def check_builtin(xvfb, work):
    # No project file anywhere: the built-in project, 1280x720, cleared to white; Escape ends it with 0.
    e = Engine([], work, xvfb.display, work, {"ZV_QUIT_ON_ESC": "1"})
    window = find_window(xvfb.display, "Connect")
    expect("builtin window", window is not None, "no window named Connect")
    if window:
        expect("builtin size", window_geometry(xvfb.display, window) == (1280, 720),
               window_geometry(xvfb.display, window))
        got = wait_for_pixel(xvfb.display, window, 640, 360, work, (255, 255, 255))
        expect("builtin white", got == (255, 255, 255), got)
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("builtin exit", code == 0, "status %s: %s" % (code, out[-2000:]))
    # The built-in project's own script ran.
    expect("builtin script", "No project file found: running the built-in project (engine " in out, out[-2000:])


def check_clear_color(xvfb, work):
    # The clear game releases the built-ins: the built-in render setup that clears its window comes from
    # its own content.
    d = game_dir("clear", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work, {"ZV_QUIT_ON_ESC": "1"})
    window = find_window(xvfb.display, "Clear")
    expect("clear window", window is not None, "no window named Clear")
    if window:
        expect("clear size", window_geometry(xvfb.display, window) == (320, 240), window_geometry(xvfb.display, window))
        # render.clear_color_green 0.5 gives the byte 127.
        got = wait_for_pixel(xvfb.display, window, 10, 10, work, (255, 127, 0))
        expect("clear colour", got == (255, 127, 0), got)
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("clear exit", code == 0, "status %s: %s" % (code, e.output()[-2000:]))


def check_quit_on_esc(xvfb, work):
    d = game_dir("clear", work)
    # Without ZV_QUIT_ON_ESC, Escape does nothing: the engine keeps running until the watchdog.
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work, {"ZV_QUIT_ON_ESC": "0"})
    window = find_window(xvfb.display, "Clear")
    expect("esc-off window", window is not None, "no window")
    if window:
        # Frames are running once the clear colour shows; then a held Escape is seen and ignored.
        wait_for_pixel(xvfb.display, window, 10, 10, work, (255, 127, 0))
        hold_key(xvfb.display, window, "Escape", None)
    code = e.wait(timeout=3)
    expect("esc-off keeps running", code == "hung", "status %s: %s" % (code, e.output()[-2000:]))

    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work, {"ZV_QUIT_ON_ESC": "1"})
    window = find_window(xvfb.display, "Clear")
    if window:
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("esc-on exit", code == 0, "status %s: %s" % (code, e.output()[-2000:]))


def check_close_window(xvfb, work):
    # The window manager's close request (WM_DELETE_WINDOW) stops the instance; the process ends with 0.
    wm_log = tempfile.TemporaryFile()
    wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=xvfb.display, HOME=work),
                          stdout=wm_log, stderr=wm_log)
    # What the window manager and the close request did, for the failure message.
    story = []
    try:
        start = time.time()
        deadline = start + 20
        while time.time() < deadline:
            p = subprocess.run(["wmctrl", "-m"], env=dict(os.environ, DISPLAY=xvfb.display), capture_output=True)
            if p.returncode == 0:
                story.append("window manager up after %.1f s" % (time.time() - start))
                break
            time.sleep(0.2)
        else:
            story.append("window manager not up after 20 s (%s)" % (
                "running" if wm.poll() is None else "exited with %s" % wm.returncode))
        d = game_dir("clear", work)
        e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work)
        window = find_window(xvfb.display, "Clear")
        expect("close window", window is not None, "no window")
        if window:
            # A close request is a frame's event: one handled while the instance still starts is taken
            # back when the first frame marks it alive. Close once frames are drawn.
            got = wait_for_pixel(xvfb.display, window, 10, 10, work, (255, 127, 0))
            expect("close window drawn", got == (255, 127, 0), got)
            # The window manager lists the window a moment after it maps (on a loaded machine, seconds):
            # ask again until the close request goes out.
            start = time.time()
            deadline = start + 20
            tries = 0
            while time.time() < deadline and e.proc.poll() is None:
                tries += 1
                p = subprocess.run(["wmctrl", "-c", "Clear"], env=dict(os.environ, DISPLAY=xvfb.display),
                                   capture_output=True)
                if p.returncode == 0:
                    story.append("close request sent after %.1f s (try %d)" % (time.time() - start, tries))
                    break
                time.sleep(0.5)
            else:
                story.append("no close request sent (%d tries)" % tries)
        code = e.wait()
        if code != 0:
            wm_log.seek(0)
            story.append("window manager %s, its output: %s" % (
                "running" if wm.poll() is None else "exited with %s" % wm.returncode,
                wm_log.read()[-1000:].decode(errors="replace")))
        expect("close exit", code == 0, "status %s; %s: %s" % (code, "; ".join(story), e.output()[-2000:]))
    finally:
        os.kill(wm.pid, signal.SIGTERM)
        wm.wait(10)


def check_window_destroyed(xvfb, work):
    # A window destroyed by another client (no window manager asks first) is a close request: the
    # process ends with 0 instead of idling without a window.
    d = game_dir("clear", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work)
    window = find_window(xvfb.display, "Clear")
    expect("destroyed window", window is not None, "no window")
    if window:
        got = wait_for_pixel(xvfb.display, window, 10, 10, work, (255, 127, 0))
        expect("destroyed window drawn", got == (255, 127, 0), got)
        xdotool(xvfb.display, "windowclose", window)
    code = e.wait(timeout=20 * TIME_SCALE)
    expect("destroyed window exit", code == 0, "status %s: %s" % (code, e.output()[-2000:]))


def check_start(xvfb, work):
    # The project file beside the working directory, "--config=" overrides, a missing project file.
    d = game_dir("clear", work)
    e = Engine(["--config=project.title=Beside"], d, xvfb.display, work, {"ZV_QUIT_ON_ESC": "1"})
    window = find_window(xvfb.display, "Beside")
    expect("beside window", window is not None, "no window named Beside: " + e.output()[-2000:])
    if window:
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("beside exit", code == 0, "status %s" % code)

    e = Engine([os.path.join(work, "missing.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("missing project", code == 1 and "FATAL:ENGINE: Unable to load project file: '%s'" %
           os.path.join(work, "missing.projectc") in out, "status %s: %s" % (code, out[-2000:]))


def check_init_failures(xvfb, work):
    # Each failure ends with a clear line and status 1, and the half-built engine goes without a leak
    # (LeakSanitizer would end the process with another status) or a crash.
    d = game_dir("nocollection", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("missing collection", code == 1 and "/main/missing.collectionc" in out, "status %s: %s" % (code, out[-2000:]))

    d = game_dir("clear", work)
    e = Engine([os.path.join(d, "game.projectc")], work, None, work)
    code = e.wait()
    out = e.output()
    expect("no display", code == 1 and "Could not" in out, "status %s: %s" % (code, out[-2000:]))

    e = Engine(["--config=collection.max_instances=40000", os.path.join(d, "game.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("instance limit", code == 1 and "Failed to set max instance count for collections" in out,
           "status %s: %s" % (code, out[-2000:]))

    # A window wider than the GPU's largest side (16384 on llvmpipe) is refused at start-up, by size.
    e = Engine(["--config=display.width=40000", os.path.join(d, "game.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("window too large", code == 1 and "The window size 40000x240 exceeds the largest size the GPU supports, "
           "16384" in out, "status %s: %s" % (code, out[-2000:]))

    e = Engine(["--config=input.game_binding=/input/none.input_bindingc", os.path.join(d, "game.projectc")], work,
               xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("missing binding", code == 1 and "Unable to load bootstrap data." in out, "status %s: %s" % (code, out[-2000:]))

    # The built-ins are released after the system font: a game that names no render prototype gets the
    # built-in one, which it then cannot have unless it ships it (the clear game does); nor can a game
    # with its own render setup have the built-in display profiles.
    trap = "is a built-in resource, released once the system font was loaded"
    plain_game = os.path.join(game_dir("nocollection", work), "game.projectc")
    render_game = os.path.join(game_dir("renderscript", work), "game.projectc")
    # The render game's material compiles its programs, so it runs without leak checks (see check_particles).
    no_leak_checks = {"ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"}
    for name, path, args, env in (
            ("released default render", "/builtins/render/default.renderc", [plain_game], None),
            ("released display profiles", "/builtins/render/default.display_profilesc",
             ["--config=display.display_profiles=/builtins/render/default.display_profilesc", render_game],
             no_leak_checks)):
        e = Engine(["--config=zvengine.unload_builtins=1"] + args, work, xvfb.display, work, env)
        code = e.wait()
        out = e.output()
        expect(name, code == 1 and ("'%s' %s" % (path, trap)) in out and "Unable to load bootstrap data." in out,
               "status %s: %s" % (code, out[-2000:]))



def run_scripted(xvfb, work, name, mode, expected, args=(), action=None):
    d = game_dir("scripted", work)
    project = os.path.join(d, "game.projectc")
    e = Engine(["--config=test.mode=" + mode, "--config=test.project=" + project] + list(args) + [project], work,
               xvfb.display, work)
    if action:
        window = find_window(xvfb.display, "Scripted")
        expect(name + " window", window is not None, "no window")
        if window:
            action(window, e)
    code = e.wait()
    expect(name, code == expected, "status %s, not %s: %s" % (code, expected, e.output()[-3000:]))
    return e.output()


def check_scripts(xvfb, work):
    # sys.exit from a script ends the process with its code.
    run_scripted(xvfb, work, "exit", "exit", 3)
    # The same with one Lua state for every script context.
    run_scripted(xvfb, work, "exit shared", "exit", 3, ["--config=script.shared_state=1"])
    # A reboot with a "--config=" override starts a new instance that sees it.
    run_scripted(xvfb, work, "reboot", "reboot", 5)


def check_record(xvfb, work):
    # "start_record" and "stop_record" from a script: the start is refused with the recorder's result,
    # the stop finds no recording, nothing is written and the game goes on to its own exit.
    video = os.path.join(work, "frames.ivf")
    d = game_dir("scripted", work)
    project = os.path.join(d, "game.projectc")
    e = Engine(["--config=test.mode=record", "--config=test.record_file=" + video, project], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("record exit", code == 9, "status %s: %s" % (code, out[-3000:]))
    expect("record refused", "ERROR:ENGINE: Unable to start recording (-3)" in out, out[-3000:])
    expect("record stop", "ERROR:ENGINE: No recording in progress" in out, out[-3000:])
    expect("record no file", not os.path.exists(video), "a file was written")


def check_frame_step(xvfb, work):
    # The fixed step follows the update frequency, also after "set_update_frequency".
    run_scripted(xvfb, work, "fixed dt", "fixed_dt", 10)
    # vsync off and frequency 0: measured frame times.
    run_scripted(xvfb, work, "variable dt", "variable_dt", 12, ["--config=display.update_frequency=0"])
    # vsync on (the default) where the swap does not wait (Xvfb): the engine notices and paces frames
    # itself, so 60 frames of dt 1/60 take a second.
    out = run_scripted(xvfb, work, "paced vsync", "paced", 13, ["--config=display.vsync=1"])
    expect("paced vsync logged once", out.count("frames are paced in software") == 1, out[-3000:])


def check_input(xvfb, work):
    def press_space(window, engine):
        hold_key(xvfb.display, window, "space", engine)
    # A key of the game's binding reaches the focused script as on_input.
    run_scripted(xvfb, work, "on_input", "input", 4, action=press_space)

    def tap_space(window, engine):
        # Ten taps of 12 ms, far apart, at 10 frames a second: each falls between two reads of the
        # keyboard. One xdotool run keeps the timing.
        deadline = time.time() + 20 * TIME_SCALE
        while time.time() < deadline and "ready for taps" not in engine.output() and engine.proc.poll() is None:
            time.sleep(0.1)
        xdotool(xvfb.display, "windowfocus", "--sync", window)
        taps = []
        for _ in range(10):
            taps += ["keydown", "space", "sleep", "0.012", "keyup", "space", "sleep", "0.25"]
        xdotool(xvfb.display, *taps)
    # Every tap shorter than a frame reaches on_input as a press.
    run_scripted(xvfb, work, "taps", "taps", 13, ["--config=display.update_frequency=10"], action=tap_space)

    def click_corner(window, engine):
        xdotool(xvfb.display, "mousemove", "--window", window, "0", "0")
        deadline = time.time() + 20
        while time.time() < deadline and engine.proc.poll() is None:
            xdotool(xvfb.display, "mousedown", "1", check=False)
            time.sleep(0.3)
            xdotool(xvfb.display, "mouseup", "1", check=False)
            time.sleep(0.2)
    # A click reaches on_input with its position in game units and in screen pixels.
    run_scripted(xvfb, work, "click", "click", 8, action=click_corner)

    def resize(window, engine):
        # The listener is set in the script's init, after the window shows: resize back and forth until
        # the engine has seen 300x200 (at most 20 s).
        deadline = time.time() + 20
        sizes = [("310", "210"), ("300", "200")]
        while time.time() < deadline and engine.proc.poll() is None:
            w, h = sizes[0]
            sizes.reverse()
            xdotool(xvfb.display, "windowsize", window, w, h, check=False)  # the window goes with the engine
            time.sleep(0.3)
    # window.set_listener receives the resize with the new size.
    run_scripted(xvfb, work, "resize", "resize", 6, action=resize)


def check_settings(xvfb, work):
    # Settings that start-up corrects or skips with a line of its own, the game running regardless.
    d = game_dir("clear", work)
    cases = [
        (["--verify-graphics-calls=maybe"], ["WARNING:ENGINE: Invalid value used for --verify-graphics-calls=maybe."]),
        (["--config=physics.scale=5", "--config=physics.type=3d"],
         ["WARNING:ENGINE: Physics scale must be in the range 0.01 - 1.00 and has been clamped."]),
        (["--config=physics.type=4D"], ["WARNING:ENGINE: Unsupported physics type '4D'. Defaults to 2D"]),
        (["--config=gameobject.update_order=scriptc,nothingc,animc"],
         ["ERROR:ENGINE: Unknown resource-type extension for update_order: nothingc"]),
    ]
    for args, lines in cases:
        e = Engine(args + [os.path.join(d, "game.projectc")], work, xvfb.display, work, {"ZV_QUIT_ON_ESC": "1"})
        window = find_window(xvfb.display, "Clear")
        expect("settings window %s" % args, window is not None, "no window: " + e.output()[-2000:])
        if window:
            press_escape(xvfb.display, window, e)
        code = e.wait()
        out = e.output()
        for line in lines:
            expect("settings %s" % args, code == 0 and line in out, "status %s, no %r: %s" % (code, line, out[-1500:]))
        expect("unsupported 3d", "Unsupported physics type" not in out or "4D" in " ".join(args), out[-1500:])


def check_keep_builtins(xvfb, work):
    # zvengine.unload_builtins = 0 keeps the built-ins, so a game may use the built-in display profiles.
    d = game_dir("clear", work)
    e = Engine(["--config=display.display_profiles=/builtins/render/default.display_profilesc",
                "--config=zvengine.unload_builtins=0", os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ZV_QUIT_ON_ESC": "1"})
    window = find_window(xvfb.display, "Clear")
    expect("kept built-ins", window is not None, "no window: " + e.output()[-2000:])
    if window:
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("kept built-ins exit", code == 0, "status %s" % code)


def service_port(engine, timeout=30):
    """The development service's port from the start-up line of a running engine, or None."""
    import re
    deadline = time.time() + timeout * TIME_SCALE
    while time.time() < deadline:
        m = re.search(r"Engine service started on port (\d+)", engine.output())
        if m:
            return int(m.group(1))
        time.sleep(0.2)
    return None


def check_service(xvfb, work):
    # The development service answers while frames run, and an Exit message posted to "@system" as the
    # editor does (encoded with protoc, sent with curl) ends the process with its code.
    e = Engine([], work, xvfb.display, work)
    window = find_window(xvfb.display, "Connect")
    expect("service window", window is not None, "no window named Connect")
    port = service_port(e)
    expect("service port", port is not None, e.output()[-2000:])
    if port:
        url = "http://127.0.0.1:%d" % port
        ping = subprocess.run(["curl", "-s", url + "/ping"], capture_output=True, text=True, timeout=20)
        expect("service ping", ping.stdout.strip() == "PONG", repr(ping.stdout))
        root = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
        body = subprocess.run(["protoc", "--proto_path=" + root, "--encode=zvSystemRSF.Exit",
                               os.path.join(root, "script/proto/system.proto")],
                              input=b"code: 7\n", capture_output=True, timeout=20).stdout
        # What a page elsewhere can make a browser send is refused, and the game runs on: a GET (an image
        # or a link) of the post path, and a POST that names its origin (in any case).
        for name, args, status in (("service get", [], 405),
                                   ("service origin", ["--data-binary", "@-", "-H", "ORIGIN: http://evil.example"],
                                    403)):
            refused = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}"] + args +
                                     [url + "/post/@system/exit"], input=body, capture_output=True, timeout=20)
            expect(name, refused.stdout == str(status).encode(), repr(refused.stdout))
            ping = subprocess.run(["curl", "-s", url + "/ping"], capture_output=True, text=True, timeout=20)
            expect(name + " runs on", ping.stdout.strip() == "PONG" and e.proc.poll() is None,
                   "%r, engine %s" % (ping.stdout, e.proc.poll()))
        post = subprocess.run(["curl", "-s", "--data-binary", "@-", url + "/post/@system/exit"], input=body,
                              capture_output=True, timeout=20)
        expect("service post", post.stdout.strip() == b"OK", repr(post.stdout))
    code = e.wait()
    expect("service exit", code == 7, "status %s: %s" % (code, e.output()[-2000:]))


DUMP_SIZE = 51152
DUMP_SIGNUM, DUMP_PTR_COUNT, DUMP_EXTRA = 17864, 17868, 18384


def spin_and_kill(xvfb, work, name, args):
    """Runs the scripted game until its script spins (the "spinning" line), sends it SIGSEGV and returns
    (status, dump bytes or None, output). The sanitizer's own SEGV handler is off so that the engine's
    handler sees the signal first and its restored action ends the process."""
    home = tempfile.mkdtemp(dir=work)
    d = game_dir("scripted", work)
    project = os.path.join(d, "game.projectc")
    e = Engine(["--config=test.mode=" + name] + list(args) + [project], work, xvfb.display, home,
               {"ASAN_OPTIONS": "handle_segv=0:detect_leaks=0"})
    deadline = time.time() + 30 * TIME_SCALE
    while time.time() < deadline and "spinning" not in e.output() and e.proc.poll() is None:
        time.sleep(0.1)
    time.sleep(0.3)  # well into the loop (LuaJIT compiles it after a few dozen rounds)
    if e.proc.poll() is None:
        os.kill(e.proc.pid, signal.SIGSEGV)
    code = e.wait()
    path = os.path.join(home, ".Ombrik", "_crash")
    dump = open(path, "rb").read() if os.path.exists(path) else None
    return code, dump, e.output()


def dump_fields(dump):
    import struct
    signum, = struct.unpack_from("<i", dump, DUMP_SIGNUM)
    count, = struct.unpack_from("<I", dump, DUMP_PTR_COUNT)
    extra = dump[DUMP_EXTRA:DUMP_EXTRA + 32768].split(b"\0", 1)[0].decode(errors="replace")
    return signum, count, extra


def check_crash_dumps(xvfb, work):
    # A SIGSEGV while compiled Lua runs (machine code without unwind tables) leaves a dump with a back
    # trace whose lines addr2line resolves in the executable, and ends the process by that signal.
    code, dump, out = spin_and_kill(xvfb, work, "spin_compiled", [])
    expect("jit crash status", code == -signal.SIGSEGV, "status %s: %s" % (code, out[-3000:]))
    expect("jit crash dump", dump is not None and len(dump) == DUMP_SIZE,
           "dump %s: %s" % (None if dump is None else len(dump), out[-3000:]))
    if dump is not None and len(dump) == DUMP_SIZE:
        signum, count, extra = dump_fields(dump)
        expect("jit crash signal", signum == signal.SIGSEGV, signum)
        expect("jit crash frames", count >= 1, extra)
        own = OMBRIK[1:][:63]
        offsets = [line.rsplit("+", 1)[1] for line in extra.split("\n") if line.split(" ", 1)[-1].rsplit("+", 1)[0] == own]
        p = subprocess.run(["addr2line", "-f", "-C", "-e", OMBRIK] + offsets, capture_output=True, text=True)
        functions = p.stdout.split("\n")[0::2]
        # The innermost frames are the handler's own: the one taking the trace, then the handler.
        expect("jit crash addr2line", offsets and functions[0].startswith("zvCrash::CaptureBacktrace(") and
               any(f.startswith("zvCrash::Handler(") for f in functions), "%s for %s" % (functions, extra))

    # With one Lua state for every script, the dump of a signal in interpreted Lua has its call stack.
    code, dump, out = spin_and_kill(xvfb, work, "spin_interpreted", ["--config=script.shared_state=1"])
    expect("lua crash status", code == -signal.SIGSEGV, "status %s: %s" % (code, out[-3000:]))
    extra = dump_fields(dump)[2] if dump is not None and len(dump) == DUMP_SIZE else ""
    stack = extra[extra.find("Lua Callstack:\n"):] if "Lua Callstack:\n" in extra else ""
    expect("lua crash call stack", "in function spin_inner\n" in stack and "in function spin_interpreted\n" in stack,
           "%r: %s" % (extra, out[-2000:]))


def check_particles(xvfb, work):
    # Two plays of one component and an effect whose object is deleted while it plays: the tinted
    # particles show in the middle of the window until "stop", every emitter state function hears its
    # effect fall asleep (status 7), and a tint before any play only warns.
    d = game_dir("particles", work)
    # llvmpipe's JIT registering the frames of a newly compiled shader deadlocks in libgcc's unwinder
    # lock under the slow unwinder of every malloc, and this game compiles its own shaders: it runs with
    # the fast unwinder, which cannot name the driver's allocations, so leaks are not checked here (the
    # component's own lifetimes are, by the gamesys particle effect tests).
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    window = find_window(xvfb.display, "Particles")
    expect("particles window", window is not None, "no window: " + e.output()[-2000:])
    if window:
        width, height = window_geometry(xvfb.display, window)
        got = wait_for_pixel(xvfb.display, window, width // 2, height // 2, work, (255, 0, 0))
        expect("particles drawn", got == (255, 0, 0), "centre pixel %s: %s" % (got, e.output()[-2000:]))
        # A corner is outside every particle: the clear colour.
        corner = pixel(xvfb.display, window, 2, height - 3, work)
        expect("particles clear corner", corner == (0, 0, 255), "corner pixel %s" % (corner,))
        hold_key(xvfb.display, window, "space", e)
    code = e.wait()
    out = e.output()
    expect("particles", code == 7, "status %s: %s" % (code, out[-3000:]))
    expect("particles warning", "Particle FX to set constant for could not be found." in out, out[-3000:])


def check_rigs(xvfb, work):
    # A skinned model on the left and a spine model on the right: each quad (half a unit wide) sits on a
    # bone that the looping "lift" raises by half a unit, so the model shows red in the upper left
    # quarter and the spine model its green texture in the upper right, neither at the centre line; the
    # model's skinned normal must still face the viewer for the red to show. Two GUI spine nodes play the
    # same "lift" on the same rig scene, one made by the script at the bottom centre and one of the scene
    # file at the bottom right, each green from 60 to 100 pixels above the bottom around its position
    # (with the centred pivot and the size that would move and stretch a box). Then the animation set is
    # replaced on disc by one whose track is too short and reloaded: the reload is refused with a line
    # naming the file, and both models go on drawing, lifted, answering go.get with a moving cursor and
    # finding their bone's game object. Next the spine quad's mesh set is replaced by one that is fine
    # alone but names an influence past the skeleton, and reloaded alone: the spine model and the GUI
    # spine nodes over it wait without rig instances, and so do a spine model spawned and a GUI spine node
    # made after it, without a sanitizer report (nothing skins over the mismatch); the skinned model plays
    # on. Last the good files go back, and the mesh set, the animation set, the skeleton and the spine
    # model's rig scene are reloaded in one message while everything plays over them: without a sanitizer
    # report all of them go on drawing, lifted, and answer again (the script's GUI node through
    # gui.get_spine_cursor and gui.get_spine_bone, the late one through its bone node).
    d = game_dir("rigs", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    window = find_window(xvfb.display, "Rigs")
    expect("rigs window", window is not None, "no window: " + e.output()[-2000:])
    if window:
        width, height = window_geometry(xvfb.display, window)
        drawn = (("skinned model", width // 4, height // 4, (255, 0, 0)),
                 ("spine model", 3 * width // 4, height // 4, (0, 255, 0)),
                 ("gui spine node", width // 2, height * 2 // 3, (0, 255, 0)),
                 ("gui spine node of the scene", width * 3 // 4, height * 2 // 3, (0, 255, 0)))
        # Where each would show unlifted: the clear colour.
        unlifted = {"skinned model": height // 2 + 4, "spine model": height // 2 + 4, "gui spine node": height * 5 // 6,
                    "gui spine node of the scene": height * 5 // 6}

        def expect_drawn(when, wait):
            for name, x, y, colour in drawn:
                if wait:
                    got = wait_for_pixel(xvfb.display, window, x, y, work, colour)
                else:
                    got = pixel(xvfb.display, window, x, y, work)
                expect("%s drawn%s" % (name, when), got == colour, "pixel %s: %s" % (got, e.output()[-2000:]))
                below = pixel(xvfb.display, window, x, unlifted[name], work)
                expect("%s lifted%s" % (name, when), below == (0, 0, 255), "pixel below %s" % (below,))

        def reload_and_wait(count, answering, waiting=()):
            # What the engine printed from this reload on, once every component and the GUI reported.
            if e.proc.poll() is not None:
                expect("rigs running before reload %d" % count, False, e.output()[-3000:])
                return ""
            start = len(e.output())
            hold_key(xvfb.display, window, "space", None)
            wanted = ["rig after reload %d %s:" % (count, url) for url in answering + waiting]
            wanted.append("gui spine after reload")
            deadline = time.time() + 20 * TIME_SCALE
            while time.time() < deadline and e.proc.poll() is None and not all(w in e.output()[start:] for w in wanted):
                time.sleep(0.3)
            out = e.output()[start:]
            for urls, answer, state in ((answering, "moved true bone true", "answers"),
                                        (waiting, "moved false bone false", "waits")):
                for url in urls:
                    line = [l for l in out.splitlines() if ("rig after reload %d %s:" % (count, url)) in l]
                    expect("rig %s %s after reload %d" % (url, state, count), line and answer in line[-1],
                           "%s: %s" % (line, out[-3000:]))
            return out

        expect_drawn("", True)
        main = os.path.join(d, "main")
        lift = os.path.join(main, "lift.animationsetc")
        mesh = os.path.join(main, "spine_quad.meshsetc")
        shutil.copyfile(lift, os.path.join(work, "lift.animationsetc"))
        shutil.copyfile(mesh, os.path.join(work, "spine_quad.meshsetc"))
        shutil.copyfile(os.path.join(main, "short_lift.animationsetc"), lift)
        out = reload_and_wait(1, ("/model#model", "/spine#spine"))
        expect("rig reload refused", "/main/lift.animationsetc has invalid format and could not be reloaded." in out
               and "fewer keys than the animation needs" in out, out[-3000:])
        expect("rig models kept", "Failed to create a rig instance" not in out, out[-3000:])
        expect_drawn(" after the refused reload", False)

        shutil.copyfile(os.path.join(work, "lift.animationsetc"), lift)
        shutil.copyfile(os.path.join(main, "bad_spine_quad.meshsetc"), mesh)
        out = reload_and_wait(2, ("/model#model",), ("/spine#spine", "/late#spine"))
        waiting = "Failed to create a rig instance needed by spine model: its reloaded rig data do not fit together."
        expect("spine models wait", "influence index 5" in out and out.count(waiting) == 2, out[-3000:])
        expect("gui spine nodes wait", out.count("The spine node could not follow the reload of its rig data") == 3
               and "gui spine bound late: skin false" in out, out[-3000:])
        expect("nothing skins over the mismatch", "AddressSanitizer" not in out and e.proc.poll() is None, out[-3000:])

        shutil.copyfile(os.path.join(work, "spine_quad.meshsetc"), mesh)
        out = reload_and_wait(3, ("/model#model", "/spine#spine", "/late#spine"))
        expect("rig parts reloaded", "/main/quad.skeletonc was successfully reloaded." in out
               and "/main/spine.rigscenec was successfully reloaded." in out, out[-3000:])
        expect("rig reloads followed", "AddressSanitizer" not in out and "Failed to create a rig instance" not in out
               and "could not follow the reload" not in out, out[-3000:])
        line = [l for l in out.splitlines() if "gui spine after reload" in l]
        expect("gui spine nodes answer after the reloads",
               line and "animation true moved true bone true late bone true" in line[-1],
               "%s: %s" % (line, out[-3000:]))
        expect("rigs still running after the reloads", e.proc.poll() is None, out[-3000:])
        if e.proc.poll() is None:
            expect_drawn(" after the reloads", False)
            press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("rigs exit", code == 0, "status %s: %s" % (code, e.output()[-3000:]))


def start_render_game(xvfb, work, args=()):
    """The render script game in a private copy, its window and the window's size."""
    d = game_dir("renderscript", work)
    e = Engine(list(args) + [os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    window = find_window(xvfb.display, "Render script")
    expect("render script window", window is not None, "no window: " + e.output()[-2000:])
    width, height = window_geometry(xvfb.display, window) if window else (0, 0)
    return d, e, window, width, height


def check_render_script(xvfb, work):
    # The game's render script clears to green, not the project's blue, and its predicate draws the
    # white particles in the middle; Escape ends the run.
    d, e, window, width, height = start_render_game(xvfb, work)
    if window:
        got = wait_for_pixel(xvfb.display, window, 2, height - 3, work, (0, 255, 0))
        expect("render script clear", got == (0, 255, 0), "corner pixel %s: %s" % (got, e.output()[-2000:]))
        got = wait_for_pixel(xvfb.display, window, width // 2, height // 2, work, (255, 255, 255))
        expect("render script draw", got == (255, 255, 255), "centre pixel %s: %s" % (got, e.output()[-2000:]))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("render script exit", code == 0, "status %s: %s" % (code, e.output()[-3000:]))


def check_window_resized(xvfb, work):
    # A resize of the window reaches the render script's on_message as "window_resized" with the new
    # size, posted by the engine itself.
    d, e, window, width, height = start_render_game(xvfb, work)
    if window:
        got = wait_for_pixel(xvfb.display, window, 2, height - 3, work, (0, 255, 0))
        expect("resized start", got == (0, 255, 0), "corner pixel %s: %s" % (got, e.output()[-2000:]))
        xdotool(xvfb.display, "windowsize", window, "300", "200")
        deadline = time.time() + 20 * TIME_SCALE
        while time.time() < deadline and "window_resized 300x200" not in e.output():
            time.sleep(0.2)
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("resized exit", code == 0, "status %s: %s" % (code, out[-3000:]))
    expect("render script told of the resize", "window_resized 300x200" in out, out[-3000:])
    expect("resize posted", "Could not send 'window_resized'" not in out, out[-3000:])


def check_render_script_reload(xvfb, work):
    # A render prototype that names a missing material fails its reload and the frame keeps drawing with
    # the old script and material; the render script's edit then shows at once and runs its on_reload once.
    d, e, window, width, height = start_render_game(xvfb, work)
    render = os.path.join(d, "render")
    if window:
        corner, centre = (2, height - 3), (width // 2, height // 2)
        got = wait_for_pixel(xvfb.display, window, corner[0], corner[1], work, (0, 255, 0))
        expect("reload start", got == (0, 255, 0), "corner pixel %s: %s" % (got, e.output()[-2000:]))
        shutil.copyfile(os.path.join(render, "broken.renderc"), os.path.join(render, "game.renderc"))
        hold_key(xvfb.display, window, "space", None)
        time.sleep(0.5)
        got = (pixel(xvfb.display, window, corner[0], corner[1], work),
               pixel(xvfb.display, window, centre[0], centre[1], work))
        expect("failed recreate keeps drawing", got == ((0, 255, 0), (255, 255, 255)),
               "pixels %s: %s" % (got, e.output()[-2000:]))
        shutil.copyfile(os.path.join(render, "red.render_scriptc"), os.path.join(render, "game.render_scriptc"))
        hold_key(xvfb.display, window, "space", None)
        got = wait_for_pixel(xvfb.display, window, corner[0], corner[1], work, (255, 0, 0))
        expect("render script edit", got == (255, 0, 0), "corner pixel %s: %s" % (got, e.output()[-2000:]))
        got = pixel(xvfb.display, window, centre[0], centre[1], work)
        expect("edited script draws", got == (255, 255, 255), "centre pixel %s" % (got,))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("reload exit", code == 0, "status %s: %s" % (code, out[-3000:]))
    expect("on_reload once", out.count("render script reloaded") == 1, out[-3000:])
    expect("missing material named", "/main/missing.materialc" in out, out[-3000:])


def check_default_render(xvfb, work):
    # The built-in render setup clears with the project's clear colour (blue) and draws the particles.
    d, e, window, width, height = start_render_game(xvfb, work,
                                                    ["--config=bootstrap.render=/builtins/render/default.renderc"])
    if window:
        got = wait_for_pixel(xvfb.display, window, 2, height - 3, work, (0, 0, 255))
        expect("default render clear", got == (0, 0, 255), "corner pixel %s: %s" % (got, e.output()[-2000:]))
        got = wait_for_pixel(xvfb.display, window, width // 2, height // 2, work, (255, 255, 255))
        expect("default render draw", got == (255, 255, 255), "centre pixel %s: %s" % (got, e.output()[-2000:]))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("default render exit", code == 0, "status %s: %s" % (code, e.output()[-3000:]))


def check_render_without_init(xvfb, work):
    # A render script without init starts like any other: its update draws the frame.
    d, e, window, width, height = start_render_game(xvfb, work, ["--config=bootstrap.render=/render/noinit.renderc"])
    if window:
        got = wait_for_pixel(xvfb.display, window, 5, 5, work, (255, 255, 0))
        expect("no-init render clear", got == (255, 255, 0), "corner pixel %s: %s" % (got, e.output()[-2000:]))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("no-init render exit", code == 0, "status %s: %s" % (code, e.output()[-3000:]))


def check_render_target_deletion(xvfb, work):
    # A render target deleted while bound with a transient colour buffer, then the window's frame buffer
    # selected again: the game goes on drawing and ends with 0.
    d, e, window, width, height = start_render_game(xvfb, work, ["--config=bootstrap.render=/render/deleting.renderc"])
    if window:
        got = wait_for_pixel(xvfb.display, window, 5, 5, work, (0, 255, 255))
        expect("deleted target, window drawn", got == (0, 255, 255), "pixel %s: %s" % (got, e.output()[-2000:]))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("deleted target exit", code == 0 and "bound render target deleted" in out,
           "status %s: %s" % (code, out[-3000:]))


def check_render_failures(xvfb, work):
    # A render script whose init raises, one that does not compile and a render prototype
    # naming a missing material each end start-up with a clear line and status 1, and the half-built
    # engine goes without a leak or a crash. The prototype with a material compiles its programs, so it
    # runs without leak checks (see check_particles).
    d = game_dir("renderscript", work)
    project = os.path.join(d, "game.projectc")
    cases = [
        ("raising init", "/render/raising.renderc", "Render script could not be initialized.", None),
        ("does not compile", "/render/syntax.renderc", "Unable to load bootstrap data.", None),
        ("missing material", "/render/broken.renderc", "/main/missing.materialc",
         {"ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"}),
    ]
    for name, render, line, env in cases:
        e = Engine(["--config=bootstrap.render=" + render, project], work, xvfb.display, work, env)
        code = e.wait()
        out = e.output()
        expect("render " + name, code == 1 and line in out, "status %s: %s" % (code, out[-2000:]))


def colour_count(display, window, home):
    shot = os.path.join(home, "shot.png")
    subprocess.run("xwd -id %s -display %s | convert xwd:- %s" % (window, display, shot), shell=True, check=True)
    p = subprocess.run(["convert", shot, "-unique-colors", "-format", "%w", "info:"], capture_output=True, text=True)
    return int(p.stdout.strip())


def screen_rows(display, window, home):
    """The window's pixels as rows of (r, g, b), top row first."""
    shot = os.path.join(home, "shot.rgb")
    subprocess.run("xwd -id %s -display %s | convert xwd:- -depth 8 rgb:%s" % (window, display, shot), shell=True,
                   check=True)
    with open(shot, "rb") as f:
        data = f.read()
    width, height = window_geometry(display, window)
    return [[tuple(data[(y * width + x) * 3:(y * width + x) * 3 + 3]) for x in range(width)] for y in range(height)]


def over(src, alpha, dst):
    return tuple(s * 255 * alpha + d * (1 - alpha) for s, d in zip(src, dst))


def near(a, b, tolerance=4):
    return all(abs(x - y) <= tolerance for x, y in zip(a, b))


GREEN = (0, 255, 0)
PANEL = over((0.1, 0.1, 0.1), 0.6, GREEN)           # the profiler's background over the game's clear
GRAPH = over((0.15, 0.15, 0.15), 0.2, PANEL)        # the bar graph's background over the panel
ROW = (166, 255, 77)                                # scope and counter rows: hue 90 degrees at lightness 0.65


def is_white(p):
    return min(p) > 200


def is_coloured(p):
    # Sample colours have full lightness 0.65 saturation: one channel at 255, the lowest near 77.
    return max(p) >= 235 and 50 <= min(p) <= 110


def profiler_layout_failures(rows):
    """What of the on-screen profiler's layout at 1280x720 is not where it belongs: the panel inside an
    8-pixel border, the header line, the scopes at the top left, the counters at the bottom left, the
    samples to their right with the bar graph from x 816. Rows count from the top of the window."""
    height, width = len(rows), len(rows[0])
    wrong = []

    def region(x0, x1, y0, y1):
        return [rows[y][x] for y in range(y0, y1) for x in range(x0, x1)]

    def want(name, ok, detail=""):
        if not ok:
            wrong.append("%s %s" % (name, detail))

    # Texts may reach a pixel or two past their row with their outline and shadow.
    border = region(0, 5, 0, height) + region(width - 5, width, 0, height) + region(0, width, 0, 5) + \
        region(0, width, height - 4, height)
    want("border untouched", all(p == GREEN for p in border), str([p for p in border if p != GREEN][:4]))
    # The sample texts begin at x 240: a glyph reaching left (the bar of a "T") puts its outline's fringe
    # on x 238.
    want("panel between scopes and samples", all(near(p, PANEL) for p in region(234, 238, 60, height - 60)),
         "%s not %s" % (rows[height // 2][236], PANEL))
    header = region(8, 600, 8, 26)
    want("header text", sum(map(is_white, header)) > 50, "%d white" % sum(map(is_white, header)))
    want("header has no rows", not any(near(p, ROW, 8) for p in header))
    want("scopes title", sum(map(is_white, region(8, 232, 26, 44))) > 30)
    want("scope rows", sum(near(p, ROW, 8) for p in region(8, 232, 44, 44 + 18 * 3)) > 30)
    # The counters sit at the bottom left: their title is the white row nearest the bottom of the column.
    white_rows = [y for y in range(height // 2, height - 8) if sum(map(is_white, rows[y][8:232])) > 3]
    want("counters title", white_rows != [])
    if white_rows:
        top = white_rows[-1]
        want("counter rows below the title", sum(near(p, ROW, 8) for p in region(8, 232, top + 2, height - 8)) > 30)
    want("samples title", sum(map(is_white, region(240, 480, 26, 44))) > 30)
    want("sample rows", sum(map(is_coloured, region(240, 720, 44, height - 8))) > 50)
    want("frame title", sum(map(is_white, region(816, 900, 26, 44))) > 10)
    graph = region(820, width - 12, 50, height - 12)
    want("bar graph background", sum(near(p, GRAPH) for p in graph) > len(graph) // 2,
         "%s not %s" % (rows[height - 20][1200], GRAPH))
    want("sample bars", sum(map(is_coloured, graph)) > 20)
    want("no text in the bar graph", not any(is_white(p) for p in graph))
    return wrong


def check_profiler(xvfb, work):
    # "toggle_profile" from the game's script puts the on-screen profiler over the render script's frame
    # (new colours in the window) at 1280x720, with its panel, texts and bars where the layout puts them,
    # and a second one takes it away again.
    d, e, window, width, height = start_render_game(xvfb, work, ["--config=display.width=1280",
                                                                 "--config=display.height=720"])
    if window:
        expect("profiler window", (width, height) == (1280, 720), "window %sx%s" % (width, height))
        wait_for_pixel(xvfb.display, window, 2, height - 3, work, (0, 255, 0))
        wait_for_pixel(xvfb.display, window, width // 2, height // 2, work, (255, 255, 255))
        before = colour_count(xvfb.display, window, work)
        hold_key(xvfb.display, window, "p", None)
        shown = before
        deadline = time.time() + 10
        while time.time() < deadline and shown <= before:
            time.sleep(0.3)
            shown = colour_count(xvfb.display, window, work)
        expect("profiler shown", shown > before, "colours %d, then %d: %s" % (before, shown, e.output()[-2000:]))
        # The scopes and samples come and go with their lifetime: look again until everything is in place.
        wrong = ["not looked"]
        deadline = time.time() + 15
        while wrong and time.time() < deadline:
            time.sleep(0.5)
            wrong = profiler_layout_failures(screen_rows(xvfb.display, window, work))
        expect("profiler layout", not wrong, "; ".join(wrong))
        hold_key(xvfb.display, window, "p", None)
        hidden = shown
        deadline = time.time() + 10
        while time.time() < deadline and hidden != before:
            time.sleep(0.3)
            hidden = colour_count(xvfb.display, window, work)
        expect("profiler hidden", hidden == before, "colours %d, shown %d, then %d" % (before, shown, hidden))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("profiler exit", code == 0, "status %s: %s" % (code, e.output()[-3000:]))

    # With leak checks on: a good game that showed the profiler ends with its own status. The profiler
    # compiles programs, so the fast unwinder (see check_particles); the driver's lasting allocations
    # are not reported, as the driver stays loaded until the process ends.
    d = game_dir("scripted", work)
    e = Engine(["--config=test.mode=profiler_shown", os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ASAN_OPTIONS": "fast_unwind_on_malloc=1"})
    code = e.wait()
    expect("profiler leak-checked exit", code == 14, "status %s: %s" % (code, e.output()[-3000:]))


def run_tilemap(xvfb, work, mode, env=None, d=None):
    d = d or game_dir("tilemap", work)
    # The game compiles its own shaders: the fast unwinder, no leak checks (see check_particles).
    extra = {"ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"}
    extra.update(env or {})
    return Engine(["--config=test.mode=" + mode, os.path.join(d, "game.projectc")], work, xvfb.display, work, extra)


def check_tilemap_cells(xvfb, work):
    # Bounds, cells read and written through the module and by "set_tile" messages; messages outside the
    # grid or past the tile source are refused with their lines and change nothing (status 8).
    e = run_tilemap(xvfb, work, "cells")
    code = e.wait()
    out = e.output()
    expect("tilemap cells", code == 8, "status %s: %s" % (code, out[-3000:]))
    expect("tilemap cell refused", out.count("Could not set the tile since the supplied tile was out of range.") >= 4,
           out[-3000:])
    expect("tilemap tile refused", "Could not set the tile since the supplied tile index (3) was out of range" in out,
           out[-3000:])
    expect("tilemap layer refused", "Could not find layer nope when handling message set_tile." in out, out[-3000:])


def check_tilemap_physics(xvfb, work):
    # A box lands on the tile floor; clearing the cell under it lets it fall through (status 7).
    e = run_tilemap(xvfb, work, "physics")
    code = e.wait()
    expect("tilemap physics", code == 7, "status %s: %s" % (code, e.output()[-3000:]))


OBJECTLESS_TOLD = ('"enable" and "disable" are ignored', '"apply_force" is ignored',
                   '"request_velocity" is answered as by an object at rest', "grid shape hulls and layers are ignored", "its properties read as those of an object at rest",
                   "property writes are ignored", "flips are ignored")


def check_tilemap_orphan(xvfb, work):
    # Once the box rests, the map's file is replaced by a map without layers, which the game reloads:
    # the map's collision object is rebuilt without grid shapes, so without a physics object, while the
    # map's script goes on sending it every message it takes, writing, reading and flipping it and
    # joining the box to it, and hears every "velocity_response" with the velocities of a body at rest;
    # the map's old layers are gone. The game runs on without a sanitizer report, each kind of request
    # is told once, the box falls through and the game ends with its own status (12).
    d = game_dir("tilemap", work)
    e = run_tilemap(xvfb, work, "orphan", d=d)
    deadline = time.time() + 30 * TIME_SCALE
    while time.time() < deadline and e.proc.poll() is None and "tilemap orphan ready" not in e.output():
        time.sleep(0.1)
    level = os.path.join(d, "main", "level.tilemapc")
    # Renamed into place, so a reload never reads half a file.
    shutil.copyfile(os.path.join(d, "main", "bare.tilemapc"), level + ".new")
    os.replace(level + ".new", level)
    code = e.wait()
    out = e.output()
    expect("tilemap orphan", code == 12, "status %s: %s" % (code, out[-3000:]))
    expect("tilemap orphan sanitizers", "AddressSanitizer" not in out and "runtime error" not in out, out[-3000:])
    for told in OBJECTLESS_TOLD:
        line = "The collision object '/map#co' has no physics object: %s until it has one." % told
        expect("tilemap orphan told once: " + told, out.count(line) == 1, out[-3000:])


def check_physics(xvfb, work):
    # A box resting on a 16-vertex hill hears one collision and two contact points a step and a ray across
    # the hill meets it once; two jointed crates are reloaded and their joints answer and go (status 9).
    e = Engine([os.path.join(game_dir("physics", work), "game.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("physics", code == 9, "status %s: %s" % (code, out[-3000:]))
    expect("physics reload", "/main/crate.collisionobjectc was successfully reloaded." in out, out[-3000:])


def check_tilemap_draw(xvfb, work):
    # The red-and-green tile shows upright at one cell and mirrored at the other; the floor is blue and the
    # hidden layer's tile is not drawn. Cells are 16 pixels: cell (x, y) spans columns 16x to 16x + 16 and
    # rows 224 - 16y to 240 - 16y of the 320x240 window.
    e = run_tilemap(xvfb, work, "draw", {"ZV_QUIT_ON_ESC": "1"})
    window = find_window(xvfb.display, "Tilemap")
    expect("tilemap window", window is not None, "no window: " + e.output()[-2000:])
    if window:
        got = wait_for_pixel(xvfb.display, window, 88, 216, work, (0, 0, 255))
        expect("tilemap floor", got == (0, 0, 255), "floor pixel %s: %s" % (got, e.output()[-2000:]))
        cases = [((52, 72), (255, 0, 0)), ((60, 72), (0, 255, 0)),    # upright: red left, green right
                 ((100, 72), (0, 255, 0)), ((108, 72), (255, 0, 0)),  # mirrored
                 ((200, 40), (0, 0, 0)),                               # the hidden layer
                 ((88, 184), (0, 0, 0))]                               # an empty cell
        for (x, y), colour in cases:
            got = pixel(xvfb.display, window, x, y, work)
            expect("tilemap pixel %d,%d" % (x, y), got == colour, "%s, not %s" % (got, colour))
        press_escape(xvfb.display, window, e)
    code = e.wait()
    expect("tilemap draw exit", code == 0, "status %s: %s" % (code, e.output()[-3000:]))


# ---- meshes ----

MESH_SRC = os.path.join(os.path.dirname(os.path.abspath(__file__)), "games", "mesh", "main")
RED, GREEN, BLUE = (255, 0, 0), (0, 255, 0), (0, 0, 255)


def buffer_positions(name):
    """The "position" values of a buffer description's text, as rows of x, y, z."""
    import re
    import numpy as np
    with open(os.path.join(MESH_SRC, name)) as f:
        text = f.read()
    for block in re.findall(r"streams \{(.*?)\}", text, re.S):
        if 'name: "position"' in block:
            values = [float(v) for v in re.findall(r"\bf: (\S+)", block)]
            return np.array(values, dtype=np.float64).reshape(-1, 3)
    raise RuntimeError("no position stream in " + name)


def world_matrix(position=(0, 0, 0), rotation=(0, 0, 0, 1), scale=1.0):
    """Translation * rotation (unit quaternion x, y, z, w) * uniform scale, as a game object's world matrix."""
    import numpy as np
    x, y, z, w = rotation
    r = np.array([[1 - 2 * (y * y + z * z), 2 * (x * y - z * w), 2 * (x * z + y * w)],
                  [2 * (x * y + z * w), 1 - 2 * (x * x + z * z), 2 * (y * z - x * w)],
                  [2 * (x * z - y * w), 2 * (y * z + x * w), 1 - 2 * (x * x + y * y)]])
    m = np.identity(4)
    m[:3, :3] = r * scale
    m[:3, 3] = position
    return m


def transformed(matrix, vertices):
    """Vertices (rows of x, y, z) as points through the matrix; every three rows are one triangle."""
    import numpy as np
    homogeneous = np.hstack([vertices, np.ones((len(vertices), 1))])
    out = (matrix @ homogeneous.T).T[:, :2]
    return [out[i:i + 3] for i in range(0, len(out), 3)]


def to_pixels(points, width, height):
    import numpy as np
    points = np.asarray(points, dtype=np.float64)
    return np.stack([(points[..., 0] + 1) / 2 * width, (1 - points[..., 1]) / 2 * height], axis=-1)


def expected_colour(scene, probe, width, height, margin=2.5):
    """The colour at a probe (clip coordinates) of a scene of (triangles, colour), later entries on top;
    None when the probe lies within `margin` pixels of an edge, where rasterisation may go either way."""
    import numpy as np
    p = to_pixels(probe, width, height)
    colour = BLUE
    for triangles, c in scene:
        for tri in triangles:
            t = to_pixels(tri, width, height)
            inside = []
            for i in range(3):
                a, b = t[i], t[(i + 1) % 3]
                edge = b - a
                cross = edge[0] * (p[1] - a[1]) - edge[1] * (p[0] - a[0])
                distance = cross / np.hypot(edge[0], edge[1])
                if abs(distance) < margin:
                    return None
                inside.append(distance > 0)
            if all(inside) or not any(inside):
                colour = c
    return colour


def screenshot_rgb(display, window, home):
    import numpy as np
    shot = os.path.join(home, "shot.png")
    subprocess.run("xwd -id %s -display %s | convert xwd:- %s" % (window, display, shot), shell=True, check=True)
    p = subprocess.run(["convert", shot, "-depth", "8", "rgb:-"], capture_output=True, check=True)
    width, height = window_geometry(display, window)
    return np.frombuffer(p.stdout, dtype=np.uint8).reshape(height, width, 3)


def wait_for_scene(display, window, home, scene, probes, timeout=20):
    """Polls the window until every probe shows the scene's colour; the probes that differ, or []."""
    width, height = window_geometry(display, window)
    wanted = [(q, expected_colour(scene, q, width, height)) for q in probes]
    wanted = [(q, c) for q, c in wanted if c is not None]
    deadline = time.time() + timeout * TIME_SCALE
    while True:
        image = screenshot_rgb(display, window, home)
        wrong = []
        for q, c in wanted:
            x, y = to_pixels(q, width, height)
            got = tuple(int(v) for v in image[int(y), int(x)])
            if any(abs(a - b) > 1 for a, b in zip(got, c)):
                wrong.append("%s at pixel %d,%d: %s, expected %s" % (tuple(q), int(x), int(y), got, c))
        if not wrong or time.time() > deadline:
            return wrong
        time.sleep(0.3)


def check_mesh(xvfb, work):
    # Four meshes whose every triangle is computed here with numpy: one in local space rotated by its
    # object (the device transforms it), two of one resource in world space, rotated and scaled, with a
    # green texture (the engine transforms them on the CPU, in one batch), and one that the script
    # changes step by step: writes to the resource buffer's stream, then resource.set_buffer with
    # another element count. Then the world-space buffer is reloaded with another triangle and layout;
    # one world-space mesh takes the dynamic buffer as its vertices (another layout, so a batch of its
    # own, with no texture coordinates: the texture's corner) and the local one is disabled and enabled.
    # Each step must show with nothing else changed; probes are the centroids of every triangle of
    # every step, so a stale triangle shows as a wrong pixel too.
    import numpy as np
    d = game_dir("mesh", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    window = find_window(xvfb.display, "Mesh")
    expect("mesh window", window is not None, "no window: " + e.output()[-2000:])
    half_turn = (0, 0, 1, 0)
    quarter_turn = (0, 0, np.sqrt(0.5), np.sqrt(0.5))
    local = transformed(world_matrix((-0.5, 0.5, 0), half_turn), buffer_positions("tri.buffer"))
    world_m = [world_matrix((0.4, 0.4, 0), quarter_turn, 2.0), world_matrix((0.4, -0.4, 0))]
    world = sum((transformed(m, buffer_positions("wtri.buffer")) for m in world_m), [])
    reloaded = sum((transformed(m, buffer_positions("wtri_reloaded.buffer")) for m in world_m), [])
    dyn0 = buffer_positions("dyn.buffer")
    dyn1 = dyn0 + np.array([0.4, 0, 0])
    dyn2 = np.array([[-0.9, 0.0, 0], [-0.7, 0.0, 0], [-0.8, 0.2, 0],
                     [-0.3, 0.0, 0], [-0.1, 0.0, 0], [-0.2, 0.2, 0]])  # as main.script writes them
    identity = np.identity(4)
    steps = [
        [(local, RED), (world, GREEN), (transformed(identity, dyn0), RED)],
        [(local, RED), (world, GREEN), (transformed(identity, dyn1), RED)],
        [(local, RED), (world, GREEN), (transformed(identity, dyn2), RED)],
        [(local, RED), (reloaded, GREEN), (transformed(identity, dyn2), RED)],
        [(reloaded[:1], GREEN), (transformed(identity, dyn2), RED), (transformed(world_m[1], dyn2), GREEN)],
        [(local, RED), (reloaded[:1], GREEN), (transformed(identity, dyn2), RED),
         (transformed(world_m[1], dyn2), GREEN)],
    ]
    # Where each world-space triangle would be with its object's translation alone: never drawn there.
    untransformed = [transformed(world_matrix(m[:3, 3]), buffer_positions("wtri.buffer"))[0] for m in world_m]
    probes = [t.mean(axis=0) for step in steps for triangles, _ in step for t in triangles]
    probes += [t.mean(axis=0) for t in untransformed]
    probes = list({tuple(np.round(q, 6)): q for q in probes}.values())
    if window:
        for i, scene in enumerate(steps):
            if i == 3:
                shutil.copyfile(os.path.join(d, "main", "wtri_reloaded.bufferc"), os.path.join(d, "main", "wtri.bufferc"))
            if i > 0:
                hold_key(xvfb.display, window, "space", None)
            wrong = wait_for_scene(xvfb.display, window, work, scene, probes)
            expect("mesh step %d" % i, not wrong, "; ".join(wrong) + "\n" + e.output()[-2000:])
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("mesh exit", code == 0, "status %s: %s" % (code, out[-3000:]))
    expect("mesh steps ran", "mesh step 5" in out, out[-3000:])
    expect("mesh no errors", "ERROR:" not in out and "runtime error" not in out, out[-3000:])


def check_gui(xvfb, work):
    # Two GUI scenes over the game draw a red and a textured green box at the landscape layout's places;
    # a portrait window moves them to the portrait layout and tells each scene once, with the layout it
    # came from; an edited gui script runs on_reload once in each scene. The scenes' script spawns
    # through the factory (a posted message) and the collection factory. The game compiles its own
    # shaders: fast unwinder, no leak checks (see check_particles).
    d = game_dir("gui", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    window = find_window(xvfb.display, "Gui")
    expect("gui window", window is not None, "no window: " + e.output()[-2000:])
    if window:
        got = wait_for_pixel(xvfb.display, window, 80, 120, work, (255, 0, 0))
        expect("gui red box", got == (255, 0, 0), "pixel %s: %s" % (got, e.output()[-2000:]))
        got = pixel(xvfb.display, window, 240, 120, work)
        expect("gui green box", got == (0, 255, 0), "pixel %s" % (got,))
        got = pixel(xvfb.display, window, 160, 120, work)
        expect("gui between boxes", got == (0, 0, 255), "pixel %s" % (got,))
        xdotool(xvfb.display, "windowsize", window, "240", "320")
        # Portrait: red at (120, 80) and green at (120, 240) from the lower left corner.
        got = wait_for_pixel(xvfb.display, window, 120, 240, work, (255, 0, 0))
        expect("gui portrait red", got == (255, 0, 0), "pixel %s: %s" % (got, e.output()[-2000:]))
        got = pixel(xvfb.display, window, 120, 80, work)
        expect("gui portrait green", got == (0, 255, 0), "pixel %s" % (got,))
        main = os.path.join(d, "main")
        shutil.copyfile(os.path.join(main, "hud_edited.gui_scriptc"), os.path.join(main, "hud.gui_scriptc"))
        hold_key(xvfb.display, window, "space", None)
        time.sleep(0.5)
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("gui exit", code == 0, "status %s: %s" % (code, out[-3000:]))
    expect("gui layout_changed once per scene",
           out.count("layout_changed from Landscape: true to Portrait: true") == 2 and out.count("layout_changed") == 2,
           out[-3000:])
    expect("gui on_reload once per scene", out.count("gui reloaded") == 2, out[-3000:])
    expect("gui factory.create", "factory.create from gui: true" in out and "spawned hash: [/instance0] at 1,2" in out,
           out[-3000:])
    expect("gui collectionfactory.create", "collectionfactory.create from gui: true" in out, out[-3000:])
    expect("gui spawns", out.count("spawned ") == 2, out[-3000:])


def check_gui_draw(xvfb, work):
    # Five GUI scenes on one game object under the built-in render script (rows counted from the bottom
    # of the 320x240 window): a red child clipped to its invisible clipper fills exactly that 40 x 40
    # rectangle while a second scene with eight inverted clippers draws in the same frame (yellow rings);
    # a script's out-of-range blend modes and playback give Lua errors or their low bits, and the engine
    # draws on; red text in the system font shows over the white panel before it; a particle effect's
    # white square stands around its node's position, whatever the node's size and pivot.
    d = game_dir("guidraw", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work,
               {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    window = find_window(xvfb.display, "Gui draw")
    expect("gui draw window", window is not None, "no window: " + e.output()[-2000:])
    if window:
        red, green, yellow = (255, 0, 0), (0, 255, 0), (255, 255, 0)

        def at(rows, x, y):
            return rows[239 - y][x]

        def done(rows):
            return near(at(rows, 80, 120), red, 1) and near(at(rows, 200, 180), green, 1)

        deadline = time.time() + 20 * TIME_SCALE
        while True:
            try:
                rows = screen_rows(xvfb.display, window, work)
                ready = done(rows)
            except IndexError:  # not yet at its size
                ready = False
            if ready or time.time() > deadline:
                break
            time.sleep(0.2)
        # The left half holds nothing else red.
        reds = [(x, 239 - r) for r, row in enumerate(rows) for x, p in enumerate(row[:160]) if near(p, red, 1)]
        xs, ys = [x for x, _ in reds], [y for _, y in reds]
        expect("gui draw clipped child", len(reds) == 40 * 40 and reds and min(xs) == 60 and max(xs) == 99 and
               min(ys) == 100 and max(ys) == 139,
               "%d red pixels in x %s, y %s: %s" % (len(reds), (min(xs), max(xs)) if reds else None,
                                                    (min(ys), max(ys)) if reds else None, e.output()[-1500:]))
        rings = [at(rows, 170 + 18 * i + 6, 40) for i in range(8)]
        holes = [at(rows, 170 + 18 * i, 40) for i in range(8)]
        expect("gui draw inverted clippers", all(near(p, yellow, 1) for p in rings) and
               not any(near(p, yellow, 1) for p in holes), "rings %s, holes %s" % (rings, holes))
        # The panel covers x 200..299, y 90..129; the text's red face lies inside it.
        text = [p for r in range(239 - 129, 239 - 89) for p in rows[r][200:300] if p[0] > 150 and p[1] < 100 and p[2] < 100]
        expect("gui draw text over its panel", len(text) > 20, "%d red pixels on the panel" % len(text))
        # The script's text over the second panel (x 20..99, y 185..214).
        text = [p for r in range(239 - 214, 239 - 184) for p in rows[r][20:100] if p[2] > 150 and p[0] < 100 and p[1] < 100]
        expect("gui draw script text over its panel", len(text) > 20, "%d blue pixels on the panel" % len(text))
        expect("gui draw animated box", near(at(rows, 200, 180), green, 1) and not near(at(rows, 260, 180), green, 1),
               "pixels %s, %s" % (at(rows, 200, 180), at(rows, 260, 180)))
        # The effect's square: 30 x 30 around (40, 50), x 25..54 and y 35..64, and nothing else white in
        # the lower left corner.
        whites = [(x, 239 - r) for r in range(239 - 95, 240) for x, p in enumerate(rows[r][:120])
                  if near(p, (255, 255, 255), 1)]
        xs, ys = [x for x, _ in whites], [y for _, y in whites]
        expect("gui draw particle effect at its node",
               whites and (min(xs), max(xs), min(ys), max(ys)) == (25, 54, 35, 64) and len(whites) == 30 * 30,
               "%d white pixels in x %s, y %s" % (len(whites), (min(xs), max(xs)) if whites else None,
                                                  (min(ys), max(ys)) if whites else None))
        # The script's last line comes after 30 frames.
        deadline = time.time() + 20 * TIME_SCALE
        while "enums: 30 frames" not in e.output() and e.proc.poll() is None and time.time() < deadline:
            time.sleep(0.2)
        press_escape(xvfb.display, window, e)
    code = e.wait()
    out = e.output()
    expect("gui draw exit", code == 0, "status %s: %s" % (code, out[-3000:]))
    expect("gui draw no sanitizer report", "runtime error" not in out and "ERROR:" not in out, out[-3000:])
    for line in ("enums: blend 5 refused: true", "enums: blend -1 refused: true", "enums: blend 17 stores 1",
                 "enums: playback 17 ended at 200", "enums: 30 frames"):
        expect("gui draw " + line, line in out, out[-3000:])


def check_gui_font(xvfb, work):
    # Under the built-in render script, a font with a material of its own (tagged "text", tinting the
    # face magenta): its GUI text shows over the GUI panel before it, while a label in the same font
    # stays in the world, under a GUI box that covers its right half. The material is then reloaded with
    # a cyan tint: both show the new tint, the GUI text still over its panel. Through a camera's view
    # that lifts the world by 40 pixels the label moves up out of the cover box and the GUI text stays on
    # its panel. Rows below are counted from the bottom of the 320x240 window.
    def count(rows, colour, xs, ys):
        return sum(1 for y in range(*ys) for x in range(*xs) if near(rows[239 - y][x], colour, 1))

    def run(name, args, lift):
        d = game_dir("guifont", work)
        e = Engine(list(args) + [os.path.join(d, "game.projectc")], work, xvfb.display, work,
                   {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
        window = find_window(xvfb.display, "Gui font")
        expect(name + " window", window is not None, "no window: " + e.output()[-2000:])

        def look(tint):
            # Text pixels on the panel (x 40..159, y 140..179); the label left of the cover box (x 184..219,
            # lifted by the camera) and the cover box (x 220..279, y 30..89).
            rows = screen_rows(xvfb.display, window, work)
            return (count(rows, tint, (40, 160), (140, 180)), count(rows, tint, (180, 220), (40 + lift, 80 + lift)),
                    count(rows, tint, (220, 280), (30, 90)), count(rows, (255, 255, 255), (220, 280), (30, 90)))

        def wait(tint):
            deadline = time.time() + 20 * TIME_SCALE
            while True:
                try:
                    got = look(tint)
                except IndexError:  # not yet at its size
                    got = (0, 0, 0, 0)
                if (got[0] > 20 and got[1] > 20) or time.time() > deadline:
                    return got
                time.sleep(0.2)

        if window:
            reloads = (("", (255, 0, 255)), (" after the material's reload", (0, 255, 255))) if not lift else \
                (("", (255, 0, 255)),)
            for step, tint in reloads:
                on_panel, label, under_cover, cover = wait(tint)
                expect(name + " text over its panel" + step, on_panel > 20,
                       "%d tinted pixels on the panel: %s" % (on_panel, e.output()[-1500:]))
                expect(name + " label in the world" + step, label > 20 and under_cover == 0 and cover == 60 * 60,
                       "%d tinted label pixels, %d in the cover box, %d cover pixels" % (label, under_cover, cover))
                if not step and len(reloads) > 1:
                    main = os.path.join(d, "main")
                    shutil.copyfile(os.path.join(main, "block_edited.materialc"), os.path.join(main, "block.materialc"))
                    hold_key(xvfb.display, window, "space", None)
            press_escape(xvfb.display, window, e)
        code = e.wait()
        out = e.output()
        expect(name + " exit", code == 0, "status %s: %s" % (code, out[-3000:]))
        expect(name + " no errors", "ERROR:" not in out and "runtime error" not in out, out[-3000:])
        return out

    out = run("gui font", [], 0)
    expect("gui font reloaded", "/main/block.materialc was successfully reloaded." in out, out[-3000:])
    run("gui font camera", ["--config=test.mode=camera"], 40)

def check_default_materials(xvfb, work):
    # A sprite, a tile map, a spine model and a GUI box that name no material, drawn by the built-in
    # render script with the built-in materials: world and screen units are window pixels from the
    # lower left corner.
    # The game releases the built-ins and ships the render setup and materials it uses; with its copies
    # gone it fails with a line that says so, and with the built-ins kept it draws the same from the
    # engine's own. A camera's view and projection move the world and leave the screen where it was.
    # Rows below are counted from the bottom of the 320x240 window.
    black, red, green, blue, yellow, magenta = (0, 0, 0), RED, GREEN, BLUE, (255, 255, 0), (255, 0, 255)
    world = [((95, 104), red), ((104, 104), green), ((95, 95), blue), ((104, 95), yellow),  # sprite at 100,100
             ((90, 100), black), ((110, 100), black), ((100, 90), black), ((100, 110), black),
             ((204, 44), red), ((212, 44), green), ((204, 52), blue), ((212, 52), black),      # cells of 8x8
             ((220, 52), yellow), ((220, 44), black),                                          # from 200,40
             ((40, 200), yellow), ((46, 206), yellow), ((40, 214), black), ((26, 200), black)]  # spine 20x20
    screen = [((260, 180), magenta), ((250, 170), magenta), ((240, 180), black), ((260, 200), black)]  # box

    def run(name, d, args=(), shift=(0, 0)):
        cases = [((x + shift[0], y + shift[1]), c) for (x, y), c in world] + screen
        e = Engine(list(args) + [os.path.join(d, "game.projectc")], work, xvfb.display, work,
                   {"ZV_QUIT_ON_ESC": "1", "ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
        window = find_window(xvfb.display, "Defaults")
        expect(name + " window", window is not None, "no window: " + e.output()[-2000:])
        if window:
            # Components may join a frame or two apart (a camera's view comes with a message): look
            # again until one picture shows them all, then report from the last one.
            deadline = time.time() + 20 * TIME_SCALE
            while True:
                rows = screen_rows(xvfb.display, window, work)
                try:
                    done = all(near(rows[239 - y][x], colour, 1) for (x, y), colour in cases)
                except IndexError:  # not yet at its size
                    done = False
                if done or time.time() > deadline:
                    break
                time.sleep(0.2)
            for (x, y), colour in cases:
                got = rows[239 - y][x]
                expect("%s pixel %d,%d" % (name, x, y), near(got, colour, 1), "%s, not %s: %s" % (
                    got, colour, e.output()[-1500:]))
            press_escape(xvfb.display, window, e)
        code = e.wait()
        out = e.output()
        expect(name + " exit", code == 0, "status %s: %s" % (code, out[-3000:]))
        expect(name + " no errors", "ERROR:" not in out, out[-3000:])

    run("shipped defaults", game_dir("defaults", work))
    # The same game whose block texture is a UASTC image only: transcoded at load, it draws the same.
    run("UASTC texture", game_dir("uastc_sprite", work))
    # The camera 120 units in front of the sprite at a quarter turn's field of view: one unit is still
    # one pixel, and the sprite's centre is the window's.
    run("camera", game_dir("defaults", work), ["--config=test.mode=camera"], (60, 20))

    kept = game_dir("defaults", work)
    shutil.rmtree(os.path.join(kept, "builtins"))
    run("kept built-ins", kept, ["--config=zvengine.unload_builtins=0"])

    missing = game_dir("defaults", work)
    os.remove(os.path.join(missing, "builtins", "materials", "sprite.materialc"))
    e = Engine([os.path.join(missing, "game.projectc")], work, xvfb.display, work,
               {"ASAN_OPTIONS": "fast_unwind_on_malloc=1:detect_leaks=0"})
    code = e.wait()
    out = e.output()
    line = ("The Sprite component's material '/builtins/materials/sprite.materialc' is a built-in one that is "
            "not loaded: ship it in the game's own content under that path, or keep the built-ins with "
            "zvengine.unload_builtins = 0.")
    expect("missing built-in material", code == 1 and line in out, "status %s: %s" % (code, out[-3000:]))


def run_self_checking_game(name, xvfb, work):
    # A game whose script checks what it sees and ends with 7; no instance may start twice.
    d = game_dir(name, work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect(name, code == 7, "status %s: %s" % (code, out[-3000:]))
    expect(name + " inits once", "initialized twice" not in out, out[-3000:])


def check_spawning(xvfb, work):
    # factory.create from init and from update: every spawned object starts once, with the overrides
    # it was given and the defaults its script declares.
    run_self_checking_game("spawning", xvfb, work)


def check_proxies(xvfb, work):
    # Two proxies of one collection, a nested proxy, refused time steps, "unload" with a load in one
    # frame and a loading proxy's object deleted: the game's script checks each.
    run_self_checking_game("proxies", xvfb, work)


CHECKS = {
    "proxies": check_proxies,
    "tilemap_cells": check_tilemap_cells,
    "tilemap_physics": check_tilemap_physics,
    "tilemap_draw": check_tilemap_draw,
    "tilemap_orphan": check_tilemap_orphan,
    "physics": check_physics,
    "mesh": check_mesh,
    "gui": check_gui,
    "gui_draw": check_gui_draw,
    "gui_font": check_gui_font,
    "spawning": check_spawning,
    "default_materials": check_default_materials,
    "profiler": check_profiler,
    "render_script": check_render_script,
    "render_script_reload": check_render_script_reload,
    "window_resized": check_window_resized,
    "render_failures": check_render_failures,
    "render_target_deletion": check_render_target_deletion,
    "render_without_init": check_render_without_init,
    "default_render": check_default_render,
    "service": check_service,
    "crash_dumps": check_crash_dumps,
    "particles": check_particles,
    "rigs": check_rigs,
    "settings": check_settings,
    "keep_builtins": check_keep_builtins,
    "scripts": check_scripts,
    "frame_step": check_frame_step,
    "record": check_record,
    "input": check_input,
    "builtin": check_builtin,
    "clear_color": check_clear_color,
    "quit_on_esc": check_quit_on_esc,
    "close_window": check_close_window,
    "window_destroyed": check_window_destroyed,
    "start": check_start,
    "init_failures": check_init_failures,
}

work = tempfile.mkdtemp(prefix="ombrik-e2e-")
xvfb = Xvfb()
try:
    CHECKS[CHECK](xvfb, work)
finally:
    xvfb.stop()
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("%s: passed" % CHECK)

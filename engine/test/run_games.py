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
WATCHDOG_SECONDS = 60
# Mesa keeps a few driver allocations until its library is unloaded; only a full unwind names them.
LSAN_SUPPRESSIONS = "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\nleak:libX11.so\n"


class Xvfb:
    def __init__(self):
        r, w = os.pipe()
        self.proc = subprocess.Popen(["Xvfb", "-displayfd", str(w), "-screen", "0", "1280x720x24", "-nolisten", "tcp"],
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
        if not data.strip():
            self.stop()
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + data.decode().strip()
        # The server takes connections once a client gets through (seconds under a loaded machine).
        deadline = time.time() + 20
        while time.time() < deadline:
            p = subprocess.run(["xdotool", "getdisplaygeometry"], env=dict(os.environ, DISPLAY=self.display),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            if p.returncode == 0:
                break
            time.sleep(0.2)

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
            return f.read()


def find_window(display, title, timeout=30, pid=None):
    # The window of that title shown last: windows of engines that ran before on the same display are gone
    # or going, and the newest id is the one just made.
    deadline = time.time() + timeout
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
    deadline = time.time() + timeout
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
    deadline = time.time() + (20 if engine else 0.5)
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
    wm = subprocess.Popen(["openbox"], env=dict(os.environ, DISPLAY=xvfb.display, HOME=work),
                          stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        deadline = time.time() + 20
        while time.time() < deadline:
            p = subprocess.run(["wmctrl", "-m"], env=dict(os.environ, DISPLAY=xvfb.display), capture_output=True)
            if p.returncode == 0:
                break
            time.sleep(0.2)
        d = game_dir("clear", work)
        e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work)
        window = find_window(xvfb.display, "Clear")
        expect("close window", window is not None, "no window")
        if window:
            time.sleep(1)
            subprocess.run(["wmctrl", "-c", "Clear"], env=dict(os.environ, DISPLAY=xvfb.display))
        code = e.wait()
        expect("close exit", code == 0, "status %s: %s" % (code, e.output()[-2000:]))
    finally:
        os.kill(wm.pid, signal.SIGTERM)
        wm.wait(10)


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


def check_input(xvfb, work):
    def press_space(window, engine):
        hold_key(xvfb.display, window, "space", engine)
    # A key of the game's binding reaches the focused script as on_input.
    run_scripted(xvfb, work, "on_input", "input", 4, action=press_space)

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
    deadline = time.time() + timeout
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
        post = subprocess.run(["curl", "-s", "--data-binary", "@-", url + "/post/@system/exit"], input=body,
                              capture_output=True, timeout=20)
        expect("service post", post.stdout.strip() == b"OK", repr(post.stdout))
    code = e.wait()
    expect("service exit", code == 7, "status %s: %s" % (code, e.output()[-2000:]))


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


def check_profiler(xvfb, work):
    # "toggle_profile" from the game's script puts the on-screen profiler over the render script's frame
    # (new colours in the window), and a second one takes it away again.
    d, e, window, width, height = start_render_game(xvfb, work)
    if window:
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


def check_spawning(xvfb, work):
    # factory.create from init and from update: every spawned object starts once, with the overrides
    # it was given and the defaults its script declares.
    d = game_dir("spawning", work)
    e = Engine([os.path.join(d, "game.projectc")], work, xvfb.display, work)
    code = e.wait()
    out = e.output()
    expect("spawning", code == 7, "status %s: %s" % (code, out[-3000:]))
    expect("spawning inits once", "initialized twice" not in out, out[-3000:])


CHECKS = {
    "spawning": check_spawning,
    "profiler": check_profiler,
    "render_script": check_render_script,
    "render_script_reload": check_render_script_reload,
    "render_failures": check_render_failures,
    "render_without_init": check_render_without_init,
    "default_render": check_default_render,
    "service": check_service,
    "particles": check_particles,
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

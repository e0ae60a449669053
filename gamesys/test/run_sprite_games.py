#!/usr/bin/python3
"""End-to-end checks of sprites and labels: each check starts its own Xvfb, runs ombrik on a game made at build
time (isolated HOME, no sound card, dynamic service port) and looks at the screen pixels
(xwd and ImageMagick), the exit status and the log. A watchdog kills the engine by its pid.

Usage: run_sprite_games.py OMBRIK GAMES_DIR CHECK"""
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

OMBRIK, GAMES, CHECK = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]), sys.argv[3]
LSAN_SUPPRESSIONS = "leak:swrast_dri.so\nleak:libGLX_mesa.so\nleak:libLLVM\nleak:libgallium\nleak:libX11.so\n"
# Waits for the engine stretch by this factor (the thread-sanitizer run sets it).
TIME_SCALE = float(os.environ.get("ZV_TEST_TIME_SCALE", "1"))
HEIGHT = 240  # the game's window height: GL rows count from the bottom, screenshot rows from the top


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


def run_engine(work, display, mode, extra=(), watch=None, timeout=60, extra_env=None, game="sprites"):
    """Runs the game in `mode`; `watch(proc)` runs while it does. Returns (status, log)."""
    name = game
    game = os.path.join(work, name)
    if not os.path.isdir(game):
        shutil.copytree(os.path.join(GAMES, name), game)
    with open(os.path.join(work, "lsan.supp"), "w") as f:
        f.write(LSAN_SUPPRESSIONS)
    env = dict(os.environ, HOME=work, DISPLAY=display, ALSOFT_DRIVERS="null", ZV_SERVICE_PORT="dynamic",
               ZV_QUIT_ON_ESC="1", LSAN_OPTIONS="suppressions=" + os.path.join(work, "lsan.supp"),
               # A game that draws makes llvmpipe compile shaders: the full unwinding that names Mesa's
               # leftover allocations deadlocks in the unwinder there, and without it they cannot be told
               # apart, so drawing runs check memory errors only (the unit tests check leaks).
               ASAN_OPTIONS="detect_leaks=0")
    env.update(extra_env or {})
    log_path = os.path.join(work, "engine.log")
    with open(log_path, "w") as log:
        proc = subprocess.Popen([OMBRIK, "--config=test.mode=" + mode] + list(extra) +
                                [os.path.join(game, "game.projectc")], cwd=work, env=env, stdout=log,
                                stderr=subprocess.STDOUT)
        try:
            if watch:
                watch(proc)
            status = proc.wait(timeout * TIME_SCALE)
        except subprocess.TimeoutExpired:
            os.kill(proc.pid, signal.SIGKILL)
            proc.wait()
            status = "hung"
    with open(log_path, errors="replace") as f:
        return status, f.read()


def window_origin(display, title="Sprites"):
    """The game window's top-left corner on the root window, once it shows."""
    env = dict(os.environ, DISPLAY=display)
    deadline = time.time() + 20 * TIME_SCALE
    while time.time() < deadline:
        p = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^%s$" % title], env=env,
                           capture_output=True, text=True)
        ids = p.stdout.split()
        if ids:
            info = subprocess.run(["xwininfo", "-id", max(ids, key=int)], env=env, capture_output=True, text=True).stdout
            values = dict(l.strip().split(":", 1) for l in info.splitlines() if ":" in l)
            return int(values["Absolute upper-left X"]), int(values["Absolute upper-left Y"]), max(ids, key=int)
        time.sleep(0.2)
    return None


def differing_pixels(shot, box, reference):
    """ImageMagick's count of pixels of the crop `box` (w, h, x, y) of `shot` that differ from `reference`."""
    crop = shot + ".crop.png"
    subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % box, "+repage", "-alpha", "off", crop], check=True)
    p = subprocess.run(["compare", "-metric", "AE", crop, "-alpha", "off", reference, "null:"], capture_output=True,
                       text=True)
    try:
        return int(float(p.stderr.split()[0]))
    except (ValueError, IndexError):
        return p.stderr.strip()


failures = []


def expect(name, condition, detail):
    if not condition:
        failures.append("%s: %s" % (name, detail))


def watch_screen(work, display, result, look, title="Sprites"):
    """A watch for run_engine: once the game's window shows, screenshots of the screen are handed to
    `look(shot, ox, oy)` (the window's top-left corner) until it returns true or 20 s pass; then Escape
    ends the game."""
    def watch(proc):
        origin = window_origin(display, title)
        if origin is None:
            result["error"] = "no window"
            return
        ox, oy, window = origin
        shot = os.path.join(work, "shot.png")
        deadline = time.time() + 20 * TIME_SCALE
        while time.time() < deadline:
            subprocess.run("xwd -root -display %s | convert xwd:- %s" % (display, shot), shell=True, check=True)
            if look(shot, ox, oy):
                break
            time.sleep(0.3)
        env = dict(os.environ, DISPLAY=display)
        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
        subprocess.run(["xdotool", "keydown", "Escape"], env=env)
        deadline = time.time() + 20 * TIME_SCALE
        while time.time() < deadline and proc.poll() is None:
            time.sleep(0.1)
        subprocess.run(["xdotool", "keyup", "Escape"], env=env)
    return watch


def check_picture(work, display):
    # Sprites drawn unscaled with nearest filtering show the picture texel for pixel; flipped ones show it
    # mirrored, the one scaled by 2 shows each texel as 2x2 pixels.
    picture = os.path.join(GAMES, "sprites", "main", "picture.png")
    refs = {}
    for name, args in (("plain", []), ("hflip", ["-flop"]), ("vflip", ["-flip"]), ("scaled", ["-scale", "200%"])):
        refs[name] = os.path.join(work, name + ".png")
        subprocess.run(["convert", picture] + args + [refs[name]], check=True)
    # Centres (40.5, 40.5), (80.5, 40.5), (120.5, 40.5) and (200, 100) in GL pixels.
    boxes = {"plain": (17, 13, 32, HEIGHT - 47), "hflip": (17, 13, 72, HEIGHT - 47),
             "vflip": (17, 13, 112, HEIGHT - 47), "scaled": (34, 26, 183, HEIGHT - 113)}
    result = {}

    def look(shot, ox, oy):
        for name, (w, h, x, y) in boxes.items():
            result[name] = differing_pixels(shot, (w, h, x + ox, y + oy), refs[name])
        return all(result[n] == 0 for n in boxes)

    watch = watch_screen(work, display, result, look)
    status, log = run_engine(work, display, "picture", watch=watch)
    for name in boxes:
        expect("picture " + name, result.get(name) == 0, "%s pixels differ (%s); %s" % (result.get(name), result.get("error"), log[-1500:]))
    expect("picture exit", status == 0, "status %s: %s" % (status, log[-2000:]))


def channel_errors(shot, box, reference):
    """The mean absolute error per channel (0-255) and the PSNR (dB) of the crop `box` (w, h, x, y) of
    `shot` against `reference`, from ImageMagick's raw pixels."""
    w, h, x, y = box
    got = subprocess.run(["convert", shot, "-crop", "%dx%d+%d+%d" % box, "+repage", "-depth", "8", "rgb:-"],
                         check=True, capture_output=True).stdout
    want = subprocess.run(["convert", reference, "-depth", "8", "rgb:-"], check=True, capture_output=True).stdout
    if len(got) != w * h * 3 or len(want) != w * h * 3:
        return None, None
    mae = [sum(abs(got[i] - want[i]) for i in range(c, len(got), 3)) / (w * h) for c in range(3)]
    mse = sum((a - b) ** 2 for a, b in zip(got, want)) / len(got)
    return mae, (99.0 if mse == 0 else 10 * math.log10(255 * 255 / mse))


def rgb_rows(path, box=None):
    """The pixels of an image (or of the crop `box` (w, h, x, y)) as rows of (r, g, b)."""
    args = ["convert", path] + (["-crop", "%dx%d+%d+%d" % box, "+repage"] if box else []) + ["-alpha", "off",
                                                                                             "-depth", "8"]
    w = int(subprocess.run(args + ["-format", "%w", "info:"], capture_output=True, text=True, check=True).stdout)
    data = subprocess.run(args + ["rgb:-"], capture_output=True, check=True).stdout
    pixels = [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]
    return [pixels[i:i + w] for i in range(0, len(pixels), w)]


def trimmed_mismatches(shot, ox, oy, picture):
    """Pixels of the two trimmed sprites (the picture at 4 times its size, centres (60, 60) and (180, 60) in GL
    pixels) that are not what their triangle shows: inside it the picture's texel (mirrored on the second),
    outside it the black of the clear colour. Pixels within 2 of the diagonal are not judged."""
    bad = []
    for name, cx, mirrored in (("triangle", 60, False), ("mirrored", 180, True)):
        x0, y0 = cx - 34, 60 - 26  # bottom-left corner in GL pixels
        rows = rgb_rows(shot, (68, 52, x0 + ox, HEIGHT - (y0 + 52) + oy))
        if len(rows) != 52 or any(len(row) != 68 for row in rows):
            return [("crop", len(rows))]
        for r, row in enumerate(rows):
            for c, got in enumerate(row):
                # Frame coordinates of the pixel's centre, -0.5 to 0.5 with y up.
                fx, fy = (c + 0.5) / 68 - 0.5, 0.5 - (r + 0.5) / 52
                if mirrored:
                    fx = -fx
                side = (fx + fy) * 52  # the diagonal from top-left to bottom-right is x + y = 0
                if abs(side) < 2:
                    continue
                want = picture[r // 4][(67 - c) // 4 if mirrored else c // 4] if side < 0 else (0, 0, 0)
                if max(abs(a - b) for a, b in zip(got, want)) > 1:
                    bad.append((name, c, r, got, want))
    return bad


def check_trimmed(work, display):
    # A texture set with sprite geometries draws each frame as its triangles, not its quad: the picture
    # shows inside the lower-left triangle and the clear colour outside it; an animation flipped
    # horizontally mirrors the triangle and the picture with it.
    picture = rgb_rows(os.path.join(GAMES, "sprites", "main", "picture.png"))
    result = {}

    def look(shot, ox, oy):
        result["bad"] = trimmed_mismatches(shot, ox, oy, picture)
        return not result["bad"]

    watch = watch_screen(work, display, result, look)
    status, log = run_engine(work, display, "none", ["--config=bootstrap.main_collection=/main/trimmed.collectionc"],
                             watch=watch)
    bad = result.get("bad")
    expect("trimmed", bad == [], "%s pixels differ, first %s (%s); %s" %
           (len(bad) if bad is not None else "all", (bad or [None])[:4], result.get("error"), log[-1500:]))
    expect("trimmed exit", status == 0, "status %s: %s" % (status, log[-2000:]))


def check_etc1s(work, display):
    # A sprite whose texture's only image is ETC1S Basis, drawn unscaled with nearest filtering, shows the
    # source picture within what ETC1S keeps of it: under 12 mean absolute error per channel, over 30 dB.
    picture = os.path.join(GAMES, "sprites", "main", "etc1s.png")
    box = (64, 48, 28, HEIGHT - 84)  # centre (60, 60) in GL pixels
    result = {}

    def look(shot, ox, oy):
        result["mae"], result["psnr"] = channel_errors(shot, (64, 48, box[2] + ox, box[3] + oy), picture)
        return result["mae"] and max(result["mae"]) < 12 and result["psnr"] > 30

    watch = watch_screen(work, display, result, look)
    status, log = run_engine(work, display, "none", ["--config=bootstrap.main_collection=/main/etc1s.collectionc"],
                             watch=watch)
    mae, psnr = result.get("mae"), result.get("psnr")
    print("etc1s: mean absolute error per channel %s, PSNR %s dB" %
          (mae and ", ".join("%.2f" % e for e in mae), psnr and "%.2f" % psnr))
    expect("etc1s", mae is not None and max(mae) < 12 and psnr > 30,
           "errors %s, PSNR %s (%s); %s" % (mae, psnr, result.get("error"), log[-1500:]))
    expect("etc1s exit", status == 0, "status %s: %s" % (status, log[-2000:]))


def check_flipbook(work, display):
    # Once forward, loop, ping-pong and once backward at a fixed step; one-shots call back once.
    status, log = run_engine(work, display, "flipbook")
    expect("flipbook", status == 7, "status %s: %s" % (status, log[-3000:]))


def check_playback_rate(work, display):
    # A playback rate of -1 set as a property stops the animation on a frame it has.
    status, log = run_engine(work, display, "rate")
    expect("playback rate", status == 7, "status %s: %s" % (status, log[-3000:]))


def check_blend_mode(work, display):
    # A sprite file with blend mode 99 is refused at load with a log line; the game does not start.
    # An engine that stops during start-up leaves a Mesa allocation that only a full unwind names.
    status, log = run_engine(work, display, "none", ["--config=bootstrap.main_collection=/main/hostile.collectionc"],
                             extra_env={"ASAN_OPTIONS": "fast_unwind_on_malloc=0"})
    expect("blend mode 99", status == 1 and "Unknown blend mode: 99" in log, "status %s: %s" % (status, log[-3000:]))


# The system font's glyphs carry a one-pixel outline: the glyph bitmaps are one pixel larger on every side.
OUTLINE = 1


def hello_width(outline=OUTLINE):
    """The width of "Hello" in the system font from FreeType: whole advances, the last character to the
    right edge of its bitmap (grown by the outline)."""
    import freetype
    face = freetype.Face("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf")
    face.set_pixel_sizes(0, 14)
    width = 0.0
    for ch in "Hello":
        face.load_char(ch, freetype.FT_LOAD_RENDER | freetype.FT_LOAD_TARGET_NORMAL)
        advance = face.glyph.advance.x / 64.0
        width += int(advance)
    return width - (advance - (face.glyph.bitmap_left + face.glyph.bitmap.width)) + outline


def check_label_metrics(work, display):
    # label.get_text_metrics agrees with FreeType; set_text with a number shows it as a string.
    status, log = run_engine(work, display, "metrics", ["--config=test.width=%r" % hello_width()], game="labels")
    expect("label metrics", status == 7, "status %s: %s" % (status, log[-3000:]))


def colour_box(rows, test):
    """(x0, y0, x1, y1) of the pixels that pass `test`, in screenshot rows; None when there are none."""
    hits = [(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if test(p)]
    if not hits:
        return None
    return (min(x for x, _ in hits), min(y for _, y in hits), max(x for x, _ in hits), max(y for _, y in hits))


def label_boxes(shot, ox, oy):
    rows = rgb_rows(shot, (320, 240, ox, oy))
    face = colour_box(rows, lambda p: min(p) > 200)
    outline = colour_box(rows, lambda p: p[0] > 160 and p[1] < 60 and p[2] < 60)
    shadow = colour_box(rows, lambda p: p[2] > 160 and p[0] < 60 and p[1] < 60)
    return face, outline, shadow


def check_label_picture(work, display):
    # "Hello" in the system font with pivot south-west at (60, 100), white with a red outline and a blue
    # shadow: the face pixels start at the box's left edge, are as wide as the text and lie inside the
    # 200x40 box above the pivot; the outline rings the face one pixel wider on every side, and the shadow
    # is the outlined text one pixel to the right and one down.
    result = {}

    def look(shot, ox, oy):
        result["boxes"] = label_boxes(shot, ox, oy)
        return all(result["boxes"])

    watch = watch_screen(work, display, result, look, "Labels")
    status, log = run_engine(work, display, "picture", watch=watch, game="labels")
    face, outline, shadow = result.get("boxes") or (None, None, None)
    detail = "face %s, outline %s, shadow %s (%s)" % (face, outline, shadow, result.get("error"))
    print("label boxes (x0, y0, x1, y1): " + detail)
    want = hello_width(0)
    if face:
        x, y, w, h = face[0], face[1], face[2] - face[0] + 1, face[3] - face[1] + 1
        expect("label place", 60 <= x <= 62 and abs(w - (want - (x - 60))) <= 1.5 and y >= HEIGHT - 140 and
               y + h <= HEIGHT - 100, detail)
    else:
        expect("label face", False, detail)
    expect("label outline", face and outline and all(abs(o - (f + d)) <= 1 for o, f, d in
                                                      zip(outline, face, (-1, -1, 1, 1))), detail)
    expect("label shadow", outline and shadow and shadow[2] == outline[2] + 1 and shadow[3] == outline[3] + 1 and
           shadow[0] >= outline[0], detail)
    expect("label exit", status == 0, "status %s: %s" % (status, log[-2000:]))


def check_label_cache(work, display):
    # "ABCDEF A" twice in the same two-layer font (white face, red outline): once with room for every
    # glyph (pivot at y 60), once with a glyph cache of two cells (y 140). The cached glyphs A, B and
    # the last A draw whole, face and outline, exactly as in the roomy label; C to F are left out: the
    # only columns where the two labels differ are empty in the tiny one. Frames after the first find
    # A and B cached already, which must not let C and D evict them.
    result = {}

    def band(rows, y):
        return rows[HEIGHT - y - 40:HEIGHT - y + 4]

    def look(shot, ox, oy):
        rows = rgb_rows(shot, (320, 240, ox, oy))
        tiny, roomy = band(rows, 140), band(rows, 60)
        width = len(rows[0])
        differ = [x for x in range(width) if any(t[x] != r[x] for t, r in zip(tiny, roomy))]
        faces = [x for x in range(width) if any(min(t[x]) > 200 for t in tiny)]
        outlines = [x for x in range(width) if any(t[x][0] > 160 and t[x][1] < 60 for t in tiny)]
        stray = [x for x in differ if not all(max(t[x]) < 40 for t in tiny)]
        good = bool(differ and faces and outlines and not stray and faces[0] < differ[0] and faces[-1] > differ[-1]
                    and any(min(r[x]) > 200 for r in roomy for x in differ))
        result.update(differ=differ[:1] + differ[-1:], faces=faces[:1] + faces[-1:], stray=stray[:8])
        # From the first good screenshot on, every later one must be good too: a cache that evicts the
        # glyphs it just counted spoils every other frame.
        if good:
            result["held"] = result.get("held", 0) + 1
        elif result.get("held"):
            result["spoilt"] = True
            return True
        return result.get("held", 0) >= 8

    watch = watch_screen(work, display, result, look, "Labels")
    status, log = run_engine(work, display, "picture", ["--config=bootstrap.main_collection=/main/cache.collectionc"],
                             watch=watch, game="labels")
    expect("label cache picture", result.get("held", 0) >= 8 and not result.get("spoilt"), "%s: %s" % (result, log[-2000:]))
    expect("label cache exit", status == 0, "status %s: %s" % (status, log[-2000:]))


def check_label_reload(work, display):
    # The label's file is replaced while it draws; the reload shows the new text (and under ASan, nothing
    # reads the released description).
    def watch(proc):
        if window_origin(display, "Labels") is None:
            return
        time.sleep(0.5)
        main = os.path.join(work, "labels", "main")
        shutil.copyfile(os.path.join(main, "world.labelc"), os.path.join(main, "hello.labelc"))

    status, log = run_engine(work, display, "reload", watch=watch, game="labels")
    expect("label reload", status == 7, "status %s: %s" % (status, log[-3000:]))


def run_objects_game(work, display, mode, expect_status):
    """A script-only mode of the objects game: its status says what it saw; ASan finds nothing."""
    status, log = run_engine(work, display, mode, game="objects")
    expect("objects " + mode, status == expect_status, "status %s: %s" % (status, log[-3000:]))
    expect("objects %s memory" % mode, "AddressSanitizer" not in log, log[-3000:])
    return log


def check_animate_reload(work, display):
    # An object animates its x; its prototype is reloaded mid-way, re-creating it: the new object goes on
    # to the end value and its callback arrives.
    run_objects_game(work, display, "reload", 7)


def check_nested_spawn(work, display):
    # Each object's init spawns the next: the nesting ends with a Lua error naming the limit, the game goes
    # on; three creates in one frame, the first refused, give two objects.
    log = run_objects_game(work, display, "nested", 6)
    expect("nested error", "factory.create: spawn depth exceeded (spawns made from init nest at most 128 deep)" in log,
           log[-3000:])
    expect("no clash", "is already in use" not in log, log[-3000:])


def check_content(work, display):
    # A game made from text by the content builder alone: a collection proxy, a sound and a light, and
    # property overrides written in the prototype and collection texts.
    status, log = run_engine(work, display, "content", game="content")
    expect("content game", status == 5, "status %s: %s" % (status, log[-3000:]))
    expect("content types", "Unknown resource type" not in log, log[-3000:])


CHECKS = {"label_cache": check_label_cache, "label_metrics": check_label_metrics, "label_reload": check_label_reload, "label_picture": check_label_picture, "picture": check_picture, "etc1s": check_etc1s, "trimmed": check_trimmed, "flipbook": check_flipbook, "playback_rate": check_playback_rate,
          "blend_mode": check_blend_mode, "animate_reload": check_animate_reload, "nested_spawn": check_nested_spawn,
          "content": check_content}

work = tempfile.mkdtemp(prefix="ombrik-sprites-")
xvfb, display = start_xvfb()
try:
    CHECKS[CHECK](work, display)
finally:
    if xvfb.poll() is None:
        os.kill(xvfb.pid, signal.SIGTERM)
        xvfb.wait(10)
    shutil.rmtree(work, ignore_errors=True)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("%s: passed" % CHECK)

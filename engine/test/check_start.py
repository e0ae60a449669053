"""The executable's start-up from the outside: which project file it reads, the built-in project when
there is none, "--config=" overrides and the failure for a project that cannot be read."""
import os
import subprocess
import sys
import tempfile

ombrik = sys.argv[1]
failures = []


def run(args, cwd):
    p = subprocess.run([ombrik] + args, cwd=cwd, capture_output=True, text=True, timeout=60)
    return p.returncode, p.stderr


def expect(name, condition, detail):
    if not condition:
        failures.append("%s: %s" % (name, detail))


with tempfile.TemporaryDirectory() as d:
    code, err = run([], d)
    expect("built-in", code == 0 and "Project 'Ombrik' 1.0 (960x640) from the built-in project" in err, err)

    with open(os.path.join(d, "game.projectc"), "w") as f:
        f.write("[project]\ntitle = Beside\n[display]\nwidth = 320\n")
    code, err = run([], d)
    expect("beside", code == 0 and "Project 'Beside'  (320x640) from game.projectc" in err, err)

    other = os.path.join(d, "other.projectc")
    with open(other, "w") as f:
        f.write("[project]\ntitle = Named\nversion = 2\n")
    code, err = run(["--config=display.height=99", other], d)
    expect("argument", code == 0 and "Project 'Named' 2 (960x99) from %s" % other in err, err)

    code, err = run([os.path.join(d, "missing.projectc")], d)
    expect("missing", code != 0 and "FATAL:ENGINE: Unable to load project file" in err, err)

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("4 passed, 0 failed")

#!/usr/bin/env python3
"""Underruns of the program playing live on a JACK server, against JACK's own jack_cpu.

    bench/live/underruns.py [--short] [--seconds S] [--loads 0,15,30,50,70]
                            [--cases play,window,events] [--build DIR] [--keep DIR] [--threads N]

Starts a JACK server with its dummy driver (44100 Hz, 256-frame periods,
--no-realtime, as a desktop user without realtime rights runs it) and, for each
load, plays a patch that keeps the program's audio thread busy for that share of
the real time (half of it a chain of NastyReverbs, half a bank of TestGen sines)
while jack_cpu burns the same share of every period in the same server at the
same time (1 % for the empty patch). The server names the client that was not
finished in each cycle that ran late; those lines are counted per client over
the program's run, start and stop included, so the table compares like with
like on however busy a machine. The program's own count of fills too late (the
engine's underruns) and the CPU load it shows are printed beside them.

Each patch is sized by offline renders: first from the cost of one reverb and
one sine in patches of a few hundred, then corrected by renders of the patch
itself (processor time per second of audio, loading left out).

The cases: play runs tarnwave --play; window runs the main window (on the
offscreen platform, TestGen_1's editor open and its volume knob turned every
three seconds) through the helper tw_live_window; events runs the main window
doing one thing every three seconds in turn: adding a contraption (another kind
each time), opening its editor, stopping play and starting it again. --short plays each load for
three seconds, at loads 0 and 15 % unless told, with roughly sized patches, as
the test script's benchmark stage does. Exit status 0 unless the program failed; the counts are reported, not judged.
"""
import argparse
import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
RATE = 44100
PERIOD = 256
PROGRAM_CLIENT = "Tarnwave"
REFERENCE_CLIENT = "reference"
NOT_FINISHED = re.compile(r"client = (\S+) was not finished")
# The document writer of the offline workloads: Doc, and bus_tree to sum mono outlets.
_spec = importlib.util.spec_from_file_location("workloads", os.path.join(HERE, "..", "make-workloads.py"))
workloads = importlib.util.module_from_spec(_spec)
_spec.loader.exec_module(workloads)


def patch(reverbs, sines):
    """A quiet tone through a chain of reverbs on the left, a bank of sines on the right."""
    doc = workloads.Doc()
    out = doc.add("SoundOut", ['""', 0, 0, 0, 1000], 900, 300)
    tone = doc.add("TestGen", [0.1, 220, 1], 20, 20)
    last = tone
    for i in range(reverbs):
        unit = doc.add("NastyReverb", [1, 1], 200 + (i // 40) * 8, 20 + (i % 40) * 12)
        doc.wire(last, 0, unit, 0)
        last = unit
    doc.wire(last, 0, out, 0)
    bank = [doc.add("TestGen", [0.5 / max(sines, 1), 100 + 7 * i, 1], 20 + (i // 40) * 8, 500 + (i % 40) * 12)
            for i in range(sines)]
    if bank:
        workloads.bus_tree(doc, bank, out, 1)
    return doc


def write(path, doc):
    with open(path, "w", newline="") as f:
        f.write(doc.text())
    return path


def render_seconds(program, document, bars):
    """Seconds of audio and of processor time for rendering bars of document (its loading included)."""
    # On one thread: the load is a share of one processor's time, and helpers waiting
    # for work would add their own.
    out = subprocess.run([program, "--render", document, "--output", "/dev/null", "--bars", str(bars),
                          "--threads", "1"],
                         capture_output=True, text=True, check=True).stdout
    m = re.search(r"([\d.]+) s of audio.*\(([\d.]+) s of processor time", out)
    if not m:
        raise RuntimeError("cannot read the render's times: " + out)
    return float(m.group(1)), float(m.group(2))


def render_cost(program, document, bars):
    """Processor seconds per second of audio the document takes, its loading left out: the
    lesser of two measurements, as other programs' work only ever adds to it."""
    costs = []
    for _ in range(2):
        audio1, processor1 = render_seconds(program, document, 1)
        audio, processor = render_seconds(program, document, 1 + bars)
        costs.append(max(processor - processor1, 0.0) / (audio - audio1))
    return min(costs)


def sized_patch(program, work, load, reverb_cost, sine_cost, bars, rounds):
    """Reverbs and sines that take load percent of real time: first from the costs of one of
    each, then corrected by renders of the patch itself (a large patch costs more per
    contraption than a small one: its state no longer fits the processor's caches).
    The path, the counts and the load it renders at."""
    path = os.path.join(work, "load-%d.twp" % load)
    if load == 0:
        write(path, patch(0, 0))
        return path, 0, 0, 0.0
    # Large patches cost more per contraption than small ones, steeply once their state
    # leaves the caches, so a plain proportional correction swings back and forth: the
    # scale is bracketed between one too light and one too heavy, and halved in between.
    scale, best = 1.0, None
    light, heavy = None, None
    for _ in range(rounds):
        reverbs = int(round(scale * load / 200.0 / reverb_cost))
        sines = int(round(scale * load / 200.0 / sine_cost))
        cost = 100.0 * render_cost(program, write(path, patch(reverbs, sines)), bars)
        if best is None or abs(cost - load) < abs(best[2] - load):
            best = (reverbs, sines, cost)
        if abs(cost - load) <= 0.05 * load:
            break
        if cost < load:
            light = scale if light is None else max(light, scale)
        else:
            heavy = scale if heavy is None else min(heavy, scale)
        if light is not None and heavy is not None:
            scale = (light * heavy) ** 0.5
        else:
            scale *= load / max(cost, 0.1)
    reverbs, sines, cost = best
    write(path, patch(reverbs, sines))
    return path, reverbs, sines, cost


def calibrate(program, work, bars):
    """Share of real time one reverb and one sine take, from renders of a few hundred of each."""
    n_reverb, n_sine = 300, 1200
    reverb = render_cost(program, write(os.path.join(work, "reverbs.twp"), patch(n_reverb, 0)), bars)
    sine = render_cost(program, write(os.path.join(work, "sines.twp"), patch(0, n_sine)), bars)
    return max(reverb / n_reverb, 1e-7), max(sine / n_sine, 1e-7)


class Server:
    """jackd with the dummy driver under a name of its own, its messages kept in a file."""

    def __init__(self, work):
        self.name = "tarnwave-live-%d" % os.getpid()
        self.log_path = os.path.join(work, "jackd.log")
        self.env = dict(os.environ, JACK_DEFAULT_SERVER=self.name, JACK_NO_AUDIO_RESERVATION="1")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            ["jackd", "--no-realtime", "-n", self.name, "-d", "dummy", "-r", str(RATE), "-p", str(PERIOD)],
            stdout=subprocess.DEVNULL, stderr=self.log, env=self.env)
        for _ in range(100):
            if subprocess.run(["jack_wait", "-s", self.name, "-w", "-t", "1"], env=self.env,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0:
                return
            if self.process.poll() is not None:
                break
            time.sleep(0.1)
        self.stop()
        raise RuntimeError("jackd did not start")

    def mark(self):
        self.log.flush()
        return os.path.getsize(self.log_path)

    def late_between(self, start, end, client):
        """Cycles client was not finished in, from the server's messages between two marks."""
        count = 0
        with open(self.log_path, errors="replace") as f:
            f.seek(start)
            for line in f.read(end - start).splitlines():
                m = NOT_FINISHED.search(line)
                if m and m.group(1) == client:
                    count += 1
        return count

    def stop(self):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


def play(args, server, case, load, document, seconds):
    """Plays document for seconds beside jack_cpu at load: the cycles each was late in, and
    the program's own count of underruns (fills too late) and CPU load."""
    reference = subprocess.Popen(["jack_cpu", "--name", REFERENCE_CLIENT, "-c", str(max(load, 1)),
                                  "-t", str(int(seconds) + 8)],
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=server.env)
    time.sleep(1.0)  # the reference connected and burning before the program starts
    env = dict(server.env)
    if case in ("window", "events"):
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        # The window keeps settings, recent documents and recovery copies of its
        # unsaved changes: here, not among the user's own (a benchmark patch
        # would otherwise be offered for recovery the next time the program starts).
        for variable, name in (("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state")):
            env[variable] = os.path.join(os.path.dirname(document), "window-" + name)
        command = [args.window_helper, document, "%g" % seconds] + (["--events"] if case == "events" else [])
    else:
        command = [args.program, "--play", document, "--device", "JACK", "--seconds", "%g" % seconds]
        if args.threads:
            command += ["--threads", str(args.threads)]
    for attempt in range(3):
        start = server.mark()
        result = subprocess.run(command, capture_output=True, text=True, env=env, timeout=seconds + 300)
        end = server.mark()
        # PortAudio on a busy machine now and then does not see a server that runs.
        if result.returncode == 0 or "JACK" not in result.stderr:
            break
        time.sleep(1.0)
    time.sleep(1.0)  # the server's messages of the program's last cycles written
    program = server.late_between(start, server.mark(), PROGRAM_CLIENT)
    # The reference over the program's time only, so that both had the same machine.
    referenced = server.late_between(start, end, REFERENCE_CLIENT)
    reference.terminate()
    reference.wait(timeout=30)
    if result.returncode != 0 and "JACK" in result.stderr:
        print("live underruns: PortAudio did not list the server; %d %% not measured" % load, file=sys.stderr)
        return None
    if result.returncode != 0:
        raise RuntimeError("%s failed (%d):\n%s%s" % (command[0], result.returncode, result.stdout, result.stderr))
    underruns = re.search(r"underruns: (\d+)", result.stdout)
    cpu = re.search(r"mean CPU load: ([\d.]+)", result.stdout)
    return program, referenced, int(underruns.group(1)) if underruns else -1, float(cpu.group(1)) if cpu else -1.0


def table(title, rows):
    print("\n" + title)
    print("| load | patch (its rendered load) | program: late cycles | jack_cpu: late cycles "
          "| program: fills too late | program: CPU load shown |")
    print("|---:|---|---:|---:|---:|---:|")
    for load, reverbs, sines, rendered, program, reference, underruns, cpu in rows:
        print("| %d %% | %d reverbs + %d sines (%.0f %%) | %d | %d | %d | %.0f %% |"
              % (load, reverbs, sines, rendered, program, reference, underruns, cpu))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--short", action="store_true", help="a few seconds per load, patches sized roughly (CI)")
    parser.add_argument("--seconds", type=float, help="seconds per load (default 60, 3 with --short)")
    parser.add_argument("--loads", help="percent of a period, comma separated (default 0,15,30,50,70; 0,15 with --short)")
    parser.add_argument("--cases", default="play,window,events",
                        help="play (tarnwave --play), window (the main window, tw_live_window), events "
                             "(the main window adding contraptions, opening editors, starting play), any of them")
    parser.add_argument("--build", default=os.path.join(ROOT, "build", "release"))
    parser.add_argument("--keep", help="write the patches and the server's messages here")
    parser.add_argument("--threads", type=int,
                        help="threads the program plays on (the play case; default: the program's own choice, "
                             "one per core)")
    args = parser.parse_args()
    seconds = args.seconds or (3.0 if args.short else 60.0)
    loads = [int(x) for x in (args.loads or ("0,15" if args.short else "0,15,30,50,70")).split(",")]
    cases = args.cases.split(",")
    args.program = os.path.join(args.build, "tarnwave")
    args.window_helper = os.path.join(args.build, "bench", "tw_live_window")
    for tool in ("jackd", "jack_cpu", "jack_wait"):
        if not shutil.which(tool):
            print("live underruns: %s is not installed; nothing measured" % tool)
            return 0
    if not os.access(args.program, os.X_OK):
        print("live underruns: %s is not built; nothing measured" % args.program)
        return 0
    if ("window" in cases or "events" in cases) and not os.access(args.window_helper, os.X_OK):
        print("live underruns: %s is not built (no window in this build); the window cases are left out"
              % args.window_helper)
        cases = [c for c in cases if c not in ("window", "events")]

    work = args.keep or tempfile.mkdtemp(prefix="tarnwave-live-")
    os.makedirs(work, exist_ok=True)
    bars = 2 if args.short else 4
    reverb_cost, sine_cost = calibrate(args.program, work, bars)
    print("one NastyReverb: %.4f %% of real time, one TestGen sine: %.4f %% (in patches of a few hundred)"
          % (100 * reverb_cost, 100 * sine_cost))
    patches = [sized_patch(args.program, work, load, reverb_cost, sine_cost, bars, 1 if args.short else 6)
               for load in loads]
    print("load average before: %s" % open("/proc/loadavg").read().split()[0])
    try:
        server = Server(work)
    except RuntimeError as e:
        print("live underruns: %s; nothing measured" % e)
        return 0
    results = {case: [] for case in cases}
    try:
        for (document, reverbs, sines, rendered), load in zip(patches, loads):
            for case in cases:
                row = play(args, server, case, load, document, seconds)
                if row is None:
                    continue
                results[case].append((load, reverbs, sines, rendered) + row)
                print("  %s, %d %%: program %d, jack_cpu %d" % (case, load, row[0], row[1]), file=sys.stderr)
    finally:
        server.stop()
    print("load average after: %s" % open("/proc/loadavg").read().split()[0])
    titles = {"play": "tarnwave --play", "window": "the main window (an editor open, a knob turned every 3 s)",
              "events": "the main window adding a contraption, opening its editor or restarting play every 3 s"}
    threads = " on %d thread%s" % (args.threads, "" if args.threads == 1 else "s") if args.threads else ""
    for case in cases:
        table("%s%s, %g s per load; JACK dummy server, %d frames at %d Hz, --no-realtime"
              % (titles[case], threads if case == "play" else "", seconds, PERIOD, RATE), results[case])
    if not args.keep:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
"""The Windows window, Tornavel.exe, worked the way a user works it: the real 64-bit program
under Wine on a private X display, keys and clicks through xdotool, what the system shows read
back by window_inspector.exe, and the database calls read from the recording fake gds32.dll.

    tests/win/window_test.py [--loader WINE] [--prefix DIR] [--seconds N] BUILD_DIR [CASE ...]

BUILD_DIR is a 64-bit Windows build with its tests (the windows-x64 preset, build-win64):
bin/Tornavel.exe, tests/win/client/gds32.dll and tests/win/window/window_inspector.exe. The test
keeps its Wine prefix in BUILD_DIR/tests/win/window/wineprefix (made on the first run) and
its copies of the program beside it. Without CASE names every case runs. Exits non-zero when a
case fails. Needs Xvfb, xdotool, xwininfo and Wine for 64-bit programs.

The 32-bit build (build-win32) is run with --loader /usr/lib/wine/wine in a 32-bit prefix
(--prefix, made by the caller with WINEARCH=win32); --seconds bounds each wait (30 by
default), for a program start through an emulator.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

# No compiled copies of the helper modules in the source tree.
sys.dont_write_bytecode = True

from case_support import (MISSING_TABLE_TEXT, TABLES_BEFORE_ENTRY_50, Failed, bound_whole_run,
                          cases_of, check, chosen_cases, equal, run_cases, windows_name)

SOURCE = Path(__file__).resolve().parents[2]
SETTINGS = SOURCE / "app" / "tornavel.conf"
# The 64-bit loader itself: with 32-bit Wine installed, the `wine` wrapper starts the 32-bit one.
WINE64 = "/usr/lib/wine/wine64"
# The loader this run starts the programs with (--loader).
WINE = WINE64

# Every wait is bounded; the whole test too.
STEP_SECONDS = 30
TOTAL_SECONDS = 600

# A database the dialog is given by name (it does not exist, in another folder than the
# dialog's starting one), and a file in the starting folder.
TYPED_PATH = r"C:\verkon\yok.fdb"
EXISTING_FILE = r"C:\verkon\data\firma.fdb"

# The window at 96 pixels per inch, as the form gives it: the controls' places relative to the
# client area (those in the group box moved by the box's own place).
FORM_96 = {
    "Button2": ("Button", "Çıkış", [158, 58, 143, 25]),
    "GroupBox1": ("Button", " Firma Seçimi ", [6, 6, 295, 46]),
    "SpeedButton1": ("TornavelSpeedButton", "", [6 + 263, 6 + 16, 23, 22]),
    "edData": ("Edit", "", [6 + 9, 6 + 16, 250, 21]),
    "Button1": ("Button", "Düzenle", [6, 58, 143, 25]),
}

# A table the database does not have: entry 50 of the list.
MISSING_TABLE = (
    "statement select max(id) from KUR_BAGLANTI2 => fail -204 Undefined name / "
    "Dynamic SQL Error / SQL error code = -204 / Table unknown / KUR_BAGLANTI2 / "
    "At line 1, column 21\n"
)
GENERATORS = 110

WS_MAXIMIZEBOX = 0x00010000
WS_MINIMIZEBOX = 0x00020000
WS_THICKFRAME = 0x00040000
WS_SYSMENU = 0x00080000
WS_CAPTION = 0x00C00000
WS_EX_DLGMODALFRAME = 0x00000001
BS_TYPEMASK = 0x0F
BS_DEFPUSHBUTTON = 0x01


def wait_for(what, condition, seconds=None):
    """condition() until it gives something true; its last answer otherwise fails the case."""
    seconds = seconds or STEP_SECONDS
    deadline = time.monotonic() + seconds
    while True:
        answer = condition()
        if answer:
            return answer
        if time.monotonic() > deadline:
            raise Failed(f"timed out waiting for {what}")
        time.sleep(0.2)


class Session:
    """The private X display and Wine prefix that every case shares."""

    def __init__(self, build, prefix=None):
        self.build = build
        self.program = build / "bin" / "Tornavel.exe"
        self.client = build / "tests" / "win" / "client" / "gds32.dll"
        self.probe_exe = build / "tests" / "win" / "window" / "window_inspector.exe"
        self.work = build / "tests" / "win" / "window"
        self.prefix = prefix or self.work / "wineprefix"
        for needed in (self.program, self.client, self.probe_exe):
            if not needed.exists():
                raise SystemExit(f"window_test: {needed} is missing; build the Windows tests first")
        self.xvfb = None
        self.env = None
        self.dpi = None
        self.prober = None
        self.prober_said = None

    def __enter__(self):
        read_end, write_end = os.pipe()
        self.xvfb = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
             "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            display = numbers.readline().strip()
        if not display:
            raise SystemExit("window_test: Xvfb did not start")
        self.env = dict(os.environ, DISPLAY=":" + display, WINEPREFIX=str(self.prefix),
                        WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
        self.work.mkdir(parents=True, exist_ok=True)
        if not (self.prefix / "system.reg").exists():
            print("window_test: making the Wine prefix (once)", flush=True)
            subprocess.run([WINE, "wineboot", "-i"], env=self.env, timeout=240,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine draws the frames itself, as Windows does, instead of leaving them to a window
        # manager that this display does not have (and waiting for it whenever a window goes).
        subprocess.run([WINE, "reg", "add", r"HKCU\Software\Wine\X11 Driver", "/v", "Managed",
                        "/t", "REG_SZ", "/d", "N", "/f"], env=self.env, timeout=STEP_SECONDS,
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # One server for every process of the test, kept between two programs.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=STEP_SECONDS)
        data = self.prefix / "drive_c" / "verkon" / "data"
        data.mkdir(parents=True, exist_ok=True)
        (data / "firma.fdb").write_bytes(b"")
        return self

    def __exit__(self, *exception):
        self.stop_probe()
        if self.env is not None:
            subprocess.run(["wineserver", "-k"], env=self.env, timeout=STEP_SECONDS)
        if self.xvfb is not None:
            self.xvfb.terminate()
            self.xvfb.wait(timeout=STEP_SECONDS)

    def set_dpi(self, dpi):
        """The screen's pixels per inch for the programs started from now on."""
        if dpi == self.dpi:
            return
        subprocess.run([WINE, "reg", "add", r"HKCU\Control Panel\Desktop", "/v", "LogPixels",
                        "/t", "REG_DWORD", "/d", str(dpi), "/f"],
                       env=self.env, timeout=STEP_SECONDS, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Wine takes the value when its session starts: the server starts anew.
        self.stop_probe()
        subprocess.run(["wineserver", "-k"], env=self.env, timeout=STEP_SECONDS)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=STEP_SECONDS)
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=STEP_SECONDS)
        # The new session's own processes start here, not inside the next program's start,
        # whose wait for its window is bounded for the program alone.
        subprocess.run([WINE, "wineboot"], env=self.env, timeout=4 * STEP_SECONDS,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.dpi = dpi

    def probe(self, command):
        """window_inspector's answer to command, from one probe that stays for many questions.
        A probe that ended without answering (its own Wine process, not the program's) is
        started once more and asked again; what it wrote on its way out is in the failure."""
        said = ""
        for _ in range(2):
            if self.prober is None or self.prober.poll() is not None:
                self.stop_probe()
                self.prober_said = tempfile.TemporaryFile()
                self.prober = subprocess.Popen([
                    WINE, str(self.probe_exe), "serve"], env=self.env, stdin=subprocess.PIPE,
                    stdout=subprocess.PIPE, stderr=self.prober_said)
            try:
                self.prober.stdin.write(command.encode("ascii") + b"\n")
                self.prober.stdin.flush()
                # The whole test has its alarm; a probe that stops answering ends up there.
                line = self.prober.stdout.readline()
            except BrokenPipeError:
                line = b""
            if line:
                return json.loads(line.decode("ascii"))
            self.stop_probe()
            self.prober_said.seek(0)
            said = self.prober_said.read().decode("utf-8", "replace").strip()[-400:]
            print(f"window_inspector ended before answering {command}: {said}", flush=True)
        raise Failed(f"window_inspector gave no answer to {command}: {said}")

    def stop_probe(self):
        if self.prober is not None:
            try:
                self.prober.stdin.close()
            except BrokenPipeError:
                pass
            try:
                self.prober.wait(timeout=STEP_SECONDS)
            except subprocess.TimeoutExpired:
                self.prober.kill()
                self.prober.wait()
            self.prober = None

    def xdotool(self, *arguments):
        result = subprocess.run(["xdotool", *arguments], env=self.env, timeout=STEP_SECONDS,
                                capture_output=True, text=True)
        return result.stdout

    def x_windows(self, title):
        """Each X window with this name: (id, x, y, width, height)."""
        found = []
        for window in self.xdotool("search", "--name", f"^{title}$").split():
            info = subprocess.run(["xwininfo", "-id", window], env=self.env, timeout=STEP_SECONDS,
                                  capture_output=True, text=True).stdout
            fields = {}
            for line in info.splitlines():
                key, _, value = line.strip().partition(":")
                fields[key] = value.strip()
            try:
                found.append((window, int(fields["Absolute upper-left X"]),
                              int(fields["Absolute upper-left Y"]), int(fields["Width"]),
                              int(fields["Height"])))
            except (KeyError, ValueError):
                continue
        return found

    def focus(self, title, inside):
        """Gives the keyboard to the X window of that name within the outer rectangle inside
        ([x, y, width, height]): without a window manager it is the client area."""
        x, y, width, height = inside

        def window():
            for found in self.x_windows(title):
                _, fx, fy, fw, fh = found
                if (fx >= x and fy >= y and fx + fw <= x + width and fy + fh <= y + height
                        and fw > 1):
                    return found[0]
            return None

        self.xdotool("windowfocus", "--sync", wait_for(f"the X window of {title!r}", window))


class Program:
    """One copy of the program in a folder of its own, with the fake client beside it."""

    count = 0

    def __init__(self, session, name="Tornavel.exe", script=""):
        Program.count += 1
        self.session = session
        self.folder = session.work / f"run{Program.count}"
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.exe = self.folder / name
        shutil.copy(session.program, self.exe)
        shutil.copy(session.client, self.folder / "gds32.dll")
        shutil.copy(SETTINGS, self.folder / "tornavel.conf")
        (self.folder / "fake.script").write_text(script)
        self.log_file = self.folder / "calls.log"
        self.process = None

    def start(self):
        env = dict(self.session.env,
                   TORNAVEL_FAKE_GDS32_LOG=windows_name(self.log_file),
                   TORNAVEL_FAKE_GDS32_SCRIPT=windows_name(self.folder / "fake.script"))
        self.process = subprocess.Popen([WINE, str(self.exe)], cwd=self.folder, env=env,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

        def shown():
            form = self.session.probe("form")
            main = form.get("main")
            return form if main and main["visible"] and form.get("focus") is not None else None

        return wait_for("the main window", shown)

    def stop(self):
        if self.process is not None and self.process.poll() is None:
            self.process.kill()
            self.process.wait(timeout=STEP_SECONDS)

    def running(self):
        return self.process.poll() is None

    def exit_code(self, seconds=None):
        try:
            return self.process.wait(timeout=seconds or STEP_SECONDS)
        except subprocess.TimeoutExpired:
            raise Failed("the program did not end")

    def form(self):
        return self.session.probe("form")

    def control(self, name, form=None):
        form = form or self.form()
        kind, text, _ = FORM_96[name]
        for c in form["controls"]:
            if c["class"] == kind and (kind == "Edit" or kind == "TornavelSpeedButton"
                                       or c["text"] == text):
                return c
        raise Failed(f"no control {name}")

    def name_of(self, control_id, form):
        for name in FORM_96:
            if self.control(name, form)["id"] == control_id:
                return name
        return None

    def focus_window(self):
        form = self.form()
        self.session.focus(form["main"]["title"], form["main"]["rect"])

    def key(self, *keys):
        self.session.xdotool("key", "--delay", "50", *keys)

    def keys_queued(self, *keys):
        """The keys sent at once, so that all of them wait in the program's queue before the
        first is handled: those behind one that starts a run reach the program at the run's
        first pause, however fast the run is."""
        self.session.xdotool("key", "--delay", "0", *keys)

    def click(self, name):
        x, y, width, height = self.control(name)["screen"]
        self.session.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")

    def text(self, name):
        return self.control(name)["text"]

    def calls(self, name=None):
        if not self.log_file.exists():
            return []
        calls = []
        for line in self.log_file.read_bytes().decode("cp1254").splitlines():
            call, *fields = line.split("\t")
            calls.append((call, dict(f.split("=", 1) for f in fields)))
        return [c for c in calls if name is None or c[0] == name]

    def release(self):
        """Lets the statement the script holds go on."""
        Path(str(self.log_file) + ".release").touch()

    def boxes(self):
        return self.session.probe("boxes")["boxes"]

    def box(self):
        """The message box, once the system has built it: shown, with its button, and the
        same at two looks in a row (the system fills it in after it appears)."""
        last = []

        def settled():
            box = next((b for b in self.boxes() if b["visible"] and b["buttons"]), None)
            same = box is not None and last and last[-1] == box
            last.append(box)
            return box if same else None

        return wait_for("a message box", settled)

    def dismiss(self, box):
        self.session.focus(box["title"], box["rect"])
        self.key("Return")
        # Another box may follow at once (the outer run's after a nested one): this one goes.
        wait_for("the box to go",
                 lambda: all(b["handle"] != box["handle"] for b in self.boxes()))

    def fails_then_goes_on(self, text):
        """After "Düzenle" on a run that fails: the failure box with the text; once it is
        dismissed the program goes on with no completion box, and Alt+F4 ends it with 0."""
        box = self.box()
        equal((box["title"], box["text"], box["icon"], len(box["buttons"])),
              ("Tornavel", text, True, 1), "the failure box")
        self.dismiss(box)
        time.sleep(0.5)
        check(self.running(), "the program goes on after the failure box")
        equal(self.boxes(), [], "no completion box after a failure")
        self.focus_window()
        self.key("alt+F4")
        equal(self.exit_code(), 0, "exit code")

    def dialog(self):
        """The file dialog, once the system has built and shown it."""
        return wait_for("the file dialog",
                        lambda: (lambda d: d if d.get("visible") else None)(self.session.probe("dialog")))

    def choose(self, path):
        """The folder button, then a typed path in the dialog."""
        self.click("SpeedButton1")
        dialog = self.dialog()
        self.session.focus(dialog["title"], self.dialog_rect())
        self.session.xdotool("key", "ctrl+a")
        self.session.xdotool("type", "--delay", "20", path)
        self.key("Return")
        wait_for("the dialog to close", lambda: not self.session.probe("dialog"))
        return dialog

    def open_existing_file(self):
        """The folder button, the existing file typed into the dialog, and edData showing it."""
        self.choose(EXISTING_FILE)
        wait_for("edData to show the path", lambda: self.text("edData") == EXISTING_FILE)

    def dialog_rect(self):
        # The dialog is owned by the main window; its X window lies somewhere on the screen.
        screen = self.form()["screen"]
        return [0, 0, screen[0], screen[1]]


# ---- Cases -------------------------------------------------------------------------------


def x_window(session, main):
    """The place and size of the main window's X window, the one at its place."""
    for (_, x, y, width, height) in session.x_windows(main["title"]):
        if [x, y] == main["rect"][:2]:
            return [x, y, width, height]
    return None


def case_window_at_96_dpi(session):
    """Title, client size, centre, frame, controls, start focus and the keys."""
    session.set_dpi(96)
    program = Program(session)
    try:
        form = program.start()
        main, app = form["main"], form["app"]
        equal(main["title"], "Tornavel", "the window's caption")
        equal(app["title"], "Tornavel", "the application title (taskbar button)")
        equal(main["dpi"], 96, "pixels per inch")
        equal(main["client"], [308, 89], "client size")
        equal(x_window(session, main), main["rect"], "the window on the X display")
        left, top, width, height = main["rect"]
        screen_width, screen_height = form["screen"]
        equal([left, top], [(screen_width - width) // 2, (screen_height - height) // 2],
              "centred by its outer size")
        check(main["style"] & (WS_CAPTION | WS_SYSMENU) == WS_CAPTION | WS_SYSMENU,
              "a caption with a close button")
        equal(main["style"] & (WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX), 0,
              "not resizable, no minimise or maximise button")
        check(main["exStyle"] & WS_EX_DLGMODALFRAME, "a dialog frame, without an icon")
        for name, (kind, text, place) in FORM_96.items():
            c = program.control(name, form)
            equal((c["class"], c["text"], c["rect"]), (kind, text, place), name)

        def default_buttons(f):
            return sorted(n for n in ("Button1", "Button2")
                          if program.control(n, f)["style"] & BS_TYPEMASK == BS_DEFPUSHBUTTON)

        equal(program.name_of(form["focus"], form), "Button2", "the start focus")
        equal(default_buttons(form), ["Button2"], "the default button at start")
        equal([program.name_of(i, form) for i in form["tab"]], ["Button2", "edData", "Button1"],
              "the tab sequence")

        program.focus_window()
        steps = [("Tab", "edData", []), ("Tab", "Button1", ["Button1"]),
                 ("Tab", "Button2", ["Button2"]), ("shift+Tab", "Button1", ["Button1"]),
                 ("Escape", "Button1", ["Button1"]), ("shift+Tab", "edData", [])]
        for key, focus, defaults in steps:
            program.key(key)
            # Keys are taken in order: the focus is read once this one has moved it.
            form = wait_for(f"the focus after {key} on {focus}",
                            lambda: (lambda f: f if program.name_of(f["focus"], f) == focus
                                     else None)(program.form()))
            equal(default_buttons(form), defaults, f"the default button after {key}")
        # In the edit box Enter presses nothing, and typed text changes nothing else.
        program.key("Return")
        program.session.xdotool("type", "abc")
        # Typed after Enter: once the text is there, Enter has been taken too.
        wait_for("the typed text", lambda: program.text("edData") == "abc")
        check(program.running(), "Enter in the edit box ended the program")
        equal(program.boxes(), [], "boxes after Enter in the edit box")
        equal(program.calls(), [], "client calls")
        # Reached from the keyboard, the edit box selects its whole text.
        program.key("Tab", "shift+Tab")
        program.session.xdotool("type", "x")
        wait_for("the typed text to replace the selection", lambda: program.text("edData") == "x")
        # "Çıkış" with Space.
        program.key("shift+Tab", "space")
        equal(program.exit_code(), 0, "exit code after Space on Çıkış")
    finally:
        program.stop()


def case_enter_at_start_exits(session):
    session.set_dpi(96)
    program = Program(session)
    try:
        program.start()
        program.focus_window()
        program.key("Return")
        equal(program.exit_code(), 0, "exit code after Enter at start")
    finally:
        program.stop()


def case_window_scaled(session):
    """At 120 and 144 pixels per inch the window and its controls grow in proportion."""
    for dpi, client, button2 in ((120, [385, 111], [198, 73, 179, 31]),
                                 (144, [462, 134], [237, 87, 215, 38])):
        session.set_dpi(dpi)
        program = Program(session)
        try:
            form = program.start()
            main = form["main"]
            equal(main["dpi"], dpi, "pixels per inch")
            equal(main["client"], client, f"client size at {dpi}")
            equal(x_window(session, main), main["rect"], f"the window on the X display at {dpi}")
            left, top, width, height = main["rect"]
            equal([left, top], [(form["screen"][0] - width) // 2, (form["screen"][1] - height) // 2],
                  f"centred at {dpi}")
            equal(program.control("Button2", form)["rect"], button2, f"Button2 at {dpi}")
            # Alt+F4 closes it like the close button.
            program.focus_window()
            program.key("alt+F4")
            equal(program.exit_code(), 0, "exit code after Alt+F4")
        finally:
            program.stop()
    session.set_dpi(96)


def case_dialog_retry_and_run(session):
    """The dialog, a typed path, the loopback retry, the run of 110 generators, the end."""
    session.set_dpi(96)
    script = ("attach 127.0.0.1:* => ok\n"
              "attach * => fail -902 Unsuccessful execution caused by a system error that "
              "precludes successful execution of subsequent statements / I/O error during "
              "\"CreateFile (open)\" operation for file \"" + TYPED_PATH + "\"\n")
    program = Program(session, script=script)
    try:
        program.start()
        dialog = program.choose(TYPED_PATH)
        equal(dialog["title"], "Open", "the dialog's caption: the system's own")
        equal(dialog["filters"], ["Verkon Dosyalari"], "the filter")
        equal(dialog["fileName"], "", "the file name at the first opening")
        equal(dialog["folder"], "data", "the starting folder (c:\\verkon\\data)")
        check(not dialog["readOnlyBox"], "the read-only box is hidden")
        check(dialog["sizable"], "the dialog can be resized")
        check(dialog["ownerIsMain"], "the dialog belongs to the main window")

        retry = "127.0.0.1:" + TYPED_PATH
        wait_for("edData to show the retry", lambda: program.text("edData") == retry)
        attaches = [c[1]["name"] for c in program.calls("isc_attach_database")]
        equal(attaches, [TYPED_PATH, retry], "the direct attempt, then the loopback retry")
        equal(len(program.calls("isc_start_multiple")), 1, "transactions started")

        # The next opening starts from the last confirmed path (the system's dialog shows its
        # folder and its name); a cancel keeps everything.
        program.click("SpeedButton1")
        again = program.dialog()
        equal([again["folder"], again["fileName"]], ["verkon", "yok.fdb"],
              "the folder and file name at the next opening")
        program.session.focus("Open", program.dialog_rect())
        program.key("Escape")
        wait_for("the dialog to close", lambda: not program.session.probe("dialog"))
        equal(program.text("edData"), retry, "edData after a cancel")
        equal(len(program.calls("isc_attach_database")), 2, "attaches after a cancel")

        program.click("Button1")
        box = program.box()
        equal((box["title"], box["text"], box["icon"], len(box["buttons"])),
              ("Tornavel", "İşlem tamamlandı!", False, 1), "the completion box")
        sets = program.calls("isc_dsql_execute_immediate")
        equal(len(sets), GENERATORS, "set generator statements")
        equal(sets[0][1]["sql"], "set generator ADRES_ID_GEN TO 100", "the first statement")
        equal(len(program.calls("isc_commit_retaining")), GENERATORS, "commits")
        program.dismiss(box)
        check(program.running(), "the program goes on after the completion box")

        program.click("Button2")
        equal(program.exit_code(), 0, "exit code after Çıkış")
        tail = [c[0] for c in program.calls()[-2:]]
        equal(tail, ["isc_rollback_transaction", "isc_detach_database"],
              "the end: rolled back, then detached")
    finally:
        program.stop()


def case_failure_at_entry_50(session):
    session.set_dpi(96)
    program = Program(session, script=MISSING_TABLE)
    try:
        program.start()
        program.open_existing_file()
        program.click("Button1")
        program.fails_then_goes_on(MISSING_TABLE_TEXT)
        equal(len(program.calls("isc_commit_retaining")), TABLES_BEFORE_ENTRY_50,
              "tables committed before the failing one")
    finally:
        program.stop()


def case_close_during_run(session):
    """A close request during a run: the run goes on; a failure box then waits for the user,
    a completion box closes at once; the program ends with code 0."""
    session.set_dpi(96)
    for failing in (True, False):
        program = Program(session, script=MISSING_TABLE if failing else "")
        try:
            program.start()
            program.open_existing_file()
            program.focus_window()
            # Space presses "Düzenle"; Alt+F4 waits in the queue until the run's first pause.
            program.keys_queued("Tab", "Tab", "space", "alt+F4")
            if failing:
                box = program.box()
                equal((box["text"], box["icon"]), (MISSING_TABLE_TEXT, True), "the failure box")
                time.sleep(1.5)
                check(program.running(), "the failure box waits for the user")
                equal(len(program.boxes()), 1, "the failure box is still up")
                check(program.form()["main"]["visible"], "the window stays up")
                program.dismiss(box)
                commits = TABLES_BEFORE_ENTRY_50
            else:
                commits = GENERATORS
            equal(program.exit_code(), 0, "exit code")
            equal(len(program.calls("isc_commit_retaining")), commits,
                  "the run was not shortened by the close")
            tail = [c[0] for c in program.calls()[-2:]]
            equal(tail, ["isc_rollback_transaction", "isc_detach_database"], "the end")
        finally:
            program.stop()


def case_close_before_the_box(session):
    """Çıkış clicked while the run waits in the database for its last table, after its last
    pause: the click waits in the queue and is taken before the run's box, never dropped by
    the window that the box disables. A failure box still waits for the user, a completion
    box closes at once; the program ends with code 0."""
    session.set_dpi(96)
    for failing in (True, False):
        # The failing table's first statement (no pause follows that table), or the list's
        # last table's, is held until the click is in the queue.
        script = MISSING_TABLE + "hold *KUR_BAGLANTI2*\n" if failing else "hold *YETKILI*\n"
        program = Program(session, script=script)
        try:
            program.start()
            program.open_existing_file()
            # Read while the program still answers: a held program answers nothing.
            x, y, width, height = program.control("Button2")["screen"]
            program.click("Button1")
            wait_for("the held statement", lambda: program.calls("hold"))
            session.xdotool("mousemove", str(x + width // 2), str(y + height // 2), "click", "1")
            program.release()
            if failing:
                box = program.box()
                equal((box["text"], box["icon"]), (MISSING_TABLE_TEXT, True), "the failure box")
                time.sleep(1.5)
                check(program.running(), "the failure box waits for the user")
                program.dismiss(box)
            equal(program.exit_code(), 0, "exit code: the click was taken")
            equal(len(program.calls("isc_commit_retaining")),
                  TABLES_BEFORE_ENTRY_50 if failing else GENERATORS, "tables committed")
        finally:
            program.stop()


def case_click_around_the_box(session):
    """Çıkış pressed and released as separate events around the end of a run: before the
    last pause and after it, both for the pause before the box, and the release while the
    box opens; on a failing and on a completing run. The click completes and the program
    ends: a failure box still waits for the user, a completion box closes at once."""
    session.set_dpi(96)
    # (name, failing, tables held in turn, the held one at which Çıkış is pressed, the held one
    # at which it is released; None: once the button is drawn pressed)
    cases = [
        ("failing, released after the last pause", True, ["KUR_BAGLANTI1", "KUR_BAGLANTI2"],
         1, 2),
        ("failing, pressed and released for the pause before the box", True,
         ["KUR_BAGLANTI2"], 1, 1),
        ("failing, released while the box opens", True, ["KUR_BAGLANTI2"], 1, None),
        ("completing, released after the last pause", False, ["YAZARKASA", "YETKILI"], 1, 2),
        ("completing, pressed and released for the pause before the box", False,
         ["YETKILI"], 1, 1),
        ("completing, released while the box opens", False, ["YETKILI"], 1, None),
    ]
    for name, failing, held, press_at, release_at in cases:
        script = (MISSING_TABLE if failing else "") + "".join(f"hold *{t}*\n" for t in held)
        program = Program(session, script=script)
        try:
            program.start()
            program.open_existing_file()
            # Read while the program still answers: a held program answers nothing.
            x, y, width, height = program.control("Button2")["screen"]
            program.click("Button1")
            session.xdotool("mousemove", str(x + width // 2), str(y + height // 2))
            for n in range(1, len(held) + 1):
                wait_for(f"{name}: held statement {n}", lambda: len(program.calls("hold")) >= n)
                if n == press_at:
                    session.xdotool("mousedown", "1")
                if n == release_at:
                    session.xdotool("mouseup", "1")
                program.release()
            if release_at is None:
                wait_for(f"{name}: the press taken", lambda: program.control("Button2")["pushed"])
                session.xdotool("mouseup", "1")
            if failing:
                box = program.box()
                equal((box["text"], box["icon"]), (MISSING_TABLE_TEXT, True),
                      f"{name}: the failure box")
                check(program.running(), f"{name}: the failure box waits for the user")
                program.dismiss(box)
            equal(program.exit_code(), 0, f"{name}: exit code: the click was taken")
        finally:
            program.stop()


def case_click_under_the_box(session):
    """Çıkış clicked while the run's box is up, on a failing and on a completing run: the box
    has disabled the window and takes the click, and the click is the request to end all the
    same. A failure box still waits for the user, a completion box closes at once; the
    program ends with code 0."""
    session.set_dpi(96)
    for failing in (True, False):
        name = "failing" if failing else "completing"
        program = Program(session, script=MISSING_TABLE if failing else "")
        try:
            program.start()
            program.open_existing_file()
            x, y, width, height = program.control("Button2")["screen"]
            program.click("Button1")
            box = program.box()
            # A point of Çıkış that the box leaves uncovered.
            bx, by, bw, bh = box["rect"]
            points = [(px, py) for py in range(y + 2, y + height - 2, 3)
                      for px in range(x + 2, x + width - 2, 3)
                      if not (bx <= px < bx + bw and by <= py < by + bh)]
            check(points, f"{name}: the box leaves some of Çıkış uncovered")
            px, py = points[len(points) // 2]
            session.xdotool("mousemove", str(px), str(py), "click", "1")
            if failing:
                time.sleep(1.5)
                check(program.running(), f"{name}: the failure box waits for the user")
                program.dismiss(box)
            equal(program.exit_code(), 0, f"{name}: exit code: the click was taken")
        finally:
            program.stop()


def case_nested_run(session):
    """"Düzenle" pressed again during a run runs the list once more inside the first run."""
    session.set_dpi(96)
    program = Program(session)
    try:
        program.start()
        program.open_existing_file()
        program.focus_window()
        # The second Space waits in the queue until the first run's first pause.
        program.keys_queued("Tab", "Tab", "space", "space")
        for run in ("inner", "outer"):
            box = program.box()
            equal(box["text"], "İşlem tamamlandı!", f"the {run} run's completion box")
            program.dismiss(box)
        equal(len(program.calls("isc_commit_retaining")), 2 * GENERATORS, "commits of both runs")
        check(program.running(), "the program goes on")
    finally:
        program.stop()


def case_close_from_taskbar(session):
    """Close on the taskbar button's menu ends the program as the window's close does."""
    session.set_dpi(96)
    program = Program(session)
    try:
        program.start()
        check(session.probe("taskbarclose")["posted"], "the close reached the program")
        equal(program.exit_code(), 0, "exit code")
    finally:
        program.stop()


def case_renamed_copy(session):
    """A copy named MyTool.exe: its title is Mytool, on the taskbar and on its boxes; a
    selection whose retry fails shows the retry's failure."""
    session.set_dpi(96)
    program = Program(session, name="MyTool.exe",
                      script="attach * => fail -902 Unable to complete network request to "
                             "host \"127.0.0.1\" / Failed to establish a connection\n")
    try:
        form = program.start()
        equal(form["app"]["title"], "Mytool", "the application title")
        equal(form["main"]["title"], "Tornavel", "the window's own caption")
        program.choose(TYPED_PATH)
        box = program.box()
        equal(box["title"], "Mytool", "the failure box's caption")
        check(box["icon"], "the failure box has the error icon")
        check(box["text"].startswith("Form1.PasswordDatabase") and box["text"].endswith("\r\n"),
              f"the retry's failure: {box['text']!r}")
        check("Failed to establish a connection.\r\n" in box["text"],
              f"the client's text: {box['text']!r}")
        equal(program.text("edData"), "127.0.0.1:" + TYPED_PATH, "edData after a failed retry")
        program.dismiss(box)
        program.focus_window()
        program.key("alt+F4")
        equal(program.exit_code(), 0, "exit code")
    finally:
        program.stop()


def case_end_of_session(session):
    """Log-off: the program does not object, and ends through the same release."""
    session.set_dpi(96)
    program = Program(session)
    try:
        program.start()
        program.choose(EXISTING_FILE)
        wait_for("the connection", lambda: program.calls("isc_start_multiple"))
        answer = session.probe("endsession")
        check(answer["asked"] and answer["mayEnd"] == 1, f"the session may end: {answer}")
        equal(program.exit_code(), 0, "exit code at the end of the session")
        tail = [c[0] for c in program.calls()[-2:]]
        equal(tail, ["isc_rollback_transaction", "isc_detach_database"], "the end")
    finally:
        program.stop()


CASES = cases_of(globals())


def main():
    global WINE, STEP_SECONDS, TOTAL_SECONDS
    arguments = sys.argv[1:]
    options = {}
    while arguments[:1] and arguments[0] in ("--loader", "--prefix", "--seconds"):
        if len(arguments) < 2:
            raise SystemExit(__doc__)
        options[arguments[0]] = arguments[1]
        arguments = arguments[2:]
    if not arguments:
        raise SystemExit(__doc__)
    WINE = options.get("--loader", WINE64)
    if "--seconds" in options:
        STEP_SECONDS = int(options["--seconds"])
        TOTAL_SECONDS = 10 * STEP_SECONDS
    prefix = Path(options["--prefix"]).resolve() if "--prefix" in options else None
    build = Path(arguments[0]).resolve()
    chosen = chosen_cases("window_test", CASES, arguments[1:])
    bound_whole_run("window_test", TOTAL_SECONDS)
    with Session(build, prefix) as session:
        return run_cases("window_test", CASES, chosen, lambda case: case(session))


if __name__ == "__main__":
    sys.exit(main())

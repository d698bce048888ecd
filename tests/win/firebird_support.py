"""What the tests of the Windows programs on the real Firebird engine share: the forwarding
gds32 (tests/win/forwarding_gds32) named in a settings file of their own, company databases
made by the Linux build's tornavel-sample-database (the maker of the Linux tests) and changed
with isql-fb, generators and maxima read back through isql-fb, a database held by the test
server, and tornavel-cli.exe and the Linux tornavel-cli run as whole processes.

The test server is the one scripts/test starts (scripts/fbserver: FIREBIRD, FIREBIRD_LOCK,
TORNAVEL_TEST_SERVER, TORNAVEL_TEST_DATA in the environment); the Wine processes inherit that
environment, so the Linux client inside them reaches "127.0.0.1:" + path on its port.
"""

import os
import re
import shutil
import subprocess
import time
from pathlib import Path

from case_support import Failed, check, windows_name

SOURCE = Path(__file__).resolve().parents[2]
# The 64-bit loader itself: with 32-bit Wine installed, the `wine` wrapper starts the 32-bit one.
WINE64 = os.environ.get("WINELOADER") or "/usr/lib/wine/wine64"
# SYSDBA's password on the test server: the one of the program's shipped settings file.
PASSWORD = next(line.removeprefix("password=") for line in
                (SOURCE / "app/tornavel.conf").read_text().splitlines()
                if line.startswith("password="))
STEP_SECONDS = 120


class Skip(Exception):
    """The tests cannot run here, for the reason given."""


def generator_list():
    """(entry, table, generator) of each entry of the program's list that has a generator,
    entries counted from 1, as the reports number them."""
    source = (SOURCE / "resync" / "generator_list.cpp").read_text()
    body = source[source.index("GeneratorList = {{"):]
    entries = re.findall(r'\{"(\w+)", "(\w*)"\}', body[:body.index("}};")])
    check(len(entries) == 137, f"137 entries in the generator list, read {len(entries)}")
    return [(i + 1, table, gen) for i, (table, gen) in enumerate(entries) if gen]


GENERATORS = generator_list()
TABLE_OF = {gen: table for _, table, gen in GENERATORS}
ENTRY_OF = {gen: entry for entry, _, gen in GENERATORS}


def crlf_to_lf(text):
    return text.replace("\r\n", "\n")


class Builds:
    """The 64-bit Windows build with the forwarder, and the Linux build with the maker and
    tornavel-cli."""

    def __init__(self, win_build, linux_build):
        self.win = Path(win_build).resolve()
        self.linux = Path(linux_build).resolve()
        self.forwarder = self.win / "tests" / "win" / "forwarding_gds32" / "gds32.dll.so"
        self.cli_exe = self.win / "bin" / "tornavel-cli.exe"
        self.window_exe = self.win / "bin" / "Tornavel.exe"
        self.cli = self.linux / "bin" / "tornavel-cli"
        self.maker = self.linux / "sampledata" / "tornavel-sample-database"
        if not self.forwarder.exists():
            if shutil.which("winegcc") is None:
                raise Skip("no winegcc (Debian's wine64-tools): the forwarding gds32.dll that "
                           "takes the Windows programs to the real Firebird client cannot be built")
            raise SystemExit(f"{self.forwarder} is missing: build the windows-x64 preset first")
        for needed in (self.cli_exe, self.window_exe, self.cli, self.maker):
            if not needed.exists():
                raise SystemExit(f"{needed} is missing: build the windows-x64 and default presets")
        for variable in ("TORNAVEL_TEST_SERVER", "TORNAVEL_TEST_DATA", "FIREBIRD"):
            if not os.environ.get(variable):
                raise SystemExit(f"{variable} is not set: these tests need the test server "
                                 "(scripts/fbserver start; eval \"$(scripts/fbserver env)\")")
        self.data = Path(os.environ["TORNAVEL_TEST_DATA"]) / "windows"
        shutil.rmtree(self.data, ignore_errors=True)
        self.data.mkdir(parents=True)

    def settings(self):
        """The settings file of a Windows program that loads the forwarder: the shipped
        parameters, and the forwarder by its full Windows name."""
        shipped = (SOURCE / "app" / "tornavel.conf").read_text()
        return shipped + f"client_library={windows_name(self.forwarder)}\n"


def isql(database, script, *, bail=True):
    """isql-fb on database with the script on its input; its output. Fails on an error."""
    result = subprocess.run(
        ["isql-fb", "-q", *(["-bail"] if bail else []), "-user", "SYSDBA", "-password", PASSWORD,
         str(database)], input=script, capture_output=True, text=True, timeout=STEP_SECONDS)
    check(result.returncode == 0 and not result.stderr.strip(),
          f"isql-fb on {database}: {result.stderr.strip()} (exit {result.returncode})")
    return result.stdout


def through_server(path):
    return f"{os.environ['TORNAVEL_TEST_SERVER']}:{path}"


def make_company(builds, name, *, dialect=3, changes=""):
    """A company database made by tornavel-sample-database (every table of the list with
    rows, every generator set wrong on purpose), then changed by the isql-fb script changes."""
    path = builds.data / name
    path.parent.mkdir(parents=True, exist_ok=True)
    if path.exists():
        path.unlink()
    result = subprocess.run([str(builds.maker), "--dialect", str(dialect), str(path)],
                            capture_output=True, text=True, timeout=STEP_SECONDS)
    check(result.returncode == 0, f"tornavel-sample-database: {result.stderr}")
    if changes:
        isql(path, changes)
    return path


def list_values(database, selects):
    """One row of `select <selects> from rdb$database` in isql-fb's list mode: alias -> text."""
    output = isql(through_server(database),
                  "set list on;\nselect " + ",\n".join(selects) + " from rdb$database;\n")
    values = {}
    for line in output.splitlines():
        name, _, value = line.strip().partition(" ")
        if name:
            values[name] = value.strip()
    return values


def generator_values(database):
    """Each generator of the list: its current value, read through the server."""
    values = list_values(database, [f"gen_id({g}, 0) as {g}" for _, _, g in GENERATORS])
    return {g: int(values[g]) for _, _, g in GENERATORS}


def table_maxima(database, tables):
    """max(id) of each of the tables as isql-fb prints it, by table; None for no rows."""
    values = list_values(database, [f"(select max(id) from {t}) as {t}" for t in tables])
    return {t: None if values[t] == "<null>" else values[t] for t in tables}


def expected_after_run(database, given=None, missing=()):
    """What each generator must read after a whole run: its table's largest ID (read through
    isql-fb, integer keys), or the value given for a table whose keys isql-fb cannot compare
    as numbers."""
    given = dict(given or {})
    tables = [TABLE_OF[g] for _, _, g in GENERATORS
              if TABLE_OF[g] not in given and TABLE_OF[g] not in missing]
    maxima = table_maxima(database, tables)
    out = {}
    for _, table, gen in GENERATORS:
        if table in missing:
            continue
        value = given[table] if table in given else maxima[table]
        out[gen] = 0 if value is None else int(value)
    return out


class ServerHold:
    """An isql-fb session attached through the test server: while it lasts the server holds
    the file, so a program's direct attempt (the embedded engine, by plain path) fails and
    only its retry through 127.0.0.1 opens it."""

    def __init__(self, database):
        self.database = database
        self.process = None

    def __enter__(self):
        self.process = subprocess.Popen(
            ["isql-fb", "-q", "-user", "SYSDBA", "-password", PASSWORD,
             through_server(self.database)],
            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            text=True)
        self.process.stdin.write("select 1 from rdb$database;\ncommit;\n")
        self.process.stdin.flush()
        # Held once the server lists a user attachment besides the one that asks.
        deadline = time.monotonic() + STEP_SECONDS
        while time.monotonic() < deadline and self.process.poll() is None:
            others = list_values(self.database, [
                "(select count(*) from mon$attachments where mon$system_flag = 0 and "
                "mon$attachment_id <> current_connection) as OTHERS"])
            if int(others["OTHERS"]) > 0:
                return self
            time.sleep(0.1)
        self.__exit__()
        raise Failed(f"isql-fb could not attach to {self.database} through the server")

    def __exit__(self, *exception):
        if self.process is not None:
            try:
                self.process.stdin.write("quit;\n")
                self.process.stdin.close()
            except OSError:
                pass
            try:
                self.process.wait(timeout=STEP_SECONDS)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
            self.process = None


class WineEnvironment:
    """The Wine prefix of the Windows build (scripts/wintest makes it and keeps its server
    running), as a Turkish Windows: ANSI code page 1254 through LC_ALL=tr_TR.UTF-8, with the
    build's own copy of that locale (LOCPATH) for Wine's Linux file names."""

    def __init__(self, builds, prefix=None):
        self.prefix = Path(prefix) if prefix else builds.win / "wineprefix"
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINELOADER=WINE64, WINEDLLOVERRIDES="mscoree,mshtml=",
                        LC_ALL="tr_TR.UTF-8")
        locales = builds.win / "locale"
        if (locales / "tr_TR.UTF-8" / "LC_CTYPE").exists():
            self.env["LOCPATH"] = str(locales)
        if not (self.prefix / "system.reg").exists():
            subprocess.run([WINE64, "wineboot", "-i"], env=self.env, timeout=600,
                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
        # One Wine session for all the programs of the test, with the prefix's system processes
        # started first, as scripts/wintest has it; it ends 30 s after the last program.
        quiet = dict(env=self.env, timeout=STEP_SECONDS, stdin=subprocess.DEVNULL,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run(["wineserver", "-p30"], **quiet)
        subprocess.run([WINE64, "wineboot"], **quiet)
        # A settings file of the prefix's user would take the place of the test's own.
        users = self.prefix / "drive_c" / "users"
        own = [p for p in users.glob("*/AppData/Roaming/Tornavel/tornavel.conf")]
        check(not own, f"a settings file in the Wine prefix hides the test's own: {own}")


class WindowsCli:
    """A copy of tornavel-cli.exe in a folder of its own with the test's settings file."""

    def __init__(self, builds, wine, folder):
        self.wine = wine
        self.folder = Path(folder)
        shutil.rmtree(self.folder, ignore_errors=True)
        self.folder.mkdir(parents=True)
        self.exe = self.folder / "tornavel-cli.exe"
        shutil.copy(builds.cli_exe, self.exe)
        (self.folder / "tornavel.conf").write_text(builds.settings())

    def run(self, *arguments, cwd=None):
        """Runs it to its end: (exit code, stdout, stderr), texts decoded from UTF-8."""
        result = subprocess.run([WINE64, str(self.exe), *arguments], env=self.wine.env,
                                cwd=cwd or self.folder, capture_output=True,
                                timeout=STEP_SECONDS)
        return (result.returncode, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace"))


def run_linux_cli(builds, *arguments):
    """The Linux tornavel-cli run to its end, with its own settings of the build tree."""
    # An empty configuration folder: the settings file of the build tree is the one read.
    config = builds.data / "linux-config"
    config.mkdir(exist_ok=True)
    env = dict(os.environ, XDG_CONFIG_HOME=str(config))
    result = subprocess.run([str(builds.cli), *arguments], env=env, capture_output=True,
                            text=True, timeout=STEP_SECONDS)
    return result.returncode, result.stdout, result.stderr

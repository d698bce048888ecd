#!/usr/bin/env python3
"""Tornavel.exe, the 64-bit Windows window, under Wine on the real Firebird engine: worked as
window_test.py works it (its Session and Program: a private X display, xdotool, window_probe),
but with the forwarding gds32 (tests/win/forwarding_gds32) in place of the recording fake, on
company databases of the Linux tests' maker, with every generator read back through isql-fb.

    tests/win/firebird_window_test.py WIN64_BUILD LINUX_BUILD [CASE ...]

WIN64_BUILD is the windows-x64 build (build-win64), LINUX_BUILD the default build (build).
Needs the test server of scripts/fbserver in the environment. Skips, saying why, only where the
forwarder cannot be built (no winegcc). Exits non-zero when a case fails.
"""

import sys

# No compiled copies of the helper modules in the source tree.
sys.dont_write_bytecode = True

import window_test as window
from case_support import (MISSING_TABLE_TEXT, bound_whole_run, cases_of, chosen_cases, equal,
                          run_cases, windows_name)
from firebird_support import (ENTRY_OF, Builds, ServerHold, Skip, expected_after_run,
                              generator_values, make_company)

TOTAL_SECONDS = 600
COMPLETION_TEXT = "İşlem tamamlandı!"


class RealProgram(window.Program):
    """A copy of Tornavel.exe whose settings file names the forwarder instead of the fake
    beside it."""

    def __init__(self, session, builds):
        super().__init__(session)
        (self.folder / "gds32.dll").unlink()
        (self.folder / "tornavel.conf").write_text(builds.settings())


def case_choose_retry_and_run(session, builds):
    """The dialog chooses a database the server holds: the direct attempt fails and edData
    shows the retry's name; "Düzenle" runs to "İşlem tamamlandı!" with every generator right
    as the box appears."""
    db = make_company(builds, "window.fdb")
    expected = expected_after_run(db)
    name = windows_name(db)
    program = RealProgram(session, builds)
    try:
        with ServerHold(db):
            program.start()
            program.choose(name)
            window.wait_for("edData to show the retry",
                            lambda: program.text("edData") == "127.0.0.1:" + name)
            program.click("Button1")
            box = program.box()
            equal((box["title"], box["text"], box["icon"], len(box["buttons"])),
                  ("Tornavel", COMPLETION_TEXT, False, 1), "the completion box")
            equal(generator_values(db), expected, "every generator as the box shows")
            program.dismiss(box)
            program.click("Button2")
            equal(program.exit_code(), 0, "exit code after Çıkış")
    finally:
        program.stop()


def case_failure_shows_the_servers_text(session, builds):
    """A database without the table of entry 50, opened directly: the failure box shows the
    server's text line by line; the 39 tables before it are committed, none after it."""
    db = make_company(builds, "window-without-entry-50.fdb",
                      changes="drop table KUR_BAGLANTI2;\ncommit;\n")
    initial = generator_values(db)
    expected = expected_after_run(db, missing={"KUR_BAGLANTI2"})
    name = windows_name(db)
    program = RealProgram(session, builds)
    try:
        program.start()
        program.choose(name)
        window.wait_for("edData to show the path", lambda: program.text("edData") == name)
        program.click("Button1")
        program.fails_then_goes_on(MISSING_TABLE_TEXT)
    finally:
        program.stop()
    # The embedded engine in the program held the file; it is free again now.
    after = generator_values(db)
    for g, value in after.items():
        want = expected[g] if ENTRY_OF[g] < 50 else initial[g]
        equal(value, want, f"{g} (entry {ENTRY_OF[g]}) after the failure")


CASES = cases_of(globals())


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    chosen = chosen_cases("firebird_window_test", CASES, sys.argv[3:])
    try:
        builds = Builds(sys.argv[1], sys.argv[2])
    except Skip as reason:
        print(f"firebird_window_test: skipped: {reason}")
        return 0
    bound_whole_run("firebird_window_test", TOTAL_SECONDS)
    with window.Session(builds.win) as session:
        session.set_dpi(96)
        return run_cases("firebird_window_test", CASES, chosen,
                         lambda case: case(session, builds))


if __name__ == "__main__":
    sys.exit(main())

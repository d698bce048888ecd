#!/usr/bin/env python3
"""tornavel-cli.exe, the 64-bit Windows build, under Wine on the real Firebird engine: the
forwarding gds32 (tests/win/forwarding_gds32) takes its client calls to the Linux client, the
direct attempt to the embedded engine inside the Wine process and the retry to the test server.
Company databases come from the Linux tests' maker; every generator is read back through
isql-fb; the Linux tornavel-cli runs beside it on the same databases for the same report.

    tests/win/firebird_cli_test.py WIN64_BUILD LINUX_BUILD [CASE ...]

WIN64_BUILD is the windows-x64 build (build-win64) with its Wine prefix (scripts/wintest makes
it), LINUX_BUILD the default build (build). Needs the test server of scripts/fbserver in the
environment. Skips, saying why, only where the forwarder cannot be built (no winegcc). Exits
non-zero when a case fails.
"""

import contextlib
import json
import os
import shutil
import sys

# No compiled copies of the helper modules in the source tree.
sys.dont_write_bytecode = True

from case_support import (MISSING_TABLE_TEXT, TABLES_BEFORE_ENTRY_50, Failed, bound_whole_run,
                          cases_of, check, chosen_cases, equal, run_cases, windows_name)
from firebird_support import (ENTRY_OF, GENERATORS, Builds, ServerHold, Skip, WindowsCli,
                              WineEnvironment, crlf_to_lf, expected_after_run, generator_values,
                              make_company, run_linux_cli)

TOTAL_SECONDS = 1200

# Text keys, whose largest is the numeric one ('120', not '9'), and a key beyond 32 bits.
TEXT_KEYS_AND_64_BITS = """
drop table DEPO;
create table DEPO (ID VARCHAR(10));
drop table ADRES;
create table ADRES (ID BIGINT);
commit;
insert into DEPO values ('9');
insert into DEPO values ('120');
insert into DEPO values ('10');
insert into ADRES values (5000000000);
insert into ADRES values (17);
commit;
"""
GIVEN = {"DEPO": 120, "ADRES": 5000000000}

# Entry 50 of the list, KUR_BAGLANTI2, is missing.
WITHOUT_ENTRY_50 = "drop table KUR_BAGLANTI2;\ncommit;\n"

# A dialect 1 database whose first table holds a key above 32 bits, which dialect 1 statements
# cannot name.
DIALECT_1_ABOVE_32_BITS = """
drop table ADRES;
create table ADRES (ID DOUBLE PRECISION);
commit;
insert into ADRES values (5000000000);
commit;
"""


def status_word(current, largest):
    return "behind" if current < largest else "ahead" if current > largest else "ok"


def report(output, what):
    try:
        return json.loads(output)
    except json.JSONDecodeError as error:
        raise Failed(f"{what}: no JSON report ({error}): {output[:400]!r}")


class Context:
    def __init__(self, builds, wine):
        self.builds = builds
        self.wine = wine
        self.count = 0

    def cli(self):
        self.count += 1
        return WindowsCli(self.builds, self.wine, self.builds.win / "tests" / "win" /
                          "firebird-cli" / f"run{self.count}")


def expect_rows(document, initial, expected, what):
    rows = document["generators"]
    equal([(r["entry"], r["table"], r["generator"]) for r in rows],
          [(e, t, g) for e, t, g in GENERATORS], f"{what}: the rows")
    for row in rows:
        g = row["generator"]
        equal((row["current"], row["max_id"], row["status"], row["error"]),
              (initial[g], expected[g], status_word(initial[g], expected[g]), None),
              f"{what}: {g}")


def case_check_and_fix(context):
    """check, fix and check again on a company database opened directly (the embedded engine
    inside the Wine process): every generator right afterwards, text keys by their numeric
    maximum, a key beyond 32 bits kept."""
    db = make_company(context.builds, "company.fdb", changes=TEXT_KEYS_AND_64_BITS)
    initial = generator_values(db)
    expected = expected_after_run(db, GIVEN)
    check(initial != expected, "the maker set the generators wrong")
    cli = context.cli()
    name = windows_name(db)

    code, out, err = cli.run("--json", "check", name)
    equal((code, err), (1, ""), "check: exit code and stderr")
    document = report(out, "check")
    expect_rows(document, initial, expected, "check")
    equal(document["summary"]["attached_as"], name, "check: opened directly")
    equal(generator_values(db), initial, "generators after check")

    code, out, err = cli.run("--json", "fix", name)
    equal((code, err), (0, ""), "fix: exit code and stderr")
    document = report(out, "fix")
    expect_rows(document, initial, expected, "fix")
    for row in document["generators"]:
        equal((row["new"], row["changed"]), (expected[row["generator"]], True),
              f"fix: {row['generator']}")
    after = generator_values(db)
    equal(after, expected, "every generator after fix, read through isql-fb")
    equal((after["DEPO_ID_GEN"], after["ADRES_ID_GEN"]), (120, 5000000000),
          "the text keys' numeric maximum and the 64-bit key")

    code, out, err = cli.run("check", name)
    equal((code, err), (0, ""), "check after fix: exit code and stderr")
    equal(out.rstrip().splitlines()[-1],
          f"check: {len(GENERATORS)} of {len(GENERATORS)} generators: {len(GENERATORS)} ok, "
          "0 behind, 0 ahead, 0 failed", "check after fix: summary")


def case_missing_table_at_entry_50(context):
    """fix stops at entry 50 with the server's own text; the 39 tables before it are committed,
    nothing after it is touched."""
    db = make_company(context.builds, "without-entry-50.fdb", changes=WITHOUT_ENTRY_50)
    initial = generator_values(db)
    expected = expected_after_run(db, missing={"KUR_BAGLANTI2"})
    code, out, err = context.cli().run("fix", windows_name(db))
    equal(code, 2, "exit code")
    equal(err, MISSING_TABLE_TEXT, "stderr: the server's text, line by line")
    check(out.rstrip().splitlines()[-1].endswith(
        f"; {TABLES_BEFORE_ENTRY_50} changed; stopped at entry 50 (KUR_BAGLANTI2)"),
        f"the summary line: {out.rstrip().splitlines()[-1]!r}")
    after = generator_values(db)
    committed = [g for g in after if ENTRY_OF[g] < 50]
    equal(len(committed), TABLES_BEFORE_ENTRY_50, "generators before entry 50")
    for g, value in after.items():
        want = expected[g] if ENTRY_OF[g] < 50 else initial[g]
        equal(value, want, f"{g} (entry {ENTRY_OF[g]}) after the failure")


def case_dialect_1_refused(context):
    """A dialect 1 database with a key above 32 bits: past what a dialect 1 key can hold, so
    the generator keeps its value and the fix ends with exit code 2, as on Linux."""
    db = make_company(context.builds, "dialect1.fdb", dialect=1, changes=DIALECT_1_ABOVE_32_BITS)
    twin = db.with_name("dialect1-linux.fdb")
    shutil.copy(db, twin)
    initial = generator_values(db)
    code, out, err = context.cli().run("--json", "fix", windows_name(db))
    linux_code, linux_out, linux_err = run_linux_cli(context.builds, "--json", "fix", str(twin))
    equal(code, 2, "exit code")
    equal((code, crlf_to_lf(err)), (linux_code, linux_err), "exit code and stderr as on Linux")
    equal(same_names(report(out, "fix"), db, twin), report(linux_out, "Linux fix"),
          "the report as on Linux")
    equal(generator_values(db)["ADRES_ID_GEN"], initial["ADRES_ID_GEN"], "ADRES_ID_GEN kept")


def without_session_details(document):
    """The report with the other attachments' address and time left out: the sessions that
    hold the two twins differ in their ports and moments, nothing else."""
    for attachment in document["summary"].get("other_attachments", []):
        attachment.pop("remote_address", None)
        attachment.pop("attached_at", None)
    return document


def case_retry_through_the_server(context):
    """While the server holds the file the direct attempt fails; the retry through 127.0.0.1
    opens it, and fix sets every generator there."""
    db = make_company(context.builds, "held.fdb")
    expected = expected_after_run(db)
    name = windows_name(db)
    # The session that holds the file is another attachment: --force makes the fix the
    # window's run there, lowering included.
    with ServerHold(db):
        code, out, err = context.cli().run("--json", "fix", "--force", name)
    equal((code, err), (0, ""), "exit code and stderr")
    summary = report(out, "fix")["summary"]
    equal((summary["database"], summary["attached_as"]), (name, "127.0.0.1:" + name),
          "the name given, and the retry's")
    equal(generator_values(db), expected, "every generator after fix through the server")


def case_turkish_file_name(context):
    """A file name with Turkish letters, handed to the client in code page 1254, opens by the
    embedded engine and through the server."""
    folder = "Şirket verisi"
    for held in (False, True):
        db = make_company(context.builds, f"{folder}/şube {int(held) + 1}.fdb")
        expected = expected_after_run(db)
        name = windows_name(db)
        cli = context.cli()
        if held:
            # The holding session is another attachment: --force, the window's run there.
            with ServerHold(db):
                code, out, err = cli.run("--json", "fix", "--force", name)
        else:
            code, out, err = cli.run("--json", "fix", name)
        what = "through the server" if held else "directly"
        equal((code, err), (0, ""), f"{what}: exit code and stderr")
        summary = report(out, "fix")["summary"]
        equal((summary["database"], summary["attached_as"]),
              (name, ("127.0.0.1:" if held else "") + name), f"{what}: the names")
        equal(generator_values(db), expected, f"{what}: every generator after fix")


def case_names_given_on_the_command_line(context):
    """Each form of name a user may give opens the file: the path part becomes the Unix name,
    the host part ("127.0.0.1:", "127.0.0.1/port:", "localhost:") stays as given."""
    db = make_company(context.builds, "names.fdb")
    name = windows_name(db)
    port = os.environ.get("TORNAVEL_FB_PORT", "3050")
    cases = [
        name,
        "z" + name[1:],
        name.replace("\\", "/"),
        "127.0.0.1:" + name,
        f"127.0.0.1/{port}:" + name,
        "localhost:" + name,
    ]
    cli = context.cli()
    for given in cases:
        code, out, err = cli.run("--json", "check", given)
        equal((code, err), (1, ""), f"{given}: exit code and stderr")
        summary = report(out, given)["summary"]
        equal((summary["attached_as"], summary["failed"], summary["generators"]),
              (given, 0, len(GENERATORS)), f"{given}: opened, every generator read")


def same_names(document, windows_db, linux_db):
    """The Windows report with its database names given as the Linux program got them."""
    summary = document["summary"]
    for field in ("database", "attached_as"):
        value = summary.get(field)
        if isinstance(value, str):
            summary[field] = value.replace(windows_name(windows_db), str(linux_db))
    return document


def case_same_report_as_linux(context):
    """tornavel-cli.exe and the Linux tornavel-cli on the same database give the same JSON
    report field for field (the names aside, each its platform's): check on one file, fix on
    two copies of it, directly, through the retry, and with a failing table."""
    cases = [
        ("check", TEXT_KEYS_AND_64_BITS, False),
        ("check", TEXT_KEYS_AND_64_BITS, True),
        ("fix", TEXT_KEYS_AND_64_BITS, False),
        ("fix", WITHOUT_ENTRY_50, True),
        ("fix --dry-run", TEXT_KEYS_AND_64_BITS, False),
        ("fix --only-behind", WITHOUT_ENTRY_50, False),
    ]
    for number, (command, changes, held) in enumerate(cases):
        what = f"{command}{' through the server' if held else ''}"
        db = make_company(context.builds, f"side-by-side-{number}.fdb", changes=changes)
        twin = db
        if command != "check":
            twin = db.with_name(f"side-by-side-{number}-linux.fdb")
            shutil.copy(db, twin)
        arguments = ["--json", *command.split()]
        cli = context.cli()
        with contextlib.ExitStack() as holds:
            if held:
                for held_db in {db, twin}:
                    holds.enter_context(ServerHold(held_db))
            code, out, err = cli.run(*arguments, windows_name(db))
            linux_code, linux_out, linux_err = run_linux_cli(context.builds, *arguments, str(twin))
        equal((code, crlf_to_lf(err)), (linux_code, linux_err), f"{what}: exit code and stderr")
        windows_report = without_session_details(same_names(report(out, what), db, twin))
        linux_report = without_session_details(report(linux_out, f"Linux {what}"))
        equal(windows_report["summary"], linux_report["summary"], f"{what}: the summary")
        for mine, theirs in zip(windows_report["generators"], linux_report["generators"]):
            equal(mine, theirs, f"{what}: the row of {theirs.get('generator')}")
        equal(windows_report, linux_report, f"{what}: the whole report")
        if command != "check":
            equal(generator_values(db), generator_values(twin), f"{what}: the generators")


CASES = cases_of(globals())


def main():
    if len(sys.argv) < 3:
        raise SystemExit(__doc__)
    chosen = chosen_cases("firebird_cli_test", CASES, sys.argv[3:])
    try:
        builds = Builds(sys.argv[1], sys.argv[2])
    except Skip as reason:
        print(f"firebird_cli_test: skipped: {reason}")
        return 0
    bound_whole_run("firebird_cli_test", TOTAL_SECONDS)
    context = Context(builds, WineEnvironment(builds))
    return run_cases("firebird_cli_test", CASES, chosen, lambda case: case(context))


if __name__ == "__main__":
    sys.exit(main())

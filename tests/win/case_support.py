"""What the Windows test scripts share: a case fails with what was seen (Failed, check, equal),
the cases named on the command line run one after the other under one bound for the whole run,
the Windows name Wine gives a Linux path, and the failure every script provokes at entry 50 of
the list (KUR_BAGLANTI2 missing), as the program shows it.
"""

import signal
import subprocess
import time

MISSING_TABLE_TEXT = ("Undefined name.\r\nDynamic SQL Error.\r\nSQL error code = -204.\r\n"
                      "Table unknown.\r\nKUR_BAGLANTI2.\r\nAt line 1, column 21.\r\n")
# The entries before entry 50 that have a generator, each committed before the failure.
TABLES_BEFORE_ENTRY_50 = 39


class Failed(Exception):
    """A check of a case did not hold; the text says what was seen."""


def check(condition, what):
    if not condition:
        raise Failed(what)


def equal(actual, expected, what):
    check(actual == expected, f"{what}: {actual!r}, expected {expected!r}")


def windows_name(path):
    """The Windows name Wine gives a Linux path: drive Z: is the root."""
    return "Z:" + str(path).replace("/", "\\")


def cases_of(names):
    """The case functions among a module's globals(), by their names without "case_"."""
    return {name[len("case_"):]: f for name, f in names.items() if name.startswith("case_")}


def chosen_cases(script, cases, names):
    """The cases named, or every one when none is; an unknown name ends the script."""
    unknown = [name for name in names if name not in cases]
    if unknown:
        raise SystemExit(f"{script}: no case {', '.join(unknown)}; cases: {', '.join(cases)}")
    return list(names) or list(cases)


def bound_whole_run(script, seconds):
    """Ends the script once it has run for the seconds given, whatever it is waiting for."""
    def overtime(*_):
        raise SystemExit(f"{script}: gave up after {seconds} s")

    signal.signal(signal.SIGALRM, overtime)
    signal.alarm(seconds)


def run_cases(script, cases, chosen, run):
    """Runs each chosen case through run(case), a line for each and a total at the end; a
    failing case does not stop the others. Returns the script's exit status."""
    failures = 0
    for name in chosen:
        started = time.monotonic()
        try:
            run(cases[name])
            print(f"ok      {name} ({time.monotonic() - started:.1f} s)", flush=True)
        except (Failed, subprocess.SubprocessError) as failure:
            failures += 1
            print(f"FAILED  {name}: {failure}", flush=True)
    print(f"{script}: {len(chosen) - failures} of {len(chosen)} cases passed")
    return 1 if failures else 0

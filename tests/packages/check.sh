# shellcheck shell=bash
# What the package tests share, sourced by them: steps, comparisons that report every
# mismatch, and a one-line description of a path.

failures=0
started=$SECONDS

step() { echo "== $*"; }

# expect NAME EXPECTED ACTUAL
expect() {
    if [[ $2 == "$3" ]]; then
        echo "ok   $1"
    else
        echo "FAIL $1"
        echo "     expected: $2"
        echo "     actual:   $3"
        failures=$((failures + 1))
    fi
}

# Ends the test: non-zero when any comparison failed.
finish() {
    if ((failures > 0)); then
        echo "$1: $failures check(s) failed" >&2
        exit 1
    fi
    echo "$1: passed in $((SECONDS - started)) s"
}

# "absent", "link -> TARGET", or "file|dir MODE OWNER:GROUP".
describe() {
    if [[ -L $1 ]]; then
        echo "link -> $(readlink "$1")"
    elif [[ -d $1 ]]; then
        stat -c 'dir %a %U:%G' "$1"
    elif [[ -e $1 ]]; then
        stat -c 'file %a %U:%G' "$1"
    else
        echo absent
    fi
}

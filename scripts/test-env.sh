# shellcheck shell=bash
# What the scripts that build, test, package and benchmark share, sourced by them: the build's
# parallelism, the private Firebird test server with the traps that stop it again, the virtual
# display the window tests run on, the clock of timed steps and the median of measures.

# Parallel jobs of every build these scripts start: TORNAVEL_BUILD_JOBS, by default one per
# processor (a test run has the machine to itself; on a machine shared with other work, set
# it lower).
# shellcheck disable=SC2034 # read by the sourcing scripts
build_jobs=${TORNAVEL_BUILD_JOBS:-$(nproc)}

# Every build these scripts configure compiles through ccache when it is installed (the test
# packages include it), so that a later run on the same machine, even from a fresh clone in
# another folder, compiles only what changed: paths are taken relative to the checkout, and the
# folder a compile ran in is left out of what ccache compares (with debug information it is
# otherwise part of it, and no other clone would ever hit). A launcher the caller chose stays.
# A script that installs ccache calls this again once it has.
test_env_repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
compile_through_ccache() {
    if command -v ccache >/dev/null && [[ -z ${CMAKE_CXX_COMPILER_LAUNCHER:-} ]]; then
        export CMAKE_C_COMPILER_LAUNCHER=ccache CMAKE_CXX_COMPILER_LAUNCHER=ccache
        export CCACHE_BASEDIR=${CCACHE_BASEDIR:-$test_env_repo} CCACHE_NOHASHDIR=true
    fi
}
compile_through_ccache

# True when anything accepts connections on 127.0.0.1:$port (the caller's port variable, by
# default $TORNAVEL_FB_PORT or 3050).
port_in_use() {
    local where=${host:-127.0.0.1}/${port:-${TORNAVEL_FB_PORT:-3050}}
    (exec 3<>"/dev/tcp/$where") 2>/dev/null
}

# Starts the private test server (scripts/fbserver, on $TORNAVEL_FB_PORT) after stopping one
# left over, exports its environment, and stops it again when the calling script ends or is
# interrupted. A script that sets an EXIT trap of its own afterwards calls
# stop_started_test_server in it.
test_server_started=false
start_test_server() {
    scripts/fbserver stop
    trap stop_started_test_server EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    scripts/fbserver start
    test_server_started=true
    eval "$(scripts/fbserver env)"
}

# Uses the test server when one is running (a developer's, or the one scripts/test started),
# otherwise starts one as start_test_server does; exports its environment either way.
use_test_server() {
    trap 'exit 130' INT
    trap 'exit 143' TERM
    if scripts/fbserver status; then
        eval "$(scripts/fbserver env)"
    else
        start_test_server
    fi
}

# Stops the test server when start_test_server started it.
stop_started_test_server() {
    if $test_server_started; then scripts/fbserver stop; fi
}

# Runs a command and sets elapsed_ns to its wall-clock nanoseconds; returns the command's
# status. Under set -e a failing command still ends the script, unless the caller tests the
# status (time_command ... || ...).
# shellcheck disable=SC2034 # read by the sourcing scripts
elapsed_ns=0
time_command() {
    local start end status
    start=$(date +%s%N)
    "$@"
    status=$?
    end=$(date +%s%N)
    # shellcheck disable=SC2034 # read by the sourcing scripts
    elapsed_ns=$((end - start))
    return "$status"
}

# Runs a command as a step of the script and notes its wall-clock seconds in the timings list
# under the label. Under set -e a failure inside the step ends the script there, as it would
# without the timer.
timings=()
timed() {
    local label=$1 status
    shift
    time_command "$@"
    status=$?
    timings+=("$(printf '%-34s %6.1f s' "$label" "$((elapsed_ns / 1000000))e-3")")
    return "$status"
}

# Prints the timings list, one step a line.
print_timings() {
    printf '  %s\n' "${timings[@]}"
}

# Prints the wall-clock milliseconds of one run of a command, its output dropped; returns the
# command's status.
millis_of() {
    local status=0
    time_command "$@" >/dev/null 2>&1 || status=$?
    echo $((elapsed_ns / 1000000))
    return "$status"
}

# The median of the numbers on standard input, separated by blanks or line ends (for an even
# count, the mean of the two middle ones), printed with the printf format given; nothing for no
# numbers.
median_as() {
    tr -s ' \t' '\n' | sed '/^$/d' | sort -g |
        awk -v format="$1" '{ v[NR] = $1 }
            END { if (NR) printf format, (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# The same median as a whole number.
median_of() {
    median_as %.0f
}

# Runs a command on a virtual X display of its own. Widget tests run offscreen unless they ask
# for the display themselves (QT_QPA_PLATFORM=xcb, as the program tests do).
on_virtual_display() {
    QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen} \
        xvfb-run -a -s "-screen 0 1280x1024x24 -dpi 96" "$@"
}

# Points the user's configuration folder at an empty one under the given build folder, so that
# a settings file of the developer's own (~/.config/tornavel/tornavel.conf) never takes the
# place of the shipped one in a test.
isolate_user_settings() {
    export XDG_CONFIG_HOME=$1/test-config
    rm -rf "$XDG_CONFIG_HOME"
    mkdir -p "$XDG_CONFIG_HOME"
}

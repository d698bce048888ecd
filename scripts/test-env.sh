# shellcheck shell=bash
# What the scripts that run tests share, sourced by them: the private Firebird test server with
# the traps that stop it again, and the virtual display the window tests run on.

# Starts the private test server (scripts/fbserver, on $TORNAVEL_FB_PORT) after stopping one
# left over, exports its environment, and stops it again when the calling script ends or is
# interrupted.
start_test_server() {
    scripts/fbserver stop
    trap 'scripts/fbserver stop' EXIT
    trap 'exit 130' INT
    trap 'exit 143' TERM
    scripts/fbserver start
    eval "$(scripts/fbserver env)"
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

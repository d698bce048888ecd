#!/bin/sh
# tornavel-cli's help as help2man reads it, for its manual page: `cli-help.sh PROGRAM --help`
# prints the program's own --help with, for each of its subcommands, the usage as a synopsis
# line and the subcommand's options (from `PROGRAM SUBCOMMAND --help`) as a section of their
# own. The help's closing notes (exit codes, settings files) are left out: the page has its
# own sections for them. Any other call is passed on to the program.
set -eu
program=$1
shift
if [ "${1:-}" != --help ]; then
    exec "$program" "$@"
fi

# The text before the closing notes, which start at "Exit codes:".
body() { "$program" "$@" --help | sed '/^Exit codes:/,$d'; }
subcommands=$(body | awk '/^Subcommands:/ { on = 1; next } on && /^[^ ]/ { on = 0 } on && NF { print $1 }')

body | awk '{ print } /^Usage:/ { exit }'
for sub in $subcommands; do
    body "$sub" | sed -n 's/^Usage: /  or:  /p'
done
body | awk 'seen { print } /^Usage:/ { seen = 1 }' | sed -e :a -e '/^\n*$/{$d;N;ba' -e '}'
for sub in $subcommands; do
    echo
    echo "Options of $sub:"
    # The subcommand's positionals and options without its own help option.
    body "$sub" | awk '/^(Positionals|Options):/ { on = 1; next } on && /^  / && !/^  -h,--help/ { print }'
done

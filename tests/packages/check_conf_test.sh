#!/usr/bin/env bash
# The script of tornavel-check.service (packaging/debian/tornavel-check) with a stand-in for
# tornavel-cli that prints the arguments it was given: which call each check.conf makes (the
# settings, the databases in file order with their blanks, the metrics file only when
# node_exporter's folder exists, in the service's runtime folder when there is one), that the
# exit status is tornavel-cli's own, and that a check.conf it cannot use ends it with 78 and the
# line, writing only its exit code and the time into the metrics file. Then --publish: the
# metrics file of the run renamed into the collector's folder, nothing else left there, nothing
# done without a file, a runtime folder or the collector's folder, and nothing published but a
# regular file of the runtime folder (not a link, a fifo, a folder, a second name, a huge file).
# Run by deb_test.sh on the installed script, and on its own without root:
#
#   tests/packages/check_conf_test.sh [SCRIPT]     (default: the one in packaging/debian)
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
script=$(realpath "${1:-$here/../../packaging/debian/tornavel-check}")
# shellcheck source=tests/packages/check.sh
source "$here/check.sh"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# The stand-in: each argument in brackets on one line, then the exit status it is told.
cat >"$work/tornavel-cli" <<'EOF'
#!/bin/sh
for argument in "$@"; do printf '[%s]' "$argument"; done
echo
exit "${STAND_IN_EXIT:-0}"
EOF
chmod +x "$work/tornavel-cli"
export TORNAVEL_CLI=$work/tornavel-cli
mkdir "$work/node-exporter" "$work/run"
absent=$work/no-such-folder

# run CONF-TEXT [ENV...]: the script on a check.conf with that text (printf's format); sets
# output (stdout and stderr) and code.
run() {
    # shellcheck disable=SC2059  # the text is a format: its escapes make the lines
    printf "$1" >"$work/check.conf"
    shift
    set +e
    output=$(env "$@" sh "$script" "$work/check.conf" 2>&1)
    code=$?
    set -e
}

step "check.conf into one tornavel-cli call"
# name | check.conf | the call
while IFS='|' read -r name text call; do
    run "$text" TORNAVEL_METRICS_DIR="$absent"
    expect "$name" "$call" "$output"
    expect "$name: exit status" 0 "$code"
done <<'EOF'
one file|/srv/firebird/firma.fdb\n|[check][--timeout][600][--][/srv/firebird/firma.fdb]
file, folder and server in file order|/srv/a.fdb\n/srv/companies\n127.0.0.1:/var/lib/firebird/3.0/data/b.fdb\nsrv2/3051:c:\\verkon\\data\\c.fdb\n|[check][--timeout][600][--][/srv/a.fdb][/srv/companies][127.0.0.1:/var/lib/firebird/3.0/data/b.fdb][srv2/3051:c:\verkon\data\c.fdb]
blanks inside a path kept, around it dropped|  /srv/şirket verileri/firma 1.fdb \t\n|[check][--timeout][600][--][/srv/şirket verileri/firma 1.fdb]
comments, blank lines and CR LF line ends|# the companies\r\n\r\n   # indented comment\r\n/srv/a.fdb\r\n\t\r\n|[check][--timeout][600][--][/srv/a.fdb]
last line without a line end|/srv/a.fdb\n/srv/b.fdb|[check][--timeout][600][--][/srv/a.fdb][/srv/b.fdb]
the settings, wherever they stand|/srv/a.fdb\njobs=4\nkeys_used_warning=92.5\n/srv/b.fdb\n|[check][--timeout][600][--jobs][4][--keys-used-warning][92.5][--][/srv/a.fdb][/srv/b.fdb]
a later setting replaces an earlier|jobs=2\njobs=3\n/srv/a.fdb\n|[check][--timeout][600][--jobs][3][--][/srv/a.fdb]
a path that starts like an option stays a path|/-x.fdb\n|[check][--timeout][600][--][/-x.fdb]
a timeout of its own|timeout=30\n/srv/a.fdb\n|[check][--timeout][30][--][/srv/a.fdb]
no timeout|timeout=0\n/srv/a.fdb\n|[check][--][/srv/a.fdb]
EOF

step "the metrics file"
run '/srv/a.fdb\n' TORNAVEL_METRICS_DIR="$work/node-exporter"
expect "collector's folder, run by hand: written there" \
    "[check][--timeout][600][--metrics-file][$work/node-exporter/tornavel.prom][--][/srv/a.fdb]" "$output"
run '/srv/a.fdb\n' TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run"
expect "collector's folder, run by the service: into its runtime folder" \
    "[check][--timeout][600][--metrics-file][$work/run/tornavel.prom][--][/srv/a.fdb]" "$output"
run '/srv/a.fdb\n' TORNAVEL_METRICS_DIR="$absent" RUNTIME_DIRECTORY="$work/run"
expect "no collector's folder: no metrics file" "[check][--timeout][600][--][/srv/a.fdb]" "$output"

step "tornavel-cli's exit status"
for status in 1 2 3 4 64 130; do
    run '/srv/a.fdb\n' TORNAVEL_METRICS_DIR="$absent" STAND_IN_EXIT="$status"
    expect "tornavel-cli's $status is the script's" "$status" "$code"
done

step "a check.conf that cannot be used"
# name | check.conf | the message
while IFS='|' read -r name text message; do
    run "$text" TORNAVEL_METRICS_DIR="$absent"
    expect "$name" "tornavel-check: $work/check.conf: $message" "$output"
    expect "$name: exit status" 78 "$code"
done <<'EOF'
only comments|# /srv/a.fdb\n\n|lists no database (one a line: a file, a folder or host:path)
a relative path|/srv/a.fdb\nfirma.fdb\n|line 2: neither an absolute path nor host:path nor a setting: firma.fdb
jobs 0|jobs=0\n/srv/a.fdb\n|line 1: jobs must be a whole number from 1 up: jobs=0
jobs not a number|jobs=two\n/srv/a.fdb\n|line 1: jobs must be a whole number from 1 up: jobs=two
jobs empty|jobs=\n/srv/a.fdb\n|line 1: jobs must be a whole number from 1 up: jobs=
warning not a number|keys_used_warning=85%%\n/srv/a.fdb\n|line 1: keys_used_warning must be a percentage: keys_used_warning=85%
timeout not a number|timeout=10s\n/srv/a.fdb\n|line 1: timeout must be a whole number of seconds (0: none): timeout=10s
timeout empty|timeout=\n/srv/a.fdb\n|line 1: timeout must be a whole number of seconds (0: none): timeout=
EOF
set +e
output=$(sh "$script" "$absent/check.conf" 2>&1)
code=$?
set -e
expect "a missing check.conf" "tornavel-check: $absent/check.conf: cannot be read" "$output"
expect "a missing check.conf: exit status" 78 "$code"

step "the metrics of a run that tornavel-cli never began"
# A run the script ends itself replaces the last run's figures with its exit code and the time,
# where the metrics go: the runtime folder of the service, else the collector's folder.
# name | how the script is run | exit status | the metrics file
while IFS='|' read -r name how status file; do
    printf 'tornavel_generators{command="check",database="/srv/a.fdb",status="ok"} 110\n' >"$file"
    printf 'jobs=0\n/srv/a.fdb\n' >"$work/check.conf"
    before=$(date +%s)
    set +e
    # shellcheck disable=SC2086  # the words of how the script is run
    env TORNAVEL_METRICS_DIR="$work/node-exporter" $how >/dev/null 2>&1
    code=$?
    set -e
    after=$(date +%s)
    expect "$name: exit status" "$status" "$code"
    expect "$name: only the exit code and the time" \
        "tornavel_check_timestamp_seconds tornavel_check_exit_code $status" \
        "$(grep -v '^#' "$file" | awk '{ printf "%s%s", sep, $1; sep = " " } END { print " " $2 }')"
    stamp=$(awk '$1 == "tornavel_check_timestamp_seconds" { print int($2) }' "$file")
    expect "$name: the time of the run" yes \
        "$([[ $stamp -ge $before && $stamp -le $after ]] && echo yes || echo "no: $stamp")"
    if command -v promtool >/dev/null; then
        expect "$name: promtool check metrics" "" "$(promtool check metrics <"$file" 2>&1 || echo failed)"
    fi
    rm "$file"
done <<EOF
a wrong check.conf, run by the service|RUNTIME_DIRECTORY=$work/run sh $script $work/check.conf|78|$work/run/tornavel.prom
a missing check.conf, run by hand|sh $script $absent/check.conf|78|$work/node-exporter/tornavel.prom
a wrong command line|RUNTIME_DIRECTORY=$work/run sh $script -x|64|$work/run/tornavel.prom
EOF
expect "nothing left beside the metrics" "" "$(ls -A "$work/run")$(ls -A "$work/node-exporter")"
# And the service publishes it, as after any run.
printf 'jobs=0\n/srv/a.fdb\n' >"$work/check.conf"
env TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run" \
    sh "$script" "$work/check.conf" >/dev/null 2>&1 || true
env TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run" sh "$script" --publish
expect "a wrong check.conf: published" "tornavel_check_exit_code 78" \
    "$(grep '^tornavel_check_exit_code' "$work/node-exporter/tornavel.prom")"
rm "$work/run/tornavel.prom" "$work/node-exporter/tornavel.prom"

step "--publish"
publish() {
    set +e
    output=$(env "$@" sh "$script" --publish 2>&1)
    code=$?
    set -e
}
printf 'tornavel_check_exit_code{database="/srv/a.fdb"} 1\n' >"$work/run/tornavel.prom"
publish TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run"
expect "published" "0 " "$code $output"
expect "the collector's folder holds the file alone" "tornavel.prom" "$(ls -A "$work/node-exporter")"
expect "the file as written" "$(cat "$work/run/tornavel.prom")" "$(cat "$work/node-exporter/tornavel.prom")"
expect "readable by the collector" 644 "$(stat -c %a "$work/node-exporter/tornavel.prom")"
# A second run replaces it.
printf 'tornavel_check_exit_code{database="/srv/a.fdb"} 0\n' >"$work/run/tornavel.prom"
publish TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run"
expect "replaced by the next run's" "$(cat "$work/run/tornavel.prom")" "$(cat "$work/node-exporter/tornavel.prom")"
rm "$work/node-exporter/tornavel.prom"
publish TORNAVEL_METRICS_DIR="$work/node-exporter"
expect "no runtime folder: nothing published" "0 " "$code $(ls -A "$work/node-exporter")"
publish TORNAVEL_METRICS_DIR="$absent" RUNTIME_DIRECTORY="$work/run"
expect "no collector's folder: nothing made" "0 absent" "$code $([[ -e $absent ]] && echo present || echo absent)"
rm "$work/run/tornavel.prom"
publish TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run"
expect "a check that wrote no metrics: nothing published" "0 " "$code $(ls -A "$work/node-exporter")"

step "--publish: what the service's user may have put in its runtime folder"
# Whatever runs as the service's user can put anything under the metrics file's name; root
# publishes none of it but a regular file of its own, and the file published before stays.
# A file only root may read, which a link must not bring out.
printf 'root:secret:0:0\n' >"$work/secret"
chmod 600 "$work/secret"
writer=
# name | how the file is put there | why it is refused
while IFS='|' read -r name how why; do
    printf 'tornavel_check_exit_code 0\n' >"$work/node-exporter/tornavel.prom"
    rm -rf "$work/run/tornavel.prom"
    eval "$how"
    set +e
    output=$(timeout 10 env TORNAVEL_METRICS_DIR="$work/node-exporter" \
        RUNTIME_DIRECTORY="$work/run" sh "$script" --publish 2>&1)
    code=$?
    set -e
    expect "$name: refused" "1 tornavel-check: not published: $work/run/tornavel.prom: $why" \
        "$code $output"
    expect "$name: the published file kept, nothing beside it" \
        "tornavel.prom tornavel_check_exit_code 0" \
        "$(ls -A "$work/node-exporter") $(cat "$work/node-exporter/tornavel.prom")"
done <<'EOF'
a link to a file only root reads|ln -s "$work/secret" "$work/run/tornavel.prom"|Too many levels of symbolic links
a link to nothing|ln -s "$work/no-such-file" "$work/run/tornavel.prom"|Too many levels of symbolic links
a fifo with no writer|mkfifo "$work/run/tornavel.prom"|not a regular file
a fifo a writer holds open|mkfifo "$work/run/tornavel.prom"; sleep 30 <>"$work/run/tornavel.prom" & writer=$!|not a regular file
a folder|mkdir "$work/run/tornavel.prom"|not a regular file
a second name of a file|ln "$work/secret" "$work/run/tornavel.prom"|the file has other names (hard links)
a file above 16 MiB|truncate -s 16777217 "$work/run/tornavel.prom"|larger than 16777216 bytes
EOF
kill "$writer" 2>/dev/null || true
rm -rf "$work/run/tornavel.prom"
# A file of exactly the limit, written without the collector's read rights: published whole,
# readable.
truncate -s 16777216 "$work/run/tornavel.prom"
chmod 600 "$work/run/tornavel.prom"
publish TORNAVEL_METRICS_DIR="$work/node-exporter" RUNTIME_DIRECTORY="$work/run"
expect "a file of 16 MiB: published whole, mode 644" "0 16777216 644" \
    "$code $(stat -c '%s %a' "$work/node-exporter/tornavel.prom")"
rm "$work/run/tornavel.prom"

finish check_conf_test

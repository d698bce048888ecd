#!/usr/bin/env bash
# Checks the Debian package with lintian, installs it with apt, checks what it put where and
# with which modes, checks a company database with the installed tornavel-cli and the settings
# from /etc (as root, as a member of the group firebird, and as a user outside it who is
# refused), checks the nightly check (its units verified and left disabled, its script, and the
# service's command run once as its user on a company database listed in check.conf, with its
# metrics), starts the installed window on a virtual display, then purges the package and
# checks that nothing of it is left, an enabled timer's links included, and that no other
# package stayed behind. Then the same
# package in the Debian 13 root of scripts/debian13 (skipped, saying why, where there is none):
# lintian, install, a check and a fix with the installed tornavel-cli, purge.
#
#   tests/packages/deb_test.sh dist/tornavel_1.0.0.0_amd64.deb SAMPLE_DATABASE_MAKER
#
# SAMPLE_DATABASE_MAKER is the build's tornavel-sample-database, which makes the company
# database. Needs root (apt). It runs on machines that are used for other work too, so it
# leaves the package set as it found it: it refuses to run when tornavel is installed already,
# purges the package on any failure, and removes every package the install pulled in.
set -euo pipefail

usage="usage: $0 PACKAGE.deb SAMPLE_DATABASE_MAKER"
deb=$(realpath "${1:?$usage}")
sample_database=$(realpath "${2:?$usage}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/packages/check.sh
source "$here/check.sh"

settings=/etc/tornavel/tornavel.conf
doc=/usr/share/doc/tornavel
man1=/usr/share/man/man1
overrides=/usr/share/lintian/overrides/tornavel
check_conf=/etc/tornavel/check.conf
units=/usr/lib/systemd/system
check_script=/usr/libexec/tornavel/tornavel-check
version=$(dpkg-deb -f "$deb" Version)
# Everything the package installs, links included; after the purge none of it may exist.
installed_paths=(
    /usr/bin/Tornavel /usr/bin/tornavel-cli
    /etc/tornavel
    /usr/share/applications/tornavel.desktop /usr/share/pixmaps/tornavel.xpm
    "$doc" "$man1/tornavel.1.gz" "$man1/Tornavel.1.gz" "$man1/tornavel-cli.1.gz" "$overrides"
    "$units/tornavel-check.service" "$units/tornavel-check.timer" /usr/libexec/tornavel
    # What enabling the timer and deb-systemd-helper leave: the link, the mask of a removal,
    # the records of both.
    /etc/systemd/system/timers.target.wants/tornavel-check.timer
    /etc/systemd/system/tornavel-check.timer
    /var/lib/systemd/deb-systemd-helper-enabled/tornavel-check.timer.dsh-also
    /var/lib/systemd/deb-systemd-helper-enabled/timers.target.wants/tornavel-check.timer
    /var/lib/systemd/deb-systemd-helper-masked/tornavel-check.timer
)

if ((EUID != 0)); then
    echo "deb_test: installing a package needs root" >&2
    exit 1
fi
if dpkg-query -W -f='${Status}' tornavel 2>/dev/null | grep -q installed; then
    echo "deb_test: tornavel is installed on this machine already; the test would replace" \
        "and purge it. Remove it first (apt-get remove --purge tornavel)." >&2
    exit 1
fi

step "lintian $(basename "$deb")"
# Every error and warning fails the test, unless the package overrides it; every override
# says why in a comment above it.
if lintian --fail-on error,warning --display-info "$deb"; then
    expect "lintian: no error or warning" ok ok
else
    expect "lintian: no error or warning" ok failed
fi
unexplained=$(dpkg-deb --fsys-tarfile "$deb" | tar -xO ".$overrides" |
    awk '/^#/ { reason = 1; next } /^[[:space:]]*$/ { reason = 0; next } !reason { print }')
expect "lintian overrides: each with its reason" "" "$unexplained"
expect "nothing under /opt, /usr/local or /usr/etc" "" \
    "$(dpkg-deb -c "$deb" | awk '{ print $6 }' | grep -E '^\./(opt|usr/local|usr/etc)/' || true)"
expect "description lines within 80 columns" "" \
    "$(dpkg-deb -f "$deb" Description | awk 'length > 80')"

package_set() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | grep '^ii' | sort; }
before=$(mktemp)
work=$(mktemp -d)
trap 'rm -rf "$before" "$work"' EXIT
package_set >"$before"

apt_quiet() { DEBIAN_FRONTEND=noninteractive apt-get -q -y -o Dpkg::Use-Pty=0 "$@" </dev/null; }

# Purges tornavel and whatever its install added, so that the package set is what it was.
restore_packages() {
    local status added
    status=$(dpkg-query -W -f='${Status}' tornavel 2>/dev/null || true)
    if [[ -n $status && $status != *not-installed ]]; then
        apt_quiet remove --purge tornavel >/dev/null
    fi
    added=$(comm -13 "$before" <(package_set) | awk '{print $2}')
    if [[ -n $added ]]; then
        echo "Removing what the install added: $added"
        # shellcheck disable=SC2086  # one package name per word
        apt_quiet remove --purge $added >/dev/null
    fi
}
trap 'restore_packages; rm -rf "$before" "$work"' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Recommends (the Firebird server, a font) are left out: on a test machine the server would
# start and take the port of the test server.
step "apt-get install $(basename "$deb")"
apt_quiet install --no-install-recommends "$deb" 2>&1 | grep -Ev '^(Reading|Building|Selecting|Preparing|Unpacking|\(Reading)' || true
expect "package installed" "install ok installed" "$(dpkg-query -W -f='${Status}' tornavel)"
expect "version" "$version" "$(dpkg-query -W -f='${Version}' tornavel)"

step "files and modes"
# path, then the expected "type mode owner:group" (and the target of a link).
while read -r path expected; do
    expect "$path" "$expected" "$(describe "$path")"
done <<EOF
/usr/bin/Tornavel file 755 root:root
/usr/bin/tornavel-cli file 755 root:root
/usr/share/applications/tornavel.desktop file 644 root:root
/usr/share/pixmaps/tornavel.xpm file 644 root:root
$doc/copyright file 644 root:root
$doc/changelog.gz file 644 root:root
$man1/tornavel.1.gz file 644 root:root
$man1/Tornavel.1.gz link -> tornavel.1.gz
$man1/tornavel-cli.1.gz file 644 root:root
$overrides file 644 root:root
$units/tornavel-check.service file 644 root:root
$units/tornavel-check.timer file 644 root:root
$check_script file 755 root:root
$check_conf file 644 root:root
EOF
if getent group firebird >/dev/null; then
    expect "$settings" "file 640 root:firebird" "$(describe "$settings")"
else
    expect "$settings" "file 644 root:root" "$(describe "$settings")"
fi
expect "settings file and check.conf are configuration files" "$check_conf $settings" \
    "$(dpkg-query -W -f='${Conffiles}' tornavel | awk '{print $1}' | sort | xargs)"
expect "settings content" "$(grep -v '^#' "$here/../../app/tornavel.conf")" "$(grep -v '^#' "$settings")"
expect "copyright: machine-readable" \
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" \
    "$(head -1 "$doc/copyright")"
expect "copyright: Tornavel's own" "Copyright: 2026 the Tornavel developers" \
    "$(grep -m1 '^Copyright: 2026' "$doc/copyright")"
expect "changelog: this version" "tornavel ($version) unstable; urgency=medium" \
    "$(zcat "$doc/changelog.gz" | head -1)"
depends=$(dpkg-query -W -f='${Depends}' tornavel)
for library in libfbclient2 libqt6widgets6 libc6; do
    expect "Depends names $library" "yes" "$([[ $depends == *"$library"* ]] && echo yes || echo "no: $depends")"
done
expect "desktop entry command" "Exec=Tornavel" "$(grep '^Exec=' /usr/share/applications/tornavel.desktop)"
expect "desktop entry starts the program on PATH" "/usr/bin/Tornavel" "$(command -v Tornavel)"
expect "desktop entry valid" "" "$(desktop-file-validate /usr/share/applications/tornavel.desktop 2>&1)"
expect "desktop entry in Turkish" "Name[tr] GenericName[tr] Comment[tr]" \
    "$(grep -o '^[A-Za-z]*\[tr\]' /usr/share/applications/tornavel.desktop | xargs)"
for page in tornavel Tornavel tornavel-cli; do
    expect "man $page: shown without warnings" "" \
        "$(LC_ALL=C.UTF-8 MANWIDTH=80 man --warnings -l "$man1/$page.1.gz" 2>&1 >/dev/null)"
done
cli_page=$(zcat "$man1/tornavel-cli.1.gz")
for word in check fix '\-\-json' '\-\-dry\-run' '\-\-only\-behind' 'EXIT STATUS' FILES EXAMPLES \
    'systemctl enable \-\-now tornavel\-check.timer' '/etc/tornavel/check.conf'; do
    expect "man tornavel-cli: $word" yes "$(grep -qF -- "$word" <<<"$cli_page" && echo yes || echo no)"
done

step "tornavel-cli"
expect "tornavel-cli --version" "tornavel-cli $version" "$(tornavel-cli --version)"
# A company database with generators behind and ahead of their tables, readable and writable by
# the group firebird; the embedded engine's lock folder a private one, like the system's.
lock=$work/lock
mkdir "$lock" "$work/data"
company=$work/data/firma.fdb
FIREBIRD_LOCK=$lock "$sample_database" "$company" >/dev/null
if getent group firebird >/dev/null; then
    chgrp firebird "$work" "$work/data" "$company" "$lock"
    chmod 0750 "$work"
    chmod 0770 "$work/data" "$lock"
    chmod 0660 "$company"
fi
# "attached_as failed generators exit_code" of the summary of the JSON report at the start of
# the output (a message on stderr may follow it).
summary() {
    python3 -c 'import json, sys
s = json.JSONDecoder().raw_decode(sys.stdin.read())[0]["summary"]
print(s["attached_as"], s["failed"], s["generators"], s["exit_code"])'
}
# USER GROUP: the installed tornavel-cli's JSON check of the company database, with no
# settings of the user's own; sets report and code.
check_as() {
    set +e
    report=$(setpriv --reuid="$1" --regid="$2" --clear-groups \
        env -i PATH=/usr/bin:/bin HOME=/nonexistent FIREBIRD_LOCK="$lock" \
        tornavel-cli --json check "$company" 2>&1)
    code=$?
    set -e
}
# The sample database's generators are wrong on purpose: a check finds some behind (exit code
# 1) through the embedded engine, having read the installed settings in /etc.
check_as root root
expect "root: check with the settings from /etc" "$company 0 110 1" "$(summary <<<"$report")"
expect "root: exit code" 1 "$code"
if getent group firebird >/dev/null; then
    check_as nobody firebird
    expect "member of firebird: check with the settings from /etc" "$company 0 110 1" \
        "$(summary <<<"$report")"
    expect "member of firebird: exit code" 1 "$code"
    check_as nobody nogroup
    expect "outsider: refused by the settings file's mode" \
        "Cannot read the settings file $settings: Permission denied (readable by user root and group firebird)" \
        "$(grep -o 'Cannot read the settings file[^"]*' <<<"$report" | head -1)"
    expect "outsider: exit code" 2 "$code"
fi

step "the nightly check: tornavel-check.service and its timer"
# Verified as systemd loads them (their commands, the manual page they name).
verified=$(systemd-analyze verify "$units/tornavel-check.service" "$units/tornavel-check.timer" 2>&1 ||
    echo "exit status $?")
expect "systemd-analyze verify" "" "$verified"
# Shipped disabled: the timer is enabled by the administrator, the service only started by it.
expect "timer not enabled by the install" disabled "$(systemctl is-enabled tornavel-check.timer 2>&1 || true)"
expect "service started by the timer only" static "$(systemctl is-enabled tornavel-check.service 2>&1 || true)"
if "$here/check_conf_test.sh" "$check_script"; then
    expect "the service's script on check.conf" ok ok
else
    expect "the service's script on check.conf" ok failed
fi

# The service run once. systemctl start needs systemd as PID 1, which a test machine or
# container may not have: the unit's own ExecStart command is run as the service's user would
# run it instead (a user of no name from the range of DynamicUser=, in the group firebird, with
# its runtime folder), then its ExecStopPost command as root. What this leaves untested is the
# sandbox itself (the read-only view of the file systems and the private /tmp: here the
# engine's lock folder is the test's own) and with it the retry through a server: the company
# database is opened by the embedded engine, as a member of the group firebird opens it.
exec_line() { sed -n "s/^$1=//p" "$units/tornavel-check.service"; }
check_command=$(exec_line ExecStart)
publish_command=$(exec_line ExecStopPost)
expect "ExecStart reads check.conf" "$check_script $check_conf" "$check_command"
expect "ExecStopPost publishes as root" "+$check_script --publish" "$publish_command"
printf '# the test company\n%s\njobs=1\n' "$company" >"$check_conf"
service_user=61184
run_folder=$work/run
# The collector's folder as Debian's prometheus-node-exporter makes it: root's, mode 755.
collector=$work/node-exporter
mkdir -m 0755 "$run_folder" "$collector"
chown "$service_user:$service_user" "$run_folder"
service_groups=$service_user
if getent group firebird >/dev/null; then
    service_groups=$(getent group firebird | cut -d: -f3)
fi
set +e
# shellcheck disable=SC2086  # the unit's command line, split as systemd splits it (no quotes)
report=$(setpriv --reuid="$service_user" --regid="$service_user" --groups="$service_groups" \
    env -i PATH=/usr/bin:/bin HOME=/ FIREBIRD_LOCK="$lock" RUNTIME_DIRECTORY="$run_folder" \
    TORNAVEL_METRICS_DIR="$collector" $check_command 2>&1)
code=$?
set -e
printf '%s\n' "$report" | sed 's/^/     | /' | tail -3
expect "service: the company database checked" "check: 110 of 110 generators: 0 ok" \
    "$(grep -o '^check: 110 of 110 generators: [0-9]* ok' <<<"$report")"
# The sample database has generators behind: the unit fails, as it must.
expect "service: tornavel-cli's exit status, generators behind" 1 "$code"
expect "service: metrics in its runtime folder" file \
    "$([[ -f $run_folder/tornavel.prom ]] && echo file || echo absent)"
# shellcheck disable=SC2086  # as above
env -i PATH=/usr/bin:/bin RUNTIME_DIRECTORY="$run_folder" TORNAVEL_METRICS_DIR="$collector" \
    ${publish_command#+}
expect "published: the collector's folder holds the metrics file alone" tornavel.prom \
    "$(ls -A "$collector")"
expect "published: readable by the collector" "file 644 root:root" "$(describe "$collector/tornavel.prom")"
expect "metrics name the database" yes \
    "$(grep -q "^tornavel_.*database=\"$company\"" "$collector/tornavel.prom" && echo yes || echo no)"
if command -v promtool >/dev/null; then
    expect "metrics: promtool check metrics" "" \
        "$(promtool check metrics <"$collector/tornavel.prom" 2>&1 || echo failed)"
else
    echo "promtool not installed: the metrics file's format is checked by tornavel-cli's tests"
fi
# Enabled by hand, as the administrator would; the purge below must remove its link.
systemctl enable tornavel-check.timer 2>/dev/null || true
expect "timer enabled by hand" enabled "$(systemctl is-enabled tornavel-check.timer 2>&1 || true)"

step "the installed window"
# On a virtual display of its own: the window appears with its title, and Enter (the focus
# starts on "Çıkış") ends the program with code 0.
if xvfb-run -a -s "-screen 0 1280x1024x24" \
    "$here/window_check.sh" Tornavel env QT_QPA_PLATFORM=xcb /usr/bin/Tornavel; then
    expect "installed window" ok ok
else
    expect "installed window" ok failed
fi

step "apt-get remove --purge tornavel"
apt_quiet remove --purge tornavel 2>&1 | grep -Ev '^(Reading|Building|\(Reading)' || true
expect "package gone" "" "$(dpkg-query -W -f='${Status}' tornavel 2>/dev/null | grep -v not-installed || true)"
for path in "${installed_paths[@]}"; do
    expect "$path removed" "absent" "$(describe "$path")"
done
expect "package set as before" "" "$(comm -3 "$before" <(package_set))"

# The same package on Debian 13, in the root of scripts/debian13: lintian of that release,
# an install with that release's apt (Qt from libqt6core6t64, Firebird 4's client and engine),
# a check, a fix and a check again of a company database made there with Debian 13's isql-fb
# through the embedded engine, then a purge that leaves the root's package set as it was.
debian13=$here/../../scripts/debian13
step "Debian 13: apt-get install $(basename "$deb")"
if ! "$debian13" usable; then
    echo "skipped: no Debian 13 root here (the reason is above)"
else
    "$debian13" install lintian firebird4.0-server firebird4.0-utils python3
    root=$("$debian13" path)
    in13() { "$debian13" run "$@"; }
    inside=/tmp/tornavel-deb-test
    rm -rf "${root:?}$inside"
    mkdir -p "$root$inside/lock"
    cp "$deb" "$sample_database" "$root$inside/"
    deb13=$inside/$(basename "$deb")

    if in13 lintian --fail-on error,warning --display-info "$deb13"; then
        expect "Debian 13: lintian: no error or warning" ok ok
    else
        expect "Debian 13: lintian: no error or warning" ok failed
    fi

    # shellcheck disable=SC2016  # dpkg-query's own fields
    package_set13() { in13 dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | grep '^ii' | sort; }
    before13=$(package_set13)
    # On any failure from here, the root's package set goes back to what it was too.
    restore13() {
        local added
        added=$(comm -13 <(echo "$before13") <(package_set13) | awk '{print $2}')
        if [[ -n $added ]]; then
            # shellcheck disable=SC2086  # one package name per word
            in13 apt-get -q -y -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 remove --purge $added >/dev/null
        fi
        rm -rf "${root:?}$inside"
    }
    trap 'restore13; restore_packages; rm -rf "$before" "$work"' EXIT
    in13 apt-get -q -y -o Dpkg::Use-Pty=0 -o DPkg::Lock::Timeout=600 install --no-install-recommends "$deb13" 2>&1 |
        grep -Ev '^(Reading|Building|Selecting|Preparing|Unpacking|\(Reading)' || true
    # shellcheck disable=SC2016  # dpkg-query's own field
    expect "Debian 13: package installed" "install ok installed" \
        "$(in13 dpkg-query -W -f='${Status}' tornavel 2>/dev/null || true)"
    expect "Debian 13: tornavel-cli --version" "tornavel-cli $version" \
        "$(in13 /usr/bin/tornavel-cli --version 2>&1 || true)"
    expect "Debian 13: the installed programs find every library" "" \
        "$(in13 ldd /usr/bin/tornavel-cli /usr/bin/Tornavel | grep 'not found' || true)"

    company13=$inside/firma.fdb
    in13 env FIREBIRD_LOCK="$inside/lock" "$inside/$(basename "$sample_database")" "$company13" >/dev/null
    # COMMAND: the installed tornavel-cli's JSON report on the company database; sets report
    # and code.
    cli13() {
        set +e
        report=$(in13 env FIREBIRD_LOCK="$inside/lock" HOME=/nonexistent \
            /usr/bin/tornavel-cli --json "$1" "$company13" 2>&1)
        code=$?
        set -e
    }
    cli13 check
    expect "Debian 13: check finds generators behind" "$company13 0 110 1" "$(summary <<<"$report")"
    expect "Debian 13: check exit code" 1 "$code"
    cli13 fix
    expect "Debian 13: fix exit code" 0 "$code"
    cli13 check
    expect "Debian 13: check after the fix" "$company13 0 110 0" "$(summary <<<"$report")"
    expect "Debian 13: check after the fix, exit code" 0 "$code"

    restore13
    expect "Debian 13: package set as before" "" "$(comm -3 <(echo "$before13") <(package_set13))"
fi

finish deb_test

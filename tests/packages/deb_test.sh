#!/usr/bin/env bash
# Installs the Debian package with apt, checks what it put where and with which modes, starts
# the installed window on a virtual display and the installed tornavel-cli, then purges the
# package and checks that nothing of it is left and that no other package stayed behind.
#
#   tests/packages/deb_test.sh dist/tornavel_1.0.0.0_amd64.deb
#
# Needs root (apt). It runs on machines that are used for other work too, so it leaves the
# package set as it found it: it refuses to run when tornavel is installed already, purges the
# package on any failure, and removes every package the install pulled in.
set -euo pipefail

deb=$(realpath "${1:?usage: $0 PACKAGE.deb}")
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
# shellcheck source=tests/packages/check.sh
source "$here/check.sh"

prefix=/opt/tornavel
settings=$prefix/etc/tornavel/tornavel.conf
version=$(dpkg-deb -f "$deb" Version)
# Everything the package installs, links included; after the purge none of it may exist.
installed_paths=(
    "$prefix"
    /usr/bin/Tornavel /usr/bin/tornavel-cli
    /usr/share/applications/tornavel.desktop /usr/share/pixmaps/tornavel.xpm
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

package_set() { dpkg-query -W -f='${db:Status-Abbrev} ${binary:Package}\n' | grep '^ii' | sort; }
before=$(mktemp)
trap 'rm -f "$before"' EXIT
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
trap 'restore_packages; rm -f "$before"' EXIT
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
$prefix/bin/Tornavel file 755 root:root
$prefix/bin/tornavel-cli file 755 root:root
/usr/bin/Tornavel link -> $prefix/bin/Tornavel
/usr/bin/tornavel-cli link -> $prefix/bin/tornavel-cli
/usr/share/applications/tornavel.desktop file 644 root:root
/usr/share/pixmaps/tornavel.xpm file 644 root:root
EOF
if getent group firebird >/dev/null; then
    expect "$settings" "file 640 root:firebird" "$(describe "$settings")"
else
    expect "$settings" "file 644 root:root" "$(describe "$settings")"
fi
expect "settings file is a configuration file" "$settings" \
    "$(dpkg-query -W -f='${Conffiles}' tornavel | awk '{print $1}')"
expect "settings content" "$(grep -v '^#' "$here/../../app/tornavel.conf")" "$(grep -v '^#' "$settings")"
depends=$(dpkg-query -W -f='${Depends}' tornavel)
for library in libfbclient2 libqt6widgets6 libc6; do
    expect "Depends names $library" "yes" "$([[ $depends == *"$library"* ]] && echo yes || echo "no: $depends")"
done
expect "desktop entry command" "Exec=Tornavel" "$(grep '^Exec=' /usr/share/applications/tornavel.desktop)"
expect "desktop entry starts the program on PATH" "/usr/bin/Tornavel" "$(command -v Tornavel)"
if command -v desktop-file-validate >/dev/null; then
    expect "desktop entry valid" "" "$(desktop-file-validate /usr/share/applications/tornavel.desktop)"
fi

step "tornavel-cli"
expect "tornavel-cli --version" "tornavel-cli $version" "$(tornavel-cli --version)"
# Started through its link by a user outside the group firebird, with no settings of its own:
# it must look for the installed file beside its real folder and be refused by the file's mode.
if getent group firebird >/dev/null; then
    set +e
    refused=$(runuser -u nobody -- env -i PATH=/usr/bin:/bin HOME=/nonexistent \
        tornavel-cli check /nonexistent/firma.fdb 2>&1)
    code=$?
    set -e
    expect "outsider: exit code" 2 "$code"
    expect "outsider: message" \
        "Cannot read the settings file $settings: Permission denied (readable by user root and group firebird)" \
        "$(grep -o 'Cannot read the settings file.*' <<<"$refused" | head -1)"
fi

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

finish deb_test

#!/usr/bin/env bash
# Runs lab IT's installation and upkeep steps as the documentation writes them: every ```sh block
# of the installation guide, taken from the guide itself, in order, as root on a bare Debian 12.
#
#   scripts/install-check.sh                   only take the blocks out and check their syntax
#                                              (bash -n): fast, no root (the test suite runs it)
#   scripts/install-check.sh --bare-debian [--packages DIR] [--work DIR] [--doc FILE] [--keep]
#
#   --bare-debian  bootstrap a bare Debian 12 (debootstrap --variant=minbase, from
#                  http://deb.debian.org/debian) and run the blocks in it, each command as written
#   --packages DIR the built packages (default build/packages, from scripts/build-package.sh)
#   --work DIR     the check's own folder (default build/install-check): the bootstrap's tarball
#                  (kept between runs), the Debian tree (made afresh each run), the log
#   --doc FILE     the guide (default docs/install.md)
#   --keep         leave the Debian tree in place after the run
#
# The bare run needs root, debootstrap and unshare, and the network to deb.debian.org; it takes
# several minutes, so CI does not run it. It works in new mount, PID, UTS and IPC namespaces:
# the tree gets its own /proc (no process of this machine in sight), /dev and /tmp, and every
# mount goes with the namespaces; nothing is written outside the work folder.
#
# A person at the keyboard answers apt-get's question with Y and types the passwords; here apt
# is told to assume Y (APT::Get::Assume-Yes in the tree) and every block reads the password on
# standard input. debconf asks nothing (noninteractive), and no service is started inside the
# tree (policy-rc.d), as usual in a chroot. Stand-ins take the place of the laboratory's LIMS (a
# training server at lims.lab.example, user bench) and of the counter (the simulated counter
# on /dev/ttyS0, root:dialout 0660, as a udev rule makes it). Commands that need a running
# system or a person are checked for what they would act on (the stand-ins below).
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$(pwd)
bare=0
packages=build/packages
work=build/install-check
doc=docs/install.md
keep=0
inside=0
while [ $# -gt 0 ]; do
    case $1 in
        --bare-debian) bare=1; shift ;;
        --packages) packages=${2:?--packages needs a folder}; shift 2 ;;
        --work) work=${2:?--work needs a folder}; shift 2 ;;
        --doc) doc=${2:?--doc needs a file}; shift 2 ;;
        --keep) keep=1; shift ;;
        --inside) inside=1; shift ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "install-check: unknown option $1" >&2; exit 2 ;;
    esac
done
mkdir -p "$work"
work=$(realpath "$work")
blocks=$work/blocks

# The ```sh blocks of the guide, one file each, their indentation (a block inside a list item)
# taken off.
extract_blocks() {
    rm -rf "$blocks"
    mkdir -p "$blocks"
    awk -v out="$blocks" '
        !inblock && /^ *```sh *$/ { inblock = 1; n++; match($0, /^ */); indent = RLENGTH
                                   file = sprintf("%s/%02d.sh", out, n); printf "" > file; next }
        inblock && /^ *``` *$/ { inblock = 0; close(file); next }
        inblock { print substr($0, indent + 1) >> file }
        END { if (inblock) { print "unclosed block " n > "/dev/stderr"; exit 1 } }
    ' "$doc"
}

if [ "$inside" = 0 ]; then
    [ -f "$doc" ] || { echo "install-check: no guide $doc" >&2; exit 2; }
    extract_blocks
    count=$(find "$blocks" -name '*.sh' | wc -l)
    [ "$count" -ge 10 ] || { echo "install-check: only $count blocks in $doc" >&2; exit 1; }
    for block in "$blocks"/*.sh; do
        bash -n "$block" || { echo "install-check: $doc, block $(basename "$block" .sh) is no valid shell" >&2; exit 1; }
    done
    echo "install-check: $count blocks in $doc, each valid shell"
    [ "$bare" = 1 ] || exit 0

    [ "$(id -u)" -eq 0 ] || { echo "install-check: --bare-debian needs root" >&2; exit 2; }
    command -v debootstrap > /dev/null || { echo "install-check: apt-get install debootstrap" >&2; exit 2; }
    packages=$(realpath "$packages")
    ls "$packages"/orvane_*.deb "$packages"/orvane-tools_*.deb > /dev/null
    tarball=$work/bookworm-minbase.tgz
    if [ ! -f "$tarball" ]; then
        echo "== debootstrap --variant=minbase --make-tarball (once; kept in $work)"
        rm -rf "$work/make"
        debootstrap --variant=minbase --make-tarball="$tarball" bookworm "$work/make" \
            http://deb.debian.org/debian > "$work/make-tarball.log"
        rm -rf "$work/make"
    fi
    rm -rf "$work/root"
    echo "== debootstrap --variant=minbase bookworm $work/root"
    debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$work/root" \
        http://deb.debian.org/debian > "$work/bootstrap.log"
    status=0
    unshare --mount --pid --uts --ipc --fork --propagation private -- \
        "$0" --inside --packages "$packages" --work "$work" --doc "$doc" || status=$?
    [ "$keep" = 1 ] || rm -rf "$work/root"
    exit "$status"
fi

# ---- inside the namespaces -------------------------------------------------------------------
root=$work/root
hostname bench-check
mount -t proc proc "$root/proc"
mount -t tmpfs -o mode=0755 dev "$root/dev"
for device in null zero full random urandom tty; do
    touch "$root/dev/$device"
    mount --bind "/dev/$device" "$root/dev/$device"
done
mkdir -p "$root/dev/pts" "$root/dev/shm"
mount -t devpts -o newinstance,ptmxmode=0666,mode=0620,gid=5 devpts "$root/dev/pts"
ln -s pts/ptmx "$root/dev/ptmx"
mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
mount -t tmpfs -o mode=1777 tmp "$root/tmp"
cp /etc/resolv.conf "$root/etc/resolv.conf"
echo "deb http://deb.debian.org/debian bookworm main" > "$root/etc/apt/sources.list"
printf '// install-check: the person at the keyboard answers Y\nAPT::Get::Assume-Yes "true";\n' \
    > "$root/etc/apt/apt.conf.d/90install-check"
printf '#!/bin/sh\n# install-check: no service starts inside the tree\nexit 101\n' \
    > "$root/usr/sbin/policy-rc.d"
chmod 0755 "$root/usr/sbin/policy-rc.d"
mkdir -p "$root/root/packages" "$root/check"
cp "$packages"/orvane_*.deb "$packages"/orvane-tools_*.deb "$root/root/packages/"
# What the person types whenever a command reads from the keyboard: the password, with a blank
# and a ";" to show that the password file takes it as it stands (FreeTDS reads no "}" in one).
typed="check $(od -An -N4 -tx1 /dev/urandom | tr -d ' \n');pw"
printf '%s\n' "$typed" > "$root/check/keyboard"
cp "$blocks"/*.sh "$root/check/"

in_root() {
    chroot "$root" /usr/bin/env -i PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin \
        HOME=/root LANG=C.UTF-8 TERM=dumb DEBIAN_FRONTEND=noninteractive "$@"
}
step() { echo; echo "== $*"; }
fail() { echo "install-check: $*" >&2; exit 1; }

echo "bare Debian 12: $(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l) packages;" \
    "editor: $(in_root sh -c 'command -v editor || echo none');" \
    "Qt: $(in_root dpkg-query -W -f='${binary:Package} ' 'libqt6core6*' 2> /dev/null || echo none)"

# Commands that need a running system or a person, replaced by a check of what they act on.
cat > "$root/check/stand-ins.sh" << 'STANDINS'
editor() {
    local found
    found=$(type -P editor) || { echo "editor: not installed" >&2; return 1; }
    [ -f "$1" ] || { echo "editor: no file $1" >&2; return 1; }
    echo "(editor $*: $(readlink -f "$found") is there; not started, it waits for a person)"
}
systemctl() {
    case "$*" in
        "restart lightdm" | "stop lightdm")
            [ -f /lib/systemd/system/lightdm.service ] || { echo "no lightdm.service" >&2; return 1; }
            lightdm --show-config > /tmp/lightdm-config 2>&1 || { cat /tmp/lightdm-config; return 1; }
            grep -q 'autologin-user=kiosk' /tmp/lightdm-config &&
                grep -q 'autologin-session=orvane-kiosk' /tmp/lightdm-config ||
                { cat /tmp/lightdm-config; echo "LightDM logs no one into orvane-kiosk" >&2; return 1; }
            [ -f /usr/share/xsessions/orvane-kiosk.desktop ] || { echo "no kiosk session" >&2; return 1; }
            echo "(systemctl $*: lightdm.service is there; LightDM logs kiosk into orvane-kiosk)"
            ;;
        "enable --now orvane-lims-server")
            local unit=/usr/lib/systemd/system/orvane-lims-server.service user folder command
            [ -f "$unit" ] || { echo "no $unit" >&2; return 1; }
            user=$(sed -n 's/^User=//p' "$unit")
            folder=$(sed -n 's/^WorkingDirectory=//p' "$unit")
            command=$(sed -n 's/^ExecStart=//p' "$unit")
            cd "$folder"
            # shellcheck disable=SC2086
            setsid runuser -u "$user" -- $command > /tmp/lims-service.out 2> /tmp/lims-service.err &
            for _ in $(seq 100); do
                grep -q '^listening on' /tmp/lims-service.out && break
                sleep 0.1
            done
            grep '^listening on' /tmp/lims-service.out ||
                { cat /tmp/lims-service.err; echo "the service does not listen" >&2; return 1; }
            echo "(systemctl $*: ExecStart runs as $user in $folder)"
            ;;
        "disable --now orvane-lims-server")
            local pid
            for pid in $(pgrep_exact orvane-lims-server orvane-lims); do kill "$pid"; done
            for _ in $(seq 50); do
                [ -z "$(pgrep_exact orvane-lims-server orvane-lims)" ] && break
                sleep 0.1
            done
            echo "(systemctl $*: the service's server stopped)"
            ;;
        *) echo "install-check: no stand-in for systemctl $*" >&2; return 1 ;;
    esac
}
# The processes of a program (of one user, when given), read from /proc: a bare system has no
# pgrep. The kernel keeps the first 15 characters of a program's name.
pgrep_exact() {
    local p
    for p in /proc/[0-9]*; do
        [ "$(cat "$p/comm" 2> /dev/null)" = "${1:0:15}" ] || continue
        [ -z "${2:-}" ] || [ "$(stat -c %U "$p" 2> /dev/null)" = "$2" ] || continue
        echo "${p#/proc/}"
    done
    true
}
STANDINS

cat > "$root/check/run-block.sh" << 'RUNNER'
cd /root/packages || exit 1
. /check/stand-ins.sh
set -eo pipefail
. "/check/$1.sh"
RUNNER

run_block() {
    local block=$1 name
    name=$(basename "$block" .sh)
    step "block $name of $doc:"
    sed 's/^/    /' "$block"
    echo "  --"
    # Each block in a fresh shell, stopping at its first failing command, from the folder that
    # holds the packages, reading what the person would type.
    if ! in_root bash /check/run-block.sh "$name" < "$root/check/keyboard" 2>&1 | sed 's/^/  | /'; then
        fail "block $name failed"
    fi
}

# The laboratory's LIMS and the counter, for the first check: a training server on
# lims.lab.example (127.0.0.2 in the tree's /etc/hosts) with the login bench and the password
# typed into the password file, and the simulated counter on /dev/ttyS0.
start_stand_ins() {
    step "stand-ins: the laboratory's LIMS on lims.lab.example:1433, the counter on /dev/ttyS0"
    echo "127.0.0.2 lims.lab.example" >> "$root/etc/hosts"
    mkdir -p "$root/check/lims"
    printf 'lims.embedded_database = /check/lims/lab.sqlite\n' > "$root/check/lims/seed.conf"
    in_root orvane-admin --config /check/lims/seed.conf lims seed > /dev/null
    {
        printf 'database = /check/lims/lab.sqlite\nlisten = 127.0.0.2\nport = 1433\nuser = bench\n'
        in_root orvane-lims-server --hash-password < "$root/check/keyboard"
    } > "$root/check/lims/server.conf"
    in_root setsid orvane-lims-server --config /check/lims/server.conf \
        > "$root/check/lims/out" 2> "$root/check/lims/err" &
    in_root setsid orvane-counter-sim --link /dev/ttyS0 > "$root/check/counter.out" 2>&1 &
    for _ in $(seq 100); do
        grep -q '^listening on' "$root/check/lims/out" 2> /dev/null && [ -e "$root/dev/ttyS0" ] && break
        sleep 0.1
    done
    grep '^listening on' "$root/check/lims/out" || fail "the stand-in LIMS does not listen"
    # What the laboratory's udev rule does for a serial port.
    in_root sh -c 'chgrp dialout "$(readlink -f /dev/ttyS0)" && chmod 0660 "$(readlink -f /dev/ttyS0)"'
    echo "counter: /dev/ttyS0 -> $(in_root readlink -f /dev/ttyS0) ($(in_root stat -L -c '%U:%G %a' /dev/ttyS0))"
}

# The kiosk session as LightDM starts it (the session's command, as the bench's user, on a
# display of its own): the bench comes up, is killed as by a crash, and is started again.
check_kiosk_session() {
    step "the kiosk session (orvane-kiosk) as kiosk under Xvfb: a crash of the bench, a restart"
    in_root apt-get install -y --no-install-recommends xvfb xauth > /dev/null
    in_root runuser -u kiosk -- env HOME=/home/kiosk setsid xvfb-run -a \
        -s "-screen 0 1280x1024x24" orvane-kiosk > "$root/tmp/kiosk.out" 2>&1 &
    local first="" again=""
    for _ in $(seq 150); do
        first=$(in_root bash -c '. /check/stand-ins.sh; pgrep_exact orvane' | head -n 1)
        [ -n "$first" ] && break
        sleep 0.1
    done
    [ -n "$first" ] || { cat "$root/tmp/kiosk.out"; fail "the kiosk session started no bench"; }
    sleep 5
    in_root bash -c '. /check/stand-ins.sh; [ -n "$(pgrep_exact orvane)" ]' ||
        { cat "$root/tmp/kiosk.out"; fail "the bench did not stay up"; }
    echo "the bench runs (process $first, user $(in_root stat -c %U "/proc/$first"))"
    in_root kill -SEGV "$first"
    for _ in $(seq 150); do
        again=$(in_root bash -c '. /check/stand-ins.sh; pgrep_exact orvane' | head -n 1)
        [ -n "$again" ] && [ "$again" != "$first" ] && break
        sleep 0.1
    done
    [ -n "$again" ] && [ "$again" != "$first" ] || { cat "$root/tmp/kiosk.out"; fail "the bench was not started again"; }
    grep 'starting it again' "$root/tmp/kiosk.out" || true
    echo "started again after the crash (process $again)"
    for pid in $(in_root bash -c '. /check/stand-ins.sh; pgrep_exact orvane-kiosk; pgrep_exact orvane; pgrep_exact Xvfb'); do
        in_root kill "$pid" 2> /dev/null || true
    done
    sleep 1
}

# The upgrade's packages: the installed ones one version up, with a changed orvane.conf, so that
# dpkg meets a conffile both lab IT and the package changed.
make_upgrade() {
    local version new unpacked deb
    version=$(in_root dpkg-query -W -f='${Version}' orvane)
    new=$version.1
    step "the upgrade's packages: $version -> $new, the package's orvane.conf changed"
    mkdir -p "$root/root/orvane-upgrade"
    for deb in "$packages"/orvane_*.deb "$packages"/orvane-tools_*.deb; do
        unpacked=$(mktemp -d -p "$work")
        dpkg-deb -R "$deb" "$unpacked"
        sed -i "s/^Version: .*/Version: $new/; s/orvane (= $version)/orvane (= $new)/" "$unpacked/DEBIAN/control"
        if [ -f "$unpacked/etc/orvane/orvane.conf" ]; then
            echo "# $new: a comment of the new version" >> "$unpacked/etc/orvane/orvane.conf"
            (cd "$unpacked" && find . -path ./DEBIAN -prune -o -type f -printf '%P\0' | sort -z |
                xargs -0 md5sum > DEBIAN/md5sums)
        fi
        dpkg-deb --root-owner-group -b "$unpacked" "$root/root/orvane-upgrade/" > /dev/null
        rm -rf "$unpacked"
    done
    ls "$root/root/orvane-upgrade"
}

check_upgraded() {
    step "after the upgrade"
    in_root dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Abbrev}\n' orvane orvane-tools |
        tee "$root/tmp/upgraded"
    [ "$(grep -c "\.1 ii" "$root/tmp/upgraded")" = 2 ] || fail "the upgrade left the packages as above"
    grep -q '^lims.password_file' "$root/etc/orvane/orvane.conf" || fail "the upgrade lost the edited orvane.conf"
    [ -f "$root/etc/orvane/orvane.conf.dpkg-dist" ] || fail "the package's new orvane.conf is not beside it"
    echo "both upgraded; the edited orvane.conf kept, the package's beside it as orvane.conf.dpkg-dist"
}

check_removed() {
    step "after the removal"
    local left=""
    for path in /etc/orvane /etc/lightdm/lightdm.conf.d/50-orvane.conf /var/lib/orvane \
        /var/lib/orvane-lims /home/kiosk /usr/bin/orvane; do
        [ -e "$root$path" ] && left="$left $path"
    done
    in_root getent passwd kiosk > /dev/null && left="$left user:kiosk"
    in_root getent passwd orvane-lims > /dev/null && left="$left user:orvane-lims"
    in_root getent group orvane > /dev/null && left="$left group:orvane"
    grep -q '^\[LIMS\]' "$root/etc/odbc.ini" 2> /dev/null && left="$left DSN:LIMS"
    in_root dpkg-statoverride --list /var/lib/orvane > /dev/null && left="$left statoverride"
    [ -z "$left" ] || fail "left behind:$left"
    echo "nothing of the bench is left"
}

stand_ins=0
for block in "$blocks"/*.sh; do
    if [ "$stand_ins" = 0 ] && grep -q 'orvane-admin check' "$block"; then
        start_stand_ins
        stand_ins=1
    fi
    if grep -q 'force-confold' "$block"; then
        check_kiosk_session
        make_upgrade
    fi
    run_block "$block"
    grep -q 'force-confold' "$block" && check_upgraded
    grep -q 'apt-get purge' "$block" && check_removed
done
[ "$stand_ins" = 1 ] || fail "no block runs orvane-admin check"

step "result"
echo "install-check: every block of $doc ran as written on a bare Debian 12 ($((SECONDS / 60)) min $((SECONDS % 60)) s)"

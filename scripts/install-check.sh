#!/usr/bin/env bash
# Tries the README's installation on a bare Debian 12: bootstraps one in a chroot (minbase, from
# the archive this machine's apt is configured with), installs the built packages with apt-get
# as the README says, creates the bench's user, seeds the demo laboratory, and runs as that user
# "orvane --version", "orvane-admin check" (against the simulated counter) and the bench's login
# window under Xvfb, with a screenshot.
#
#   scripts/install-check.sh [--packages DIR] [--root DIR] [--screenshot FILE] [--keep]
#
#   --packages DIR    the built packages (default build/packages, from scripts/build-package.sh)
#   --root DIR        the chroot (default /work/chroot/install-check; removed first, and after
#                     the run unless --keep)
#   --screenshot FILE where the login window's picture goes (default /work/chroot/install-check.png)
#
# Needs root, debootstrap and the network to the archive; takes a few minutes. The packages the
# bootstrap itself needs are kept in /work/chroot/cache between runs.
set -euo pipefail
cd "$(dirname "$0")/.."
packages=build/packages
root=/work/chroot/install-check
screenshot=/work/chroot/install-check.png
keep=0
while [ $# -gt 0 ]; do
    case $1 in
        --packages) packages=$2; shift 2 ;;
        --root) root=$2; shift 2 ;;
        --screenshot) screenshot=$2; shift 2 ;;
        --keep) keep=1; shift ;;
        -h | --help) sed -n '2,/^set -euo/p' "$0" | sed '$d; s/^# \{0,1\}//'; exit 0 ;;
        *) echo "install-check: unknown option $1" >&2; exit 2 ;;
    esac
done
[ "$(id -u)" -eq 0 ] || { echo "install-check: run it as root" >&2; exit 2; }
command -v debootstrap > /dev/null || { echo "install-check: apt-get install debootstrap" >&2; exit 2; }
packages=$(realpath "$packages")
bench_deb=$(ls "$packages"/orvane_*.deb)
tools_deb=$(ls "$packages"/orvane-tools_*.deb)

# The archive apt uses here (deb822 or one-line sources).
mirror=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/*.sources 2> /dev/null |
    grep -v security | head -n 1)
if [ -z "$mirror" ]; then
    mirror=$(awk '$1 == "deb" && $2 !~ /security/ {print $2; exit}' /etc/apt/sources.list 2> /dev/null)
fi
mirror=${mirror:-http://deb.debian.org/debian}

cache=/work/chroot/cache
mkdir -p "$cache"
umount_all() {
    for mount in dev/pts dev proc sys; do
        mountpoint -q "$root/$mount" && umount -l "$root/$mount" || true
    done
}
cleanup() {
    if [ -f "$root/tmp/counter-sim.pid" ]; then kill "$(cat "$root/tmp/counter-sim.pid")" 2> /dev/null || true; fi
    umount_all
    [ "$keep" = 1 ] || rm -rf "$root"
}
trap cleanup EXIT
umount_all
rm -rf "$root"

step() { echo; echo "== $*"; }
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root \
    DEBIAN_FRONTEND=noninteractive LANG=C.UTF-8 "$@"; }

step "debootstrap --variant=minbase bookworm from $mirror"
tarball=$cache/bookworm-minbase.tgz
if [ ! -f "$tarball" ]; then
    debootstrap --variant=minbase --make-tarball="$tarball" bookworm "$cache/make" "$mirror" \
        > "$cache/make-tarball.log"
fi
debootstrap --variant=minbase --unpack-tarball="$tarball" bookworm "$root" "$mirror" \
    > "$cache/bootstrap.log"
echo "deb $mirror bookworm main" > "$root/etc/apt/sources.list"
mount -t proc proc "$root/proc"
mount -t sysfs sys "$root/sys"
mount --bind /dev "$root/dev"
mount --bind /dev/pts "$root/dev/pts"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2> /dev/null || true
mkdir -p "$root/root/packages"
cp "$bench_deb" "$tools_deb" "$root/root/packages/"
echo "bare: $(in_root dpkg-query -W -f='${binary:Package}\n' | wc -l) packages, no Qt, no ODBC:" \
    "$(in_root dpkg-query -W -f='${binary:Package} ' 'libqt6*' 'libodbc*' 2> /dev/null || echo none)"

step "apt-get update; apt-get install ./$(basename "$bench_deb") ./$(basename "$tools_deb") (as the README)"
in_root apt-get update > /dev/null
in_root sh -c "cd /root/packages && apt-get install -y ./$(basename "$bench_deb") ./$(basename "$tools_deb")" |
    grep -E '^(Setting up orvane|[0-9]+ upgraded)'
in_root dpkg-query -W -f='${binary:Package} ${Version} ${db:Status-Status}\n' orvane orvane-tools
echo "/var/lib/orvane: $(in_root stat -c '%U:%G %a' /var/lib/orvane)," \
    "override: $(in_root dpkg-statoverride --list /var/lib/orvane)"

step "adduser --disabled-password --gecos \"\" kiosk; adduser kiosk orvane; adduser kiosk dialout"
in_root adduser --disabled-password --gecos "" kiosk > /dev/null
in_root adduser kiosk orvane > /dev/null
in_root adduser kiosk dialout > /dev/null
in_root id kiosk

as_kiosk() { in_root runuser -u kiosk -- env HOME=/home/kiosk "$@"; }

step "runuser -u kiosk -- orvane --version"
as_kiosk orvane --version

step "runuser -u kiosk -- orvane-admin lims seed"
as_kiosk orvane-admin lims seed | head -n 1
in_root ls -l /var/lib/orvane | sed 1d

step "the simulated counter on COMM_PORT (/etc/orvane/settings.txt edited as lab IT would)"
as_kiosk sh -c 'orvane-counter-sim --link /tmp/counter > /tmp/counter-sim.out 2>&1 &
    echo $! > /tmp/counter-sim.pid'
for _ in $(seq 50); do [ -e "$root/tmp/counter" ] && break; sleep 0.1; done
sed -i 's|^COMM_PORT;[^;]*;|COMM_PORT;/tmp/counter;|' "$root/etc/orvane/settings.txt"

step "runuser -u kiosk -- orvane-admin check"
status=0
as_kiosk sh -c 'cd /home/kiosk && orvane-admin check' || status=$?
echo "(exit status $status)"

step "the bench's login window under Xvfb, as kiosk (xvfb, x11-apps and netpbm for the picture)"
in_root apt-get install -y --no-install-recommends xvfb xauth x11-apps netpbm > /dev/null
as_kiosk sh -c 'cd /home/kiosk && xvfb-run -a -s "-screen 0 1280x1024x24" sh -c "
    orvane > /tmp/bench.out 2>&1 & bench=\$!
    sleep 8
    xwd -root -silent | xwdtopnm 2> /dev/null | pnmtopng > /tmp/login.png
    kill -0 \$bench && echo \"the bench is running (process \$bench)\"
    kill \$bench; wait \$bench 2> /dev/null; true"'
cp "$root/tmp/login.png" "$screenshot"
echo "screenshot: $screenshot ($(stat -c %s "$screenshot") bytes)"
sed 's/^/bench: /' "$root/tmp/bench.out" | head -n 20

step "result"
if [ "$status" -ne 0 ]; then
    echo "install-check: orvane-admin check failed" >&2
    exit 1
fi
echo "install-check: the README's installation works on a bare Debian 12"

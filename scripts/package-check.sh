#!/usr/bin/env bash
# Builds the Debian packages from ./build and checks them the way lab IT would use them.
#
#   scripts/package-check.sh            unpack into a scratch root (the machine is not touched)
#   scripts/package-check.sh --install  install them on this machine with apt-get (CI: a throw-
#                                       away machine, as root) and check the installed programs
#
# Either way: lintian finds no error and no warning; a second build of the same commit in a
# fresh build folder, compiled again (never from the compiler cache), gives byte-identical packages; the
# packages hold every file in its place, /etc/orvane's files are conffiles, the bench's package
# carries no server and no test driver; "orvane --version" answers, and "orvane-admin check"
# passes against a demo configuration (the embedded LIMS seeded with "orvane-admin lims seed",
# the simulated counter, the installed pictures and example settings).
set -euo pipefail
cd "$(dirname "$0")/.."
root_dir=$(pwd)
install=0
for arg in "$@"; do
    case "$arg" in
        --install) install=1 ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done

[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"
rm -rf build/packages
scripts/build-package.sh build build/packages
deb=$(ls "$root_dir"/build/packages/orvane_*.deb)
tools_deb=$(ls "$root_dir"/build/packages/orvane-tools_*.deb)
echo "== packages: $deb $tools_deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
dpkg-deb --field "$tools_deb" Package Depends

fail() { echo "package-check: $*" >&2; exit 1; }

echo "== lintian"
lintian --fail-on error,warning --tag-display-limit 0 "$deb" "$tools_deb" ||
    fail "lintian found errors or warnings"

echo "== reproducibility: a second build of this commit in a fresh build folder"
started=$(date +%s)
repro=$root_dir/build-repro
rm -rf "$repro"
(
    # Compiled again, never taken from the compiler cache (a cached object would hide a
    # difference), yet through it as the first build was: a cache with base_dir set hands the
    # compiler relative paths, which the compiler records, where it would see absolute ones.
    export CCACHE_RECACHE=1
    cmake -S . -B "$repro" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORVANE_BUILD_TESTS=OFF \
        -DORVANE_BUILD_BENCH=OFF > /dev/null
    cmake --build "$repro" --parallel "$(nproc)" > /dev/null
)
scripts/build-package.sh "$repro" "$repro/packages" > /dev/null
for package in "$deb" "$tools_deb"; do
    again=$repro/packages/$(basename "$package")
    if ! cmp -s "$package" "$again"; then
        command -v diffoscope > /dev/null && diffoscope "$package" "$again" | head -n 60
        fail "$(basename "$package") differs between two builds of one commit"
    fi
done
echo "identical ($(sha256sum "$deb" "$tools_deb" | cut -c1-16 | tr '\n' ' ')); the second build took $(($(date +%s) - started)) s"
rm -rf "$repro"

# Every file the bench and lab IT rely on, in its place.
expected=(
    usr/bin/orvane usr/bin/orvane-admin usr/bin/orvane-kiosk
    usr/share/man/man1/orvane.1.gz usr/share/man/man1/orvane-admin.1.gz
    usr/share/man/man1/orvane-kiosk.1.gz
    etc/orvane/orvane.conf etc/orvane/settings.txt
    usr/share/doc/orvane/examples/orvane.conf usr/share/doc/orvane/examples/settings.txt
    usr/share/doc/orvane/README.md usr/share/doc/orvane/install.md
    usr/share/doc/orvane/technician.md usr/share/doc/orvane/copyright
    usr/share/doc/orvane/changelog.gz
    usr/share/applications/orvane.desktop usr/share/xsessions/orvane-kiosk.desktop
    usr/lib/systemd/user/orvane.service usr/share/orvane/autostart/orvane-kiosk.desktop
    etc/logrotate.d/orvane
    usr/share/orvane/pictures/bttn_bath_idle.gif usr/share/orvane/pictures/bttn_save_on.jpg
    usr/share/orvane/pictures/bttn_RUSH_off.gif usr/share/orvane/pictures/cs_w_done.jpg
    var/lib/orvane/
)
contents=$(dpkg-deb --contents "$deb" | awk '{print $6}' | sed 's|^\./||')
for path in "${expected[@]}"; do
    grep -qx "$path" <<< "$contents" || fail "the package lacks $path"
done
[ "$(grep -c '^usr/share/orvane/pictures/.*\.\(gif\|jpg\)$' <<< "$contents")" -eq 21 ] ||
    fail "the package does not hold the 21 button pictures"
for path in usr/bin/orvane-counter-sim usr/bin/orvane-lims-server; do
    grep -qx "$path" <<< "$contents" && fail "the bench's package holds $path"
done
tools_contents=$(dpkg-deb --contents "$tools_deb" | awk '{print $6}' | sed 's|^\./||')
for path in usr/bin/orvane-counter-sim usr/bin/orvane-lims-server \
    usr/share/man/man1/orvane-counter-sim.1.gz usr/share/man/man1/orvane-lims-server.1.gz \
    usr/lib/systemd/system/orvane-lims-server.service; do
    grep -qx "$path" <<< "$tools_contents" || fail "orvane-tools lacks $path"
done
conffiles=$(dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles)
for path in /etc/orvane/orvane.conf /etc/orvane/settings.txt /etc/logrotate.d/orvane; do
    grep -qx "$path" <<< "$conffiles" || fail "$path is not a conffile"
done
depends=$(dpkg-deb --field "$deb" Depends)
for dep in libqt6widgets6 libqt6serialport6 libodbc2 qt6-qpa-plugins; do
    grep -q "$dep" <<< "$depends" || fail "the package does not depend on $dep"
done
# The SQLite ODBC driver serves the tests, not a bench.
grep -q libsqliteodbc <<< "$depends" && fail "the package depends on the SQLite ODBC driver"
# Every program is built with the distribution's hardening: immediate binding, full RELRO and
# the stack protector; the C library calls of the server on a socket and of the simulated
# counter are the fortified ones (the bench and orvane-admin leave such calls to Qt).
check_hardening() {
    local program=$1 fortified=$2 symbols
    symbols=$(readelf -W --dyn-syms "$program")
    readelf -W -d "$program" | grep -q 'BIND_NOW\|FLAGS.*NOW' || fail "$program: not linked with -z now"
    readelf -W -l "$program" | grep -q GNU_RELRO || fail "$program: no RELRO"
    grep -q __stack_chk_fail <<< "$symbols" || fail "$program: no stack protector"
    if [ "$fortified" = 1 ]; then
        grep -q '__[a-z]*_chk@' <<< "$symbols" || fail "$program: not fortified"
    fi
}
# The default installation file carries no credential.
if dpkg-deb --fsys-tarfile "$deb" | tar -xO ./etc/orvane/orvane.conf | grep -Eiq '^[^#]*(PWD|PASSWORD)='; then
    fail "/etc/orvane/orvane.conf holds a password"
fi

if [ "$install" = 1 ]; then
    export DEBIAN_FRONTEND=noninteractive
    SUDO=""
    if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
    $SUDO apt-get install -y --no-install-recommends "$deb" "$tools_deb"
    prefix=""
    dpkg-query -W -f='${Status}\n' orvane | grep -q "install ok installed" || fail "not installed"
    getent group orvane > /dev/null || fail "postinst made no group orvane"
    [ "$(stat -c %G:%a /var/lib/orvane)" = "orvane:2775" ] || fail "/var/lib/orvane is not orvane:2775"
    dpkg-statoverride --list /var/lib/orvane | grep -qx 'root orvane 2775 /var/lib/orvane' ||
        fail "postinst set no dpkg-statoverride for /var/lib/orvane"
else
    # A scratch root with its own dpkg database: the files are unpacked as dpkg would, the
    # conffiles recorded; nothing on this machine changes.
    prefix=$(mktemp -d)
    trap 'rm -rf "$prefix"' EXIT
    mkdir -p "$prefix/var/lib/dpkg/info" "$prefix/var/lib/dpkg/updates"
    touch "$prefix/var/lib/dpkg/status"
    dpkg --root="$prefix" --force-depends --force-not-root --unpack "$deb" "$tools_deb" > /dev/null
    dpkg-query --admindir="$prefix/var/lib/dpkg" -W -f='${Conffiles}\n' orvane |
        grep -q /etc/orvane/orvane.conf || fail "dpkg recorded no conffile"
fi
bin="$prefix/usr/bin"
check_hardening "$bin/orvane" 0
check_hardening "$bin/orvane-admin" 0
check_hardening "$bin/orvane-counter-sim" 1
check_hardening "$bin/orvane-lims-server" 1
if command -v desktop-file-validate > /dev/null; then
    desktop-file-validate "$prefix/usr/share/applications/orvane.desktop"
    desktop-file-validate "$prefix/usr/share/xsessions/orvane-kiosk.desktop"
fi

echo "== orvane --version"
version=$("$bin/orvane" --version)
echo "$version"
[ "$version" = "orvane $(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)" ] ||
    fail "orvane --version gave '$version'"

# The demo configuration: its own working folder, the installed pictures and example settings.
demo=$(mktemp -d)
sim_pid=""
cleanup_demo() {
    [ -n "$sim_pid" ] && kill "$sim_pid" 2> /dev/null || true
    rm -rf "$demo"
}
trap 'cleanup_demo; [ -n "$prefix" ] && rm -rf "$prefix"' EXIT
"$bin/orvane-counter-sim" --link "$demo/counter" > "$demo/sim.out" 2> "$demo/sim.err" &
sim_pid=$!
for _ in $(seq 50); do [ -e "$demo/counter" ] && break; sleep 0.1; done
sed "s|^COMM_PORT;[^;]*;|COMM_PORT;$demo/counter;|" \
    "$prefix/usr/share/doc/orvane/examples/settings.txt" > "$demo/settings.txt"
cat > "$demo/orvane.conf" << CONF
lims.embedded_database = $demo/orvane-lims.sqlite
paths.working_folder = $demo
paths.picture_folder = $prefix/usr/share/orvane/pictures
paths.log_folder = $demo
CONF
echo "== orvane-admin lims seed, then orvane-admin check on the demo configuration"
"$bin/orvane-admin" --config "$demo/orvane.conf" lims seed > /dev/null
(cd "$demo" && "$bin/orvane-admin" --config "$demo/orvane.conf" check) ||
    fail "orvane-admin check failed on the demo configuration"

if [ "$install" = 1 ]; then
    # With no --config, no ORVANE_CONFIG and no ./orvane.conf the installed default is read.
    echo "== orvane-admin check with the installed /etc/orvane/orvane.conf"
    (cd "$demo" && mkdir -p empty && cd empty && env -u ORVANE_CONFIG "$bin/orvane-admin" check --json) \
        > "$demo/default.json" || true
    grep -q '"detail": "/etc/orvane/orvane.conf read (system file)"' "$demo/default.json" ||
        fail "the installed default configuration was not found"
    grep -A3 '"item": "pictures"' "$demo/default.json" | grep -q '"status": "OK"' ||
        fail "the installed default configuration does not find the pictures"
fi
echo "package-check: $deb and $tools_deb are complete, clean, reproducible and their paths right"

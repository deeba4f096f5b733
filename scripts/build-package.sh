#!/usr/bin/env bash
# Builds the Debian packages from a build folder that has built the programs:
#
#   scripts/build-package.sh [BUILD_DIR [OUT_DIR]]     (defaults: build, BUILD_DIR/packages)
#
#   orvane        the bench, orvane-admin and the kiosk session: what a bench needs
#   orvane-tools  the simulated counter and the training LIMS server (a network server, so not
#                 on a bench that does not use it)
#
# The packages are reproducible: every date in them is SOURCE_DATE_EPOCH (the last commit's,
# unless set), files are owned by root and sorted, and the compressed files carry no name or
# time. Two builds of one commit give byte-identical packages (package-check.sh --reproduce).
set -euo pipefail
root_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(realpath "${1:-build}")
out_dir=${2:-$build_dir/packages}
mkdir -p "$out_dir"
out_dir=$(realpath "$out_dir")

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git -C "$root_dir" log -1 --format=%ct 2> /dev/null ||
        stat -c %Y "$root_dir/CMakeLists.txt")
fi
export SOURCE_DATE_EPOCH
export TZ=UTC LC_ALL=C.UTF-8
umask 022

version=$(sed -n 's/^project(orvane VERSION \([0-9.]*\).*/\1/p' "$root_dir/CMakeLists.txt")
arch=$(dpkg --print-architecture)
maintainer="Orvane maintainers <maintainers@orvane.example.org>"
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT

# The manual page of a program, from its own --help (help2man), dated SOURCE_DATE_EPOCH.
man_from_help() {
    local program=$1 dir=$2 summary=$3 dest=$4 includes=(--include="$root_dir/packaging/man/common.h2m")
    [ -n "${5:-}" ] && includes+=(--include="$5")
    PATH="$dir:$PATH" QT_QPA_PLATFORM=offscreen help2man --no-info --no-discard-stderr \
        --version-string="$version" --name="$summary" --section=1 "${includes[@]}" "$program" \
        > "$dest"
}

# orvane-admin's page also holds the usage of every command and subcommand, as each prints it.
admin_commands() {
    local admin=$build_dir/tools/admin/orvane-admin words
    echo "[COMMANDS]"
    for words in check checks code lims "lims exec" "lims seed" "lims journal" "lims backup" \
        "lims restore"; do
        # shellcheck disable=SC2086
        echo ".SS \"orvane-admin $words\""
        echo ".nf"
        $admin $words --help | sed 's/\\/\\e/g; s/^\([.'"'"']\)/\\\&\1/'
        echo ".fi"
    done
}

# The package's files: the programs and data of its CMake component, the documents Debian
# asks for, the manual pages.
stage_package() {
    local package=$1 dest=$stage/$1
    DESTDIR="$dest" cmake --install "$build_dir" --component "$package" --prefix /usr --strip \
        > /dev/null
    local doc=$dest/usr/share/doc/$package man=$dest/usr/share/man/man1
    mkdir -p "$doc" "$man"
    install -m 0644 "$root_dir/packaging/copyright" "$doc/copyright"
    gzip -9n < "$root_dir/packaging/changelog" > "$doc/changelog.gz"
    case $package in
        orvane)
            man_from_help orvane "$build_dir/src" "particle-count bench of a used-oil laboratory" \
                "$man/orvane.1"
            admin_commands > "$stage/admin.h2m"
            man_from_help orvane-admin "$build_dir/tools/admin" \
                "check, LIMS backup and report tools for an Orvane bench" "$man/orvane-admin.1" \
                "$stage/admin.h2m"
            install -m 0644 "$root_dir/packaging/man/orvane-kiosk.1" "$man/orvane-kiosk.1"
            ;;
        orvane-tools)
            man_from_help orvane-counter-sim "$build_dir/tools/counter-sim" \
                "simulated particle counter on a pseudo-terminal" "$man/orvane-counter-sim.1"
            man_from_help orvane-lims-server "$build_dir/tools/lims-server" \
                "training LIMS server for Orvane benches" "$man/orvane-lims-server.1"
            ;;
    esac
    gzip -9n "$man"/*.1
    # What the installation may have taken from the umask or the clock, made the same each time.
    find "$dest" -type d -exec chmod 0755 {} +
    find "$dest" -type f -exec chmod 0644 {} +
    find "$dest/usr/bin" -type f -exec chmod 0755 {} +
}

# Depends of the package's programs on shared libraries, as dpkg-shlibdeps finds them.
shlib_depends() {
    local dest=$1 work
    work=$(mktemp -d -p "$stage")
    mkdir -p "$work/debian"
    touch "$work/debian/control"
    local binaries=()
    while IFS= read -r -d '' file; do
        if file -b "$file" | grep -q '^ELF'; then binaries+=("$file"); fi
    done < <(find "$dest/usr/bin" -type f -print0 | sort -z)
    (cd "$work" && dpkg-shlibdeps -O "${binaries[@]}" 2> /dev/null) |
        sed -n 's/^shlibs:Depends=//p'
}

write_control() {
    local package=$1 depends=$2 recommends=$3 summary=$4 description=$5 dest=$stage/$1
    mkdir -p "$dest/DEBIAN"
    local size
    size=$(du -sk --apparent-size --exclude=DEBIAN "$dest" | cut -f1)
    {
        echo "Package: $package"
        echo "Version: $version"
        echo "Architecture: $arch"
        echo "Maintainer: $maintainer"
        echo "Installed-Size: $size"
        echo "Depends: $depends"
        [ -n "$recommends" ] && echo "Recommends: $recommends"
        echo "Section: science"
        echo "Priority: optional"
        echo "Description: $summary"
        # The extended description: folded at 72 columns, one space in front of each line.
        fold -s -w 72 <<< "$description" | sed 's/ *$//; s/^/ /'
    } > "$dest/DEBIAN/control"
    (cd "$dest" && find . -path ./DEBIAN -prune -o -type f -print0 | sort -z |
        xargs -0 md5sum | sed 's| \./| |') > "$dest/DEBIAN/md5sums"
    chmod 0644 "$dest/DEBIAN/control" "$dest/DEBIAN/md5sums"
}

build_deb() {
    local package=$1 dest=$stage/$1
    find "$dest" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
    rm -f "$out_dir/${package}_${version}_${arch}.deb"
    dpkg-deb --root-owner-group -Zxz --build "$dest" "$out_dir/${package}_${version}_${arch}.deb" \
        > /dev/null
    echo "$out_dir/${package}_${version}_${arch}.deb"
}

stage_package orvane
mkdir -p "$stage/orvane/DEBIAN"
install -m 0644 "$root_dir/packaging/conffiles" "$stage/orvane/DEBIAN/conffiles"
install -m 0755 "$root_dir/packaging/postinst" "$root_dir/packaging/postrm" "$stage/orvane/DEBIAN/"
# The bench's own needs besides its libraries: the Qt platform plugins that show its windows,
# the fonts they fall back to, the ODBC driver manager's configuration, xset for the kiosk
# session's screen blanking, adduser for postinst.
write_control orvane \
    "$(shlib_depends "$stage/orvane"), adduser, odbcinst, qt6-qpa-plugins, fonts-liberation, fonts-dejavu-core, x11-xserver-utils" \
    "unixodbc, tdsodbc, logrotate" \
    "particle-count bench of a used-oil analysis laboratory" \
    "Runs the particle-count bench of an oil analysis laboratory on a touch screen: racks of samples from the laboratory's LIMS (over ODBC, or an embedded SQLite LIMS), the ultrasonic bath, counts on a particle counter attached by a serial line, coded to ISO 4406, judged against limits and saved to the LIMS, with CSV logs of the counts. The package holds the bench, orvane-admin (installation check, LIMS statements, backup and restore of the embedded LIMS, report coding) and a kiosk session that restarts the bench after a crash."
stage_package orvane-tools
mkdir -p "$stage/orvane-tools/DEBIAN"
install -m 0755 "$root_dir/packaging/orvane-tools.postinst" "$stage/orvane-tools/DEBIAN/postinst"
install -m 0755 "$root_dir/packaging/orvane-tools.postrm" "$stage/orvane-tools/DEBIAN/postrm"
# adduser for postinst, which makes the training server's system user.
write_control orvane-tools \
    "$(shlib_depends "$stage/orvane-tools"), orvane (= $version), adduser" \
    "" \
    "simulated particle counter and training LIMS server for Orvane" \
    "Tools for training, demonstrations and tests of Orvane benches: orvane-counter-sim answers like the particle counter on a pseudo-terminal, and orvane-lims-server serves the embedded LIMS over SQL Server's network protocol (TDS), so that benches can be tried with their ODBC driver; a systemd unit runs it as a service of its own user. Not needed on a bench that works with a real counter and LIMS."
build_deb orvane
build_deb orvane-tools

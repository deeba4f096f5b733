#!/usr/bin/env bash
# Installs what is needed, builds Orvane and starts the bench in ./demo on the embedded LIMS
# (seeded with demo data on first use) and the simulated counter.
# Usage: scripts/run-bench.sh [--no-install] [--reseed]
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
install=1
reseed=0
for arg in "$@"; do
    case "$arg" in
        --no-install) install=0 ;;
        --reseed) reseed=1 ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done
[ "$install" = 1 ] && scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build --parallel "$(nproc)"

demo="$root/demo"
mkdir -p "$demo"
cd "$demo"
if [ ! -f settings.txt ]; then
    # The example settings with short bath times, so a demo count does not wait five minutes.
    sed -e 's/^SAMPLE_SHAKE_TIME;[^;]*;/SAMPLE_SHAKE_TIME;10;/' \
        -e 's/^SAMPLE_BATH_TIME;[^;]*;/SAMPLE_BATH_TIME;30;/' \
        "$root/assets/settings.txt" > settings.txt
fi
[ -f bttn_bath_idle.gif ] || cp "$root"/build/pictures/*.gif "$root"/build/pictures/*.jpg "$demo"/
if [ ! -f orvane.conf ]; then
    {
        echo "# Demo bench: embedded LIMS, simulated counter."
        echo "lims.embedded_database = $demo/orvane-lims.sqlite"
        echo "documents.server = http://localhost"
    } > orvane.conf
fi
export ORVANE_CONFIG="$demo/orvane.conf"

admin="$root/build/tools/admin/orvane-admin"
if [ "$reseed" = 1 ] || [ ! -f orvane-lims.sqlite ]; then
    "$admin" lims seed --force
fi

sim="$root/build/tools/counter-sim/orvane-counter-sim"
sim_pid=""
if [ -x "$sim" ]; then
    link="$demo/counter-port"
    rm -f "$link"
    "$sim" --link "$link" --count-time 5 --verbose > "$demo/counter-sim.log" 2>&1 &
    sim_pid=$!
    trap '[ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null || true' EXIT
    for _ in $(seq 50); do [ -e "$link" ] && break; sleep 0.1; done
    sed -i "s|^COMM_PORT;[^;]*;|COMM_PORT;$link;|" settings.txt
fi

echo "Orvane demo in $demo: log in with the password demo1 (see README)."
cd "$demo"
"$root/build/src/orvane"

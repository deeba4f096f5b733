#!/usr/bin/env bash
# The bounded load run (CI): simulated benches against the training LIMS server, with link cuts
# and server faults. Builds nothing: takes the build folder (default "build"). Seeds a fresh
# laboratory into a temporary folder once; each case runs orvane-lims-load on a copy of it, which
# starts orvane-lims-server on 127.0.0.1 with a free port and a fresh login of its own.
#
# Fails (status 1) when a case finds a crash, a lost, doubled or unacknowledged write, a resend,
# a rack held twice or a server that died; never on a timing. Status 2: nothing could be run.
set -uo pipefail
# A build folder named on the command line is taken from where the script was called.
if [ $# -ge 1 ]; then
    build="$(cd "$1" 2>/dev/null && pwd)" || { echo "load-check: no folder $1" >&2; exit 2; }
fi
cd "$(dirname "$0")/.." || exit 2
build="${build:-$(pwd)/build}"
tool="$build/tools/lims-load/orvane-lims-load"
admin="$build/tools/admin/orvane-admin"
server="$build/tools/lims-server/orvane-lims-server"
for program in "$tool" "$admin" "$server"; do
    if [ ! -x "$program" ]; then
        echo "load-check: $program is missing: build it first (cmake --build $build)" >&2
        exit 2
    fi
done

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
printf 'lims.embedded_database = %s/lab.sqlite\n' "$work" >"$work/seed.conf"
# Enough outstanding counts that twenty benches at full speed do not run out.
if ! "$admin" --config "$work/seed.conf" lims seed --force --scale 4000 >"$work/seed.log" 2>&1; then
    cat "$work/seed.log" >&2
    exit 2
fi

declare -a names results
status=0
# run NAME OPTIONS...: one case on a fresh copy of the laboratory.
run() {
    local name="$1"
    shift
    local lab="$work/case.sqlite"
    rm -f "$lab" "$lab-wal" "$lab-shm"
    cp "$work/lab.sqlite" "$lab"
    echo
    echo "=== $name"
    "$tool" --start-server --server-program "$server" --database "$lab" --grace 20s \
        --label "$name" "$@"
    local rc=$?
    names+=("$name")
    case $rc in
        0) results+=("PASS") ;;
        1) results+=("FAIL"); status=1 ;;
        *) results+=("NOT RUN (status $rc)"); [ "$status" = 0 ] && status=2 ;;
    esac
}

run "(a) 20 benches at full speed" --benches 20 --pace max --duration 20s
for cut in before-request before-answer during-answer; do
    run "(b) link cut $cut on the save and the bath ADD" --benches 1 --pace max --duration 3s \
        --cut "$cut" --cut-on save,add --cut-times 2
done
run "(b) mixed link cuts on every statement" --benches 6 --pace max --duration 5s \
    --cut mixed --cut-on any --cut-probability 0.02 --seed 7
run "(c) server faults on a schedule" --benches 4 --pace max --duration 12s \
    --fault-schedule "2s:delay_ms=200;4s:;5s:drop_after_rows=0;6s:;7s:refuse_logins=1;9s:;10s:errors=50001:Injected by the load check.;11s:"

echo
echo "=== load check"
for i in "${!names[@]}"; do
    printf '%-6s %s\n' "${results[$i]}" "${names[$i]}"
done
exit "$status"

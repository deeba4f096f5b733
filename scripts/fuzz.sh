#!/usr/bin/env bash
# Builds the fuzz targets (clang, libFuzzer, AddressSanitizer + UndefinedBehaviorSanitizer) in
# build-fuzz and runs each for a given time, starting from the committed seed corpora.
#
# Usage: scripts/fuzz.sh [--seconds N] [--jobs J] [--no-build] [TARGET...]
#   --seconds N   run time per target (default 60)
#   --jobs J      targets run side by side (default 1)
#   TARGET        fuzz_counter_stream fuzz_settings fuzz_tsql fuzz_embedded_lims fuzz_tds_session
#                 fuzz_odbc_answer fuzz_lims_rows fuzz_code_report fuzz_pending_counts
#                 fuzz_check_records fuzz_kiosk_environment fuzz_restore_check (default: all)
# New inputs go to build-fuzz/corpus/TARGET, crashes to build-fuzz/artifacts/TARGET/, each run's
# log to build-fuzz/logs/TARGET.log. The exit status is 1 when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=60
jobs=1
build=1
targets=()
while [ $# -gt 0 ]; do
    case "$1" in
        --seconds) seconds="$2"; shift 2 ;;
        --jobs) jobs="$2"; shift 2 ;;
        --no-build) build=0; shift ;;
        fuzz_*) targets+=("$1"); shift ;;
        *) echo "unknown argument: $1" >&2; exit 2 ;;
    esac
done
[ ${#targets[@]} -gt 0 ] ||
    targets=(fuzz_counter_stream fuzz_settings fuzz_tsql fuzz_embedded_lims fuzz_tds_session
        fuzz_odbc_answer fuzz_lims_rows fuzz_code_report fuzz_pending_counts fuzz_check_records
        fuzz_kiosk_environment fuzz_restore_check)
dir=build-fuzz
if [ "$build" = 1 ]; then
    CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DORVANE_FUZZ=ON -DORVANE_BUILD_TESTS=OFF -DORVANE_BUILD_BENCH=OFF
    cmake --build "$dir" --parallel "$(nproc)" --target orvane_fuzzers
fi
mkdir -p "$dir/logs"
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Symbolized stack traces in crash reports.
for s in llvm-symbolizer llvm-symbolizer-14; do
    if command -v "$s" >/dev/null; then export ASAN_SYMBOLIZER_PATH="$(command -v "$s")"; break; fi
done

run_one() {
    local t="$1"
    mkdir -p "$dir/corpus/$t" "$dir/artifacts/$t"
    # The first corpus folder receives new inputs; the committed seeds stay as they are.
    "$dir/tests/fuzz/$t" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
        -max_len=4096 -print_final_stats=1 -dict="tests/fuzz/$t.dict" \
        -artifact_prefix="$dir/artifacts/$t/" "$dir/corpus/$t" "tests/fuzz/corpus/$t" \
        >"$dir/logs/$t.log" 2>&1
}

failed=0
pids=()
names=()
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
    names+=("$t")
    if [ ${#pids[@]} -ge "$jobs" ]; then
        if ! wait "${pids[0]}"; then failed=1; echo "FAILED: ${names[0]} (see $dir/logs/${names[0]}.log)"; fi
        pids=("${pids[@]:1}")
        names=("${names[@]:1}")
    fi
done
for i in "${!pids[@]}"; do
    if ! wait "${pids[$i]}"; then failed=1; echo "FAILED: ${names[$i]} (see $dir/logs/${names[$i]}.log)"; fi
done

# One line per target: executions, coverage (cov: edges, ft: features), corpus size.
for t in "${targets[@]}"; do
    log="$dir/logs/$t.log"
    runs=$(grep -o 'stat::number_of_executed_units: [0-9]*' "$log" | awk '{print $2}' | tail -1)
    last=$(grep -E '^#[0-9]+' "$log" | tail -1 || true)
    cov=$(echo "$last" | grep -o 'cov: [0-9]*' | awk '{print $2}')
    ft=$(echo "$last" | grep -o 'ft: [0-9]*' | awk '{print $2}')
    corp=$(echo "$last" | grep -o 'corp: [0-9]*' | awk '{print $2}')
    took=$(grep -o 'Done [0-9]* runs in [0-9]* second' "$log" | awk '{print $5 " s"}' | tail -1)
    echo "$t: ${runs:-?} executions in ${took:-less than ${seconds} s (stopped: see its log)}," \
        "cov ${cov:-?}, ft ${ft:-?}, corpus ${corp:-?}"
done
if [ "$failed" != 0 ]; then
    tail -n 40 "$dir"/logs/*.log
    exit 1
fi

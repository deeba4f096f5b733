#!/usr/bin/env bash
# Installs what is needed, builds Orvane and runs every test (headless).
# Usage: scripts/test.sh [--no-install] [--sanitize | --tsan]
# --tsan builds with ThreadSanitizer and runs the tests of the LIMS thread, the disk writer, the
# wait and the bench around them (not run by CI: it takes long on two cores).
set -euo pipefail
cd "$(dirname "$0")/.."
install=1
sanitize=0
tsan=0
for arg in "$@"; do
    case "$arg" in
        --no-install) install=0 ;;
        --sanitize) sanitize=1 ;;
        --tsan) tsan=1 ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done
[ "$install" = 1 ] && scripts/install-deps.sh
if [ "$tsan" = 1 ]; then
    dir=build-tsan
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_BUILD_BENCH=OFF \
        -DORVANE_HARDENING=OFF -DCMAKE_CXX_FLAGS="-fsanitize=thread -O1 -g" \
        -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread"
    # Qt is not built with ThreadSanitizer: tests/tsan.supp leaves its insides unjudged.
    export TSAN_OPTIONS="suppressions=$(pwd)/tests/tsan.supp halt_on_error=1"
    cmake --build "$dir" --parallel "$(nproc)"
    export QT_QPA_PLATFORM=offscreen
    exec ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 900 \
        -R 'LimsWait|WriterFixture|LogWriterHang|BenchLogs|BenchFixture|UnsavedFixture|CounterLink|StatementRunner|WaitWindow|BenchStalls|BenchEndToEnd|LinkCutTest|ActionFixture|RackWindowFixture'
fi
if [ "$sanitize" = 1 ]; then
    dir=build-asan
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Debug -DORVANE_SANITIZE=ON -DORVANE_BUILD_BENCH=OFF
    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export LSAN_OPTIONS="suppressions=$(pwd)/tests/lsan.supp:print_suppressions=0"
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
else
    dir=build
    cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$dir" --parallel "$(nproc)"
export QT_QPA_PLATFORM=offscreen
ctest --test-dir "$dir" --output-on-failure --parallel "$(nproc)" --timeout 300

#!/usr/bin/env bash
# Installs what is needed, builds Orvane and runs every test (headless).
# Usage: scripts/test.sh [--no-install] [--sanitize]
set -euo pipefail
cd "$(dirname "$0")/.."
install=1
sanitize=0
for arg in "$@"; do
    case "$arg" in
        --no-install) install=0 ;;
        --sanitize) sanitize=1 ;;
        *) echo "unknown option: $arg" >&2; exit 2 ;;
    esac
done
[ "$install" = 1 ] && scripts/install-deps.sh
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

#!/usr/bin/env bash
# Installs the Debian 12 packages that building, testing and running the bench need.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
    build-essential cmake ninja-build ccache pkg-config clang-format \
    qt6-base-dev qt6-base-dev-tools qt6-serialport-dev libgl-dev libqt6opengl6-dev \
    unixodbc unixodbc-dev odbcinst libsqliteodbc tdsodbc libsqlite3-dev sqlite3 \
    libgtest-dev libgmock-dev libbenchmark-dev \
    clang libclang-rt-14-dev llvm \
    fonts-liberation fonts-dejavu-core xvfb xauth \
    dpkg-dev file desktop-file-utils lintian help2man

#!/usr/bin/env bash
# Sets up, builds and runs every test: the normal build (back-end tests, end-to-end tests
# of the real application under Xvfb), the back-end tests again under AddressSanitizer
# and UndefinedBehaviorSanitizer, and a short run of every fuzz target of fuzz/ on its
# seed corpus (a clang build with libFuzzer).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh

jobs=$(nproc)
status=0

echo "== build: normal"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"

echo "== build: sanitizers"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTOVALI_SANITIZE=ON \
  -DTOVALI_BUILD_SHELL=OFF -DTOVALI_BUILD_BENCH=OFF >/dev/null
cmake --build build-asan -j"$jobs"

echo "== build: fuzz"
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTOVALI_FUZZ=ON -DTOVALI_BUILD_SHELL=OFF -DTOVALI_BUILD_BENCH=OFF -DTOVALI_BUILD_TESTS=OFF >/dev/null
cmake --build build-fuzz -j"$jobs"

echo "== tests: sanitizers"
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --output-on-failure -j"$jobs") || status=1

echo "== tests: fuzz"
(cd build-fuzz && ctest --output-on-failure -j"$jobs") || status=1

echo "== tests: normal"
(cd build && ctest --output-on-failure -j"$jobs") || status=1

exit $status

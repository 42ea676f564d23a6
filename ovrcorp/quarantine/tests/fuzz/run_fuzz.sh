#!/bin/sh
# Builds the container fuzz target with clang and libFuzzer and runs it for a bounded time.
# usage: run_fuzz.sh CLANGXX SOURCE_ROOT WORK_FOLDER SECONDS [PYTHON]
# Exits 77 (skipped) when clang or its fuzzer runtime is not installed.
set -u
CXX=$1 SRC=$2 WORK=$3 SECS=$4 PY=${5:-}
Q=$SRC/ovrcorp/quarantine

if ! command -v "$CXX" >/dev/null 2>&1; then
    echo "skipped: $CXX not found"
    exit 77
fi
mkdir -p "$WORK/corpus" || exit 1
cd "$WORK" || exit 1

printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' > probe.cpp
if ! "$CXX" -fsanitize=fuzzer probe.cpp -o probe >/dev/null 2>&1; then
    echo "skipped: $CXX cannot build libFuzzer targets"
    exit 77
fi

"$CXX" -std=c++20 -g -O1 -fsanitize=fuzzer,address,undefined -fno-sanitize-recover=undefined \
    -I"$SRC" "$Q/tests/fuzz/container_fuzz.cpp" "$Q/Container.cpp" "$Q/Utf16.cpp" \
    "$Q/QuarantineException.cpp" "$SRC/platform/paths/paths.cpp" -o quarantine_container_fuzz || exit 1

# Seeds: a well-formed container with two objects, so that the fuzzer starts past the checks.
if [ -n "$PY" ] && [ -x "$PY" ] && [ ! -e corpus/seed-two-objects ]; then
    "$PY" "$Q/tests/container_tool.py" write corpus/seed-two-objects \
        '{"threat":"547421","created":1,"origin":1,"objects":[{"flags":7,"kind":1,"path":"3f2f612f62ff","attributes":420,"owner":0,"atime":1,"mtime":2,"data":"68656c6c6f"},{"flags":0,"kind":6,"path":"2f78","attributes":0,"owner":0,"atime":0,"mtime":0,"data":""}]}' || exit 1
fi

rm -rf extract-*
exec ./quarantine_container_fuzz -max_total_time="$SECS" -max_len=20000 -timeout=10 \
    -rss_limit_mb=2048 -print_final_stats=1 corpus

#!/bin/sh
# Runs one libFuzzer target for a bounded time in a fresh working folder.
# usage: run-fuzz.sh BINARY WORK_FOLDER SECONDS [SEED_FOLDER]
# Exits 77 (skipped) when the target was not built (no clang on this machine); a crash exits 1,
# since libFuzzer's own error code would be 77 too.
set -u
BIN=$1 WORK=$2 SECS=$3 SEEDS=${4:-}
if [ ! -x "$BIN" ]; then
    echo "skipped: $BIN was not built (clang with libFuzzer is not installed)"
    exit 77
fi
rm -rf "$WORK" && mkdir -p "$WORK/corpus" || exit 1
if [ -n "$SEEDS" ] && [ -d "$SEEDS" ]; then
    cp -R "$SEEDS"/. "$WORK/corpus/" || exit 1
fi
cd "$WORK" || exit 1
exec "$BIN" -max_total_time="$SECS" -max_len=65536 -timeout=10 -rss_limit_mb=2048 -error_exitcode=1 \
    -print_final_stats=1 corpus

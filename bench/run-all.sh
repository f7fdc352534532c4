#!/usr/bin/env bash
# Builds (Release) and runs every benchmark of bench/, then prints one table
# of their figures with the date and the machine's load average before and
# after the run (figures taken on a busy machine are noisy: compare runs at
# a similar load).
#
# Usage: bench/run-all.sh [--build DIR] [--orders N] [--idle SECONDS] [--runs N]
#   --build DIR       build directory (default: build); configured for
#                     Release first when it has no CMakeCache.txt
#   --orders N        orders pushed by program_bench after the first page (1000)
#   --idle SECONDS    quiet time program_bench watches for wake-ups (30)
#   --runs N          starts and logins program_bench times (5; medians)
#
# Google Benchmark programs report through their JSON output (read with jq);
# program_bench prints "RESULT name value" lines. The raw outputs stay in a
# temporary folder named at the end.
set -Eeuo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build"
orders=1000
idle=30
runs=5
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --orders) orders="$2"; shift 2 ;;
    --idle) idle="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    *) echo "run-all: unknown option $1 (see the top of $0)" >&2; exit 2 ;;
  esac
done
case "$build" in /*) ;; *) build="$PWD/$build" ;; esac

command -v jq >/dev/null || { echo "run-all: jq is missing (scripts/install-deps.sh installs it)" >&2; exit 1; }

google_benches=(push_latency_bench apirequest_bench orderlist_bench receipts_bench uilib_paint_bench)
targets=("${google_benches[@]}" program_bench)

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release >/dev/null
fi
if ! grep -q '^CMAKE_BUILD_TYPE:STRING=Release$' "$build/CMakeCache.txt"; then
  echo "run-all: $build is not a Release build; figures of another build type mean little" >&2
  exit 1
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}" >/dev/null

out="$(mktemp -d "${TMPDIR:-/tmp}/bench-run-all-XXXXXX")"
started="$(date -u '+%Y-%m-%d %H:%M UTC')"
load_before="$(cut -d' ' -f1-3 /proc/loadavg)"
failed=()

for b in "${google_benches[@]}"; do
  echo "run-all: $b" >&2
  if ! "$build/bench/$b" --benchmark_format=json > "$out/$b.json" 2> "$out/$b.err"; then
    failed+=("$b")
  fi
done
echo "run-all: program_bench" >&2
if ! "$build/bench/program_bench" --runs "$runs" --orders "$orders" --idle "$idle" > "$out/program_bench.txt" 2>&1; then
  failed+=(program_bench)
fi
load_after="$(cut -d' ' -f1-3 /proc/loadavg)"

echo
echo "Benchmarks of $started, $(nproc) cores; load average (1, 5, 15 min) $load_before before, $load_after after"
echo
echo "| program | figure | value |"
echo "|---|---|---|"
# Google Benchmark: the time of each benchmark and each of its counters
# (every member of a benchmark's JSON object that is not one of the
# library's own fields).
for b in "${google_benches[@]}"; do
  [ -s "$out/$b.json" ] || continue
  jq -r --arg prog "$b" '
    def fmt: if type == "number" then (if . == (. | floor) then tostring else ((. * 1000 | round) / 1000 | tostring) end) else tostring end;
    ["name","family_index","per_family_instance_index","run_name","run_type","repetitions",
     "repetition_index","threads","iterations","real_time","cpu_time","time_unit","label",
     "error_occurred","error_message","aggregate_name","aggregate_unit"] as $own
    | .benchmarks[]
    | . as $r
    | ($r.name | gsub("/(iterations:[0-9]+|real_time|min_time:[0-9.]+)"; "")) as $n
    | ("| \($prog) | \($n) | \($r.real_time | fmt) \($r.time_unit) |"),
      (to_entries[] | select(.key as $k | $own | index($k) | not)
       | "| \($prog) | \($n) \(.key) | \(.value | fmt) |")
  ' "$out/$b.json" 2>/dev/null || echo "| $b | (output not readable) | |"
done
# program_bench: "RESULT name value [note]"
if [ -s "$out/program_bench.txt" ]; then
  grep '^RESULT ' "$out/program_bench.txt" | while read -r _ name value rest; do
    echo "| program_bench | $name${rest:+ $rest} | $value |"
  done
  grep -A40 '^idle .* wake-ups by thread name' "$out/program_bench.txt" | grep '^  ' |
    while read -r name count total rate; do
      [ "$total" = 0 ] && continue
      echo "| program_bench | idle wake-ups of $name ($count) | $total $rate |"
    done
fi
echo
echo "raw outputs: $out"
if [ ${#failed[@]} -ne 0 ]; then
  echo "run-all: failed: ${failed[*]} (see $out)" >&2
  exit 1
fi

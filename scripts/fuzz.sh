#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer, UBSan) in build-fuzz/
# and runs each from its starting corpus.
#   scripts/fuzz.sh                 a short, fixed number of runs per target (the test command)
#   scripts/fuzz.sh --seconds 600   a long run by hand; new inputs are kept in build-fuzz/corpus/
# A crash stops with the target's report; its input is written to build-fuzz/crash-*.
set -euo pipefail
cd "$(dirname "$0")/.."
runs=4000
seconds=""
only=""
while (($#)); do
  case "$1" in
    --seconds) seconds="$2"; shift 2 ;;
    --runs) runs="$2"; shift 2 ;;
    --only) only="$2"; shift 2 ;;
    *) echo "usage: $0 [--seconds N | --runs N] [--only TARGET]" >&2; exit 2 ;;
  esac
done
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DORLIM_FUZZ=ON >/dev/null
cmake --build "$build" --target fuzz_all
targets=$(cd fuzz && ls -1 *_fuzz.cpp | sed 's/\.cpp$//')
for t in $targets; do
  [ -z "$only" ] || [ "$only" = "$t" ] || continue
  work="$build/corpus/$t"
  mkdir -p "$work"
  starts=(fuzz/corpus/"$t")
  if [ "$t" = url_fuzz ]; then
    # The URL parser also starts from every input of the web-platform-tests' URL cases.
    wpt="$build/corpus/url_wpt"
    mkdir -p "$wpt"
    python3 - "$wpt" ../shared/testdata/wpt-url/urltestdata.json <<'PY'
import json, os, sys
out, src = sys.argv[1], sys.argv[2]
if os.path.exists(src):
    for i, case in enumerate(c for c in json.load(open(src, encoding="utf-8")) if isinstance(c, dict)):
        base = case.get("base") or ""
        with open(os.path.join(out, "wpt-%04d" % i), "w", encoding="utf-8", errors="surrogatepass") as f:
            f.write(base + "\n" + case["input"])
PY
    starts+=("$wpt")
  fi
  if [ -n "$seconds" ]; then
    limit=(-max_total_time="$seconds")
  else
    limit=(-runs="$runs")
  fi
  echo "fuzz: $t ${limit[*]}"
  log="$build/$t.log"
  status=0
  # Every starting input once, whole: the runs below cut inputs at -max_len.
  "$build/fuzz/$t" -artifact_prefix="$build/crash-$t-" fuzz/corpus/"$t"/* >"$log" 2>&1 || status=$?
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    exit "$status"
  fi
  "$build/fuzz/$t" "${limit[@]}" -max_len=4096 -timeout=10 -print_final_stats=1 \
    -artifact_prefix="$build/crash-$t-" "$work" "${starts[@]}" >"$log" 2>&1 || status=$?
  grep -E "^#[0-9]+[[:space:]]+(INITED|DONE)|^stat::number_of_executed_units" "$log" || true
  if [ "$status" -ne 0 ]; then
    tail -n 40 "$log"
    exit "$status"
  fi
done

#!/usr/bin/env bash
# Runs every test of a build tree and ends with a short summary: the tests
# passed, failed (with their output, as ctest gives it) and skipped, the
# skipped ones counted by their reason. The whole ctest output goes to
# BUILD/ctest.log.
#   scripts/run-tests.sh BUILD JOBS
set -uo pipefail
build=${1:?usage: run-tests.sh BUILD JOBS}
jobs=${2:?usage: run-tests.sh BUILD JOBS}
log=$build/ctest.log

echo "test: running the tests of $build (the whole output in $log)"
# a passing test's two lines are left out; a failure's output, a skip and
# ctest's own end stay
ctest --test-dir "$build" --output-on-failure -j "$jobs" 2>&1 | tee "$log" |
  grep --line-buffered -v -E '^Internal ctest changing into directory: |^The following tests did not run:$|^[[:space:]]+[0-9]+ - .* \(Skipped\)$|^ +Start +[0-9]+: |^ *[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed +[0-9.]+ sec$|\*\*\*Skipped +[0-9.]+ sec$'
status=${PIPESTATUS[0]}

# the skipped tests by reason: a GoogleTest skip's message (the line after
# "file:line: Skipped"), else the test's first line that says it skipped
sed -n -E 's/^ *[0-9]+\/[0-9]+ Test +#[0-9]+: ([^ ]+) \.*\*\*\*Skipped .*/\1/p' "$log" >"$build/skipped-names.txt"
awk '
  FNR == NR { skipped[$0] = 1; next }
  /^[0-9]+\/[0-9]+ Test: / { name = $3; reason = ""; after = 0; next }
  after { reason = $0; after = 0; next }
  /: Skipped$/ { after = 1; next }
  reason == "" && /[Ss]kip/ && !/SKIPPED|Skip regular expression/ { reason = $0 }
  # one reason for the test files of one runner that skip alike
  /^<end of output>$/ && (name in skipped) {
    gsub(/[^ :]+\.test\.mjs/, "*.test.mjs", reason)
    why[reason == "" ? "(no reason given)" : reason]++
  }
  END { for (r in why) printf "  %4d  %s\n", why[r], r }
' "$build/skipped-names.txt" "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sort -rn >"$build/skipped.txt"
rm -f "$build/skipped-names.txt"

total=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#' "$log")
failed=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#.*\*\*\*(Failed|Timeout|Exception|Not Run)|^ *[0-9]+/[0-9]+ Test +#.* (SEGFAULT|Child aborted|Subprocess aborted)' "$log")
skipped=$(grep -c -E '^ *[0-9]+/[0-9]+ Test +#.*\*\*\*Skipped' "$log")
grep -h '^panel: ' "$build/Testing/Temporary/LastTest.log" 2>/dev/null | sed 's/^/browser timing: /'
echo "test summary: $((total - failed - skipped)) passed, $failed failed, $skipped skipped"
[ -s "$build/skipped.txt" ] && { echo "skipped, by reason:"; cat "$build/skipped.txt"; }
exit "$status"

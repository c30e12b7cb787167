#!/usr/bin/env bash
# The kiosk commands of the README and of docs/web-panel.md, run as written
# in a source tree's layout of their own with the demo root they name, the
# browser being a stand-in that records its arguments: each kiosk has a
# browser profile of its own and opens its monitor's lasting wall address.
#   kiosk_commands_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2
work=$(mktemp -d "${TMPDIR:-/tmp}/zevra-readme-kiosk.XXXXXX")
trap 'rm -rf "$work"' EXIT

mkdir -p "$work/tree/build" "$work/shim" "$work/home"
ln -s "$bin" "$work/tree/build/bin"
"$bin/zevra-mkdemo" --out "$work/tree/build/demo" >/dev/null
cat >"$work/shim/chromium" <<'SHIM'
#!/usr/bin/env bash
printf '%s\n' "$@" >"$KIOSK_ARGS"
SHIM
chmod +x "$work/shim/chromium"

# the fenced sh lines that start chromium, with their continuation lines
awk '
  /^ *```sh$/ { fenced = 1; next }
  /^ *```$/ { fenced = 0; next }
  fenced && (/^ *chromium / || more) { sub(/^ */, ""); more = /\\$/; sub(/\\$/, ""); printf "%s", $0; if (!more) print ""; }
' "$src/README.md" "$src/docs/web-panel.md" >"$work/commands"
[ -s "$work/commands" ] || { echo "FAIL: no kiosk command found"; exit 1; }

failed=0
n=0
declare -A profiles=()
while IFS= read -r command; do
  n=$((n + 1))
  export KIOSK_ARGS=$work/args.$n
  if ! (cd "$work/tree" && HOME=$work/home PATH=$work/shim:$PATH bash -c "$command"); then
    echo "FAIL: the kiosk command failed: $command"
    failed=1
    continue
  fi
  profile=$(sed -n 's/^--user-data-dir=//p' "$KIOSK_ARGS")
  url=$(tail -n 1 "$KIOSK_ARGS")
  monitor=$(sed -n 's/.*--wall-url \([12]\).*/\1/p' <<<"$command")
  # one profile per monitor: the same kiosk may stand on two pages
  if [ -z "$profile" ] || [ "${profiles[$profile]:-$monitor}" != "$monitor" ]; then
    echo "FAIL: no browser profile of its own ('$profile'): $command"
    failed=1
  fi
  profiles[$profile]=$monitor
  grep -qx -- '--kiosk' "$KIOSK_ARGS" || { echo "FAIL: no --kiosk: $command"; failed=1; }
  if ! [[ $url =~ ^http://127\.0\.0\.1:[0-9]+/wall\?monitor=$monitor\&key=[0-9a-f]+$ ]]; then
    echo "FAIL: not the wall address of monitor $monitor: '$url' ($command)"
    failed=1
  fi
done <"$work/commands"
[ $failed -eq 0 ] && echo "ok: $n kiosk commands, each with its own profile and its monitor's wall address"
exit $failed

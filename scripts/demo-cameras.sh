#!/usr/bin/env bash
# Starts the camera simulator for a demo root: the cameras of station 1
# (point codes CAM01..., the first 64) become simulated ONVIF cameras, with a random
# password in a file only its owner may read, and the device registry
# cfg/cctvdevices.ini written into the root. The simulator ends when the
# process named by DEMO_WATCH_PID ends (default: the caller's parent, the
# make that runs the demo).
#   scripts/demo-cameras.sh DEMO_ROOT BIN_DIR
set -euo pipefail
root=${1:?usage: demo-cameras.sh DEMO_ROOT BIN_DIR}
bin=${2:?usage: demo-cameras.sh DEMO_ROOT BIN_DIR}
watch=${DEMO_WATCH_PID:-$(ps -o ppid= -p "$PPID" | tr -d ' ')}
run="$root/run"
mkdir -p "$run" "$root/cfg"

# a simulator of an earlier run of this root
if [ -f "$run/camsim.pid" ]; then
  kill "$(cat "$run/camsim.pid")" 2>/dev/null || true
  rm -f "$run/camsim.pid"
fi

codes=$(sqlite3 "$root/data/qxmodel.db" \
  "select F4009_POINTCODE from TB4009_DIGPOINT where F4009_POINTCODE like 'CAM01%' order by 1 limit 64" | paste -sd, -)
if [ -z "$codes" ]; then
  echo "demo-cameras: no cameras of station 1 in $root/data/qxmodel.db" >&2
  exit 1
fi
count=$(echo "$codes" | tr ',' '\n' | wc -l)

(
  umask 077
  head -c 18 /dev/urandom | base64 | tr -d '\n/+=' >"$run/camsim.pw"
)
password=$(cat "$run/camsim.pw")
rm -f "$run/camsim.json"
"$bin/zevra-camsim" --cameras "$count" --codes "$codes" --user admin --password-file "$run/camsim.pw" \
  --pelco --state-file "$run/camsim.json" --status-port 0 >"$run/camsim.log" 2>&1 &
sim=$!
echo "$sim" >"$run/camsim.pid"
for _ in $(seq 100); do
  [ -s "$run/camsim.json" ] && break
  kill -0 "$sim" 2>/dev/null || { cat "$run/camsim.log" >&2; exit 1; }
  sleep 0.1
done
[ -s "$run/camsim.json" ] || { echo "demo-cameras: the simulator did not start" >&2; exit 1; }

# the registry: one ONVIF device per simulated camera, in the state file's order
{
  echo "; written by scripts/demo-cameras.sh: station 1's cameras on zevra-camsim"
  echo "[passwords]"
  echo "file = run/cctvpasswords"
  i=0
  grep -o '"onvif": *"[^"]*"' "$run/camsim.json" | sed 's/.*"\(http[^"]*\)"/\1/' |
    paste -d' ' <(echo "$codes" | tr ',' '\n') - |
    while read -r code address; do
      i=$((i + 1))
      printf '\n[cam%d]\ndriver = onvif\naddress = %s\nuser = admin\ncameras = %s\n' "$i" "$address" "$code"
    done
} >"$root/cfg/cctvdevices.ini"
(
  umask 077
  for i in $(seq "$count"); do echo "cam$i = $password"; done >"$run/cctvpasswords"
)

# ends with the demo
(
  while kill -0 "$watch" 2>/dev/null && kill -0 "$sim" 2>/dev/null; do sleep 1; done
  kill "$sim" 2>/dev/null || true
) >/dev/null 2>&1 &
status=$(grep -o '"status": *"[^"]*"' "$run/camsim.json" | sed 's/.*"\(http[^"]*\)"/\1/')
echo "demo: $count simulated cameras of station 1 answer the panel (simulator status: $status)"

#!/usr/bin/env bash
# The README's steps for several workstations on one PostgreSQL model, taken
# from the README itself and run as written, on a throwaway server of their
# own: the roles and the database, the load, the desks' settings, a check
# and a write as the desks' role, then the load again and the same check.
# Skips (77) without ZEVRA_PG_CONNINFO, as the other PostgreSQL tests do.
#   postgresql_steps_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2

if [ -z "${ZEVRA_PG_CONNINFO:-}" ]; then
  echo "skipped: ZEVRA_PG_CONNINFO is not set"
  exit 77
fi

# The fenced blocks of the steps (the numbered list) of the README's
# section, one file per block (its language in the name), without the list
# item's indentation.
work=$(mktemp -d "${TMPDIR:-/tmp}/zevra-readme-pg.XXXXXX")
server=""
cleanup() {
  [ -n "$server" ] && bash "$src/scripts/pg-test-server.sh" stop "$server"
  rm -rf "$work"
}
trap cleanup EXIT
awk -v out="$work/block" '
  /^## / { inside = ($0 == "## Several workstations on one PostgreSQL model") }
  !inside { next }
  /^   ```[a-z]+$/ && !fenced { fenced = 1; n++; sub(/^ *```/, ""); file = sprintf("%s.%d.%s", out, n, $0); printf "" >file; next }
  /^   ```$/ && fenced { fenced = 0; close(file); next }
  fenced { sub(/^   /, ""); print >>file }
' "$src/README.md"
blocks=("$work"/block.*)
names=$(for b in "${blocks[@]}"; do basename "$b"; done | tr '\n' ' ')
if [ "$names" != "block.1.sh block.2.sh block.3.sh block.4.ini " ]; then
  echo "FAIL: expected the README's section to hold three sh blocks and an ini block, found: $names"
  exit 1
fi

conninfo=$(bash "$src/scripts/pg-test-server.sh" start)
if [ -z "$conninfo" ]; then
  echo "skipped: no throwaway PostgreSQL server could be started"
  exit 77
fi
server=$(printf '%s\n' "$conninfo" | sed -n 's/^host=\([^ ]*\) .*/\1/p')

# The README's commands find the server through the environment, as on the
# server itself; the passwords come from a password file, as it advises.
export PGHOST=$server PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
export PGPASSFILE=$work/pgpass
printf '*:*:*:model_owner:owner-%s\n*:*:*:op:desk-%s\n' $$ $$ >"$PGPASSFILE"
chmod 600 "$PGPASSFILE"
password_of() { sed -n "s/^\*:\*:\*:$1://p" "$PGPASSFILE"; }

# The source tree's layout in a directory of its own: build/bin and db.
mkdir -p "$work/tree/build"
ln -s "$bin" "$work/tree/build/bin"
ln -s "$src/db" "$work/tree/db"
cd "$work/tree"

# One command at a time (a line, with its continuation lines), without a
# terminal, so that --pwprompt reads the password twice from standard input.
run_block() {
  local command="" line role
  while IFS= read -r line || [ -n "$line" ]; do
    command+="$line"
    if [[ $command == *\\ ]]; then command=${command%\\}; continue; fi
    [ -z "${command// /}" ] && { command=""; continue; }
    role=$(sed -n 's/.*--pwprompt \([a-z_]*\).*/\1/p' <<<"$command")
    echo "+ $command"
    if ! printf '%s\n%s\n' "$(password_of "$role")" "$(password_of "$role")" | setsid -w bash -c "$command"; then
      echo "FAIL: the README's command failed: $command"
      exit 1
    fi
    command=""
  done <"$1"
}

# What a desk does as op: the check reads every table, and a favorite is
# added, changed and removed (its row number comes from a sequence).
desk_works() {
  local settings
  settings=$(sed "s|host=db |host=$server |" "$work/block.4.ini")
  printf '%s\n' "$settings" >pg-root/cfg/qxdb.ini
  if ! "$bin/zevra-host" --check --qxroot pg-root >"$work/check.out" 2>&1; then
    cat "$work/check.out"
    echo "FAIL: zevra-host --check as op $1"
    exit 1
  fi
  if ! psql -X -q -v ON_ERROR_STOP=1 "dbname=model user=op" >"$work/write.out" 2>&1 <<'SQL'
insert into qxmodel.TB5015_CCTVFAV (F4009_POINTCODE, F5015_DESC, F0101_PTZPLEVEL) values ('CAM0101001', 'readme', 10);
update qxmodel.TB5015_CCTVFAV set F5015_DESC = 'readme 2' where F5015_DESC = 'readme';
delete from qxmodel.TB5015_CCTVFAV where F5015_DESC = 'readme 2';
SQL
  then
    cat "$work/write.out"
    echo "FAIL: writing as op $1"
    exit 1
  fi
  echo "ok: the desks' role reads and writes the model $1"
}

run_block "$work/block.1.sh"
run_block "$work/block.2.sh"
desk_works "after the first load"
run_block "$work/block.3.sh"
desk_works "after the model was loaded again"

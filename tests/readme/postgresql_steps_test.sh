#!/usr/bin/env bash
# The steps for several workstations on one PostgreSQL model, taken from
# docs/postgresql.md itself and run as written, on a throwaway server of
# their own, with a home folder of their own and no password file named
# beforehand: the roles and the database, the load, a workstation's root, a
# check and a write as the desks' role, then the load again and the same
# check.
# Skips (77) without ZEVRA_PG_CONNINFO, as the other PostgreSQL tests do.
#   postgresql_steps_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2

if [ -z "${ZEVRA_PG_CONNINFO:-}" ]; then
  echo "skipped: ZEVRA_PG_CONNINFO is not set: no PostgreSQL server"
  exit 77
fi

# The fenced blocks of the steps (the numbered list) of the page's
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
  /^## / { inside = ($0 == "## Setting it up") }
  !inside { next }
  /^   ```[a-z]+$/ && !fenced { fenced = 1; n++; sub(/^ *```/, ""); file = sprintf("%s.%d.%s", out, n, $0); printf "" >file; next }
  /^   ```$/ && fenced { fenced = 0; close(file); next }
  fenced { sub(/^   /, ""); print >>file }
'  "$src/docs/postgresql.md"
blocks=("$work"/block.*)
names=$(for b in "${blocks[@]}"; do basename "$b"; done | tr '\n' ' ')
if [ "$names" != "block.1.sh block.2.sh block.3.sh block.4.ini block.5.sh " ]; then
  echo "FAIL: expected the page's steps to hold three sh blocks, an ini block and an sh block, found: $names"
  exit 1
fi

conninfo=$(bash "$src/scripts/pg-test-server.sh" start)
if [ -z "$conninfo" ]; then
  echo "skipped: no throwaway PostgreSQL server could be started"
  exit 77
fi
server=$(printf '%s\n' "$conninfo" | sed -n 's/^host=\([^ ]*\) .*/\1/p')

# The page's commands find the server through the environment, as on the
# server itself; the roles' passwords are the ones its steps write into
# ~/.pgpass, a file of the test's own home folder that no step before
# writes.
export PGHOST=$server PGPORT=5432 PGUSER=postgres PGDATABASE=postgres
unset PGPASSFILE
export HOME=$work/home
mkdir -p "$HOME"
password_of() { sed -n "s/^.*echo '[^:]*:[^:]*:[^:]*:$1:\([^']*\)'.*/\1/p" "$work"/block.*.sh | head -n 1; }
for role in model_owner op; do
  if [ -z "$(password_of $role)" ]; then
    echo "FAIL: the page's steps write no ~/.pgpass line for $role"
    exit 1
  fi
done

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
    # only --pwprompt reads its input: another command may end before a
    # writer into its pipe would have written
    if [ -n "$role" ]; then
      printf '%s\n%s\n' "$(password_of "$role")" "$(password_of "$role")" >"$work/input"
    else
      : >"$work/input"
    fi
    if ! setsid -w bash -c "$command" <"$work/input"; then
      echo "FAIL: the page's command failed: $command"
      exit 1
    fi
    command=""
  done <"$1"
}

# What a desk does as op on the workstation's root: the check reads every
# table, and a favorite is added, changed and removed (its row number comes
# from a sequence).
desk_works() {
  local settings
  settings=$(sed "s|host=db |host=$server |" "$work/block.4.ini")
  printf '%s\n' "$settings" >ws-root/cfg/qxdb.ini
  if ! "$bin/zevra-host" --check --qxroot ws-root >"$work/check.out" 2>&1; then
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
run_block "$work/block.3.sh"
desk_works "after the first load"
run_block "$work/block.5.sh"
desk_works "after the model was loaded again"

#!/usr/bin/env bash
# A throwaway PostgreSQL server for the database tests: a fresh cluster in a
# temporary directory, reachable only through a Unix socket in that directory.
#   pg-test-server.sh start      prints a libpq conninfo on stdout (nothing when
#                                no server could be started; always exits 0)
#   pg-test-server.sh stop DIR   stops the server of DIR (the conninfo's host)
#                                and removes the directory
#   pg-test-server.sh pause DIR  stops the server of DIR, keeping its data
#   pg-test-server.sh resume DIR starts it again (as after a server restart)
#   pg-test-server.sh freeze DIR stops every process of the server (SIGSTOP):
#                                connections stay open and nothing answers
#   pg-test-server.sh thaw DIR   lets them go on (SIGCONT)
set -uo pipefail

PORT=5432

say() { echo "pg-test-server: $*" >&2; }

pg_bindir() {
  local dir
  dir=$(printf '%s\n' /usr/lib/postgresql/*/bin | sort -V | tail -n 1)
  if [ -n "$dir" ] && [ -x "$dir/initdb" ]; then echo "$dir"; return; fi
  dir=$(dirname "$(command -v initdb 2>/dev/null || echo /nonexistent/initdb)")
  [ -x "$dir/initdb" ] && echo "$dir"
}

# Runs a command as the server's owner: the server refuses to run as root, so
# root hands it to the postgres system user (from / : the caller's folder
# may be closed to it).
as_owner() (
  cd / || exit 1
  if [ "$(id -u)" -ne 0 ]; then
    "$@"
  elif command -v runuser >/dev/null 2>&1; then
    runuser -u postgres -- "$@"
  else
    su postgres -s /bin/sh -c "$(printf '%q ' "$@")"
  fi
)

install_server() {
  [ -n "$(pg_bindir)" ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    say "postgresql is not installed and this is not root; no server"
    return 1
  fi
  say "installing postgresql"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends postgresql; } >&2; then
    say "installing postgresql failed; no server"
    return 1
  fi
  [ -n "$(pg_bindir)" ]
}

start() {
  install_server || return 0
  local bin dir
  bin=$(pg_bindir)
  if [ "$(id -u)" -eq 0 ] && ! id postgres >/dev/null 2>&1; then
    say "no postgres system user; no server"
    return 0
  fi
  dir=$(mktemp -d /tmp/zevra-pg.XXXXXX) || { say "cannot create a temporary directory"; return 0; }
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir"
  chmod 700 "$dir"
  if ! as_owner "$bin/initdb" -D "$dir/data" -U postgres -E UTF8 --locale=C -A trust >"$dir/initdb.log" 2>&1; then
    say "initdb failed (see $dir/initdb.log); no server"
    return 0
  fi
  # The superuser needs no password on the socket; every other role does, so
  # the tests can check a wrong password being refused.
  printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$dir/data/pg_hba.conf"
  [ "$(id -u)" -eq 0 ] && chown postgres: "$dir/data/pg_hba.conf"
  if ! run_server "$bin" "$dir"; then
    say "the server did not start (see $dir/server.log); no server"
    return 0
  fi
  echo "host=$dir port=$PORT user=postgres dbname=postgres"
}

# pg_ctl quietly: its chatter goes to DIR/pg_ctl.log, shown when it fails.
pg_ctl_quiet() {
  local dir=$1
  shift
  if ! as_owner "$(pg_bindir)/pg_ctl" "$@" >"$dir/pg_ctl.log" 2>&1; then
    cat "$dir/pg_ctl.log" >&2
    return 1
  fi
}

run_server() {
  pg_ctl_quiet "$2" -D "$2/data" -l "$2/server.log" -w -t 60 \
    -o "-c listen_addresses='' -c unix_socket_directories='$2' -p $PORT -c fsync=off" start
}

# The directory of a server this script started, or a message and failure.
server_dir() {
  case "${1:-}" in
    /tmp/zevra-pg.*) [ -d "$1/data" ] && return 0 ;;
  esac
  say "expected the server's directory /tmp/zevra-pg.*, got '${1:-}'"
  return 1
}

pause() {
  server_dir "${1:-}" || return 1
  pg_ctl_quiet "$1" -D "$1/data" -m fast -w stop
}

resume() {
  server_dir "${1:-}" || return 1
  run_server "$(pg_bindir)" "$1"
}

# The server's processes: the postmaster of DIR and its children.
server_pids() {
  local pm
  pm=$(head -n 1 "$1/data/postmaster.pid" 2>/dev/null) || return 1
  [ -n "$pm" ] || return 1
  echo "$pm"
  ps -o pid= --ppid "$pm" 2>/dev/null
}

# freeze: every process of the server stopped (SIGSTOP), as a server that
# stops answering without closing anything; thaw: they go on.
freeze() {
  server_dir "${1:-}" || return 1
  local pids
  pids=$(server_pids "$1") || return 1
  # shellcheck disable=SC2086
  kill -STOP $pids
}

thaw() {
  server_dir "${1:-}" || return 1
  local pids
  pids=$(server_pids "$1") || return 1
  # shellcheck disable=SC2086
  kill -CONT $pids
}

stop() {
  local dir=${1:-}
  case "$dir" in
    /tmp/zevra-pg.*) ;;
    *) say "stop: expected the server's directory /tmp/zevra-pg.*, got '$dir'"; return 0 ;;
  esac
  local bin
  bin=$(pg_bindir)
  if [ -n "$bin" ] && [ -d "$dir/data" ]; then
    pg_ctl_quiet "$dir" -D "$dir/data" -m fast -w stop || say "stop failed"
  fi
  rm -rf -- "$dir"
}

case "${1:-}" in
  start) start ;;
  stop) stop "${2:-}" ;;
  pause) pause "${2:-}" || exit 1 ;;
  resume) resume "${2:-}" || exit 1 ;;
  freeze) freeze "${2:-}" || exit 1 ;;
  thaw) thaw "${2:-}" || exit 1 ;;
  *) echo "usage: $0 start | stop DIR | pause DIR | resume DIR | freeze DIR | thaw DIR" >&2; exit 2 ;;
esac
exit 0

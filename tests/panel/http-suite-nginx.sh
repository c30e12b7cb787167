#!/bin/bash
# Runs the panel's HTTP suite (tests/panel/HttpSuite.h: non-reading crowds,
# refused bodies, an idle kept connection) on nginx, for comparison with
# the panel's own server: nginx serves /ok with 200 and refuses every other
# path with 403, on a free loopback port. Not part of the tests.
#   tests/panel/http-suite-nginx.sh [BUILD_DIR]
set -euo pipefail
build=$(cd "${1:-build}" && pwd)
nginx=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx" ] || { echo "nginx not found (Debian package nginx-light)" >&2; exit 1; }
dir=$(mktemp -d)
trap '[ -f "$dir/nginx.pid" ] && kill "$(cat "$dir/nginx.pid")" 2>/dev/null; rm -rf "$dir"' EXIT
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$dir/temp"
cat > "$dir/nginx.conf" <<CONF
daemon on;
worker_processes 1;
pid $dir/nginx.pid;
error_log $dir/error.log;
events { worker_connections 1024; }
http {
    access_log off;
    client_body_temp_path $dir/temp/body;
    proxy_temp_path $dir/temp/proxy;
    fastcgi_temp_path $dir/temp/fastcgi;
    uwsgi_temp_path $dir/temp/uwsgi;
    scgi_temp_path $dir/temp/scgi;
    server {
        listen 127.0.0.1:$port;
        location = /ok { return 200 "ok\n"; }
        location / { return 403; }
    }
}
CONF
"$nginx" -p "$dir" -c "$dir/nginx.conf" -e "$dir/error.log"
for _ in $(seq 50); do
    python3 -c "import socket; socket.create_connection(('127.0.0.1', $port), 0.1)" 2>/dev/null && break
    sleep 0.1
done
ZEVRA_HTTP_SUITE_PORT=$port "$build/tests/test_panel" --gtest_filter='AnyHttpServer.*'

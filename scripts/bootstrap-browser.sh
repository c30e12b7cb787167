#!/usr/bin/env bash
# Installs what the browser tests need when it is missing: Debian's chromium,
# a CJK font for the Chinese labels, Node.js with npm, then the pinned npm
# packages of tests/browser from its lock file. npm downloads no browser: the
# tests drive Debian's chromium. Without root or apt-get it only says what is
# missing; the browser tests then skip.
set -euo pipefail
cd "$(dirname "$0")/.."

say() { echo "bootstrap-browser: $*" >&2; }

packages=()
command -v chromium >/dev/null 2>&1 || packages+=(chromium)
cjk_font() { [ -f /usr/share/fonts/truetype/wqy/wqy-microhei.ttc ] || fc-list 2>/dev/null | grep -qi 'WenQuanYi Micro Hei'; }
cjk_font || packages+=(fonts-wqy-microhei)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
# some Node.js builds bring their own npm; Debian's comes as a package
command -v npm >/dev/null 2>&1 || packages+=(npm)

if [ ${#packages[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null 2>&1 || [ "$(id -u)" -ne 0 ]; then
    say "missing ${packages[*]}; as root: apt-get install ${packages[*]} (the browser tests skip until then)"
    exit 0
  fi
  # apt-get's output goes to a log of its own, shown only when it fails
  log=$(mktemp "${TMPDIR:-/tmp}/zevra-apt.XXXXXX")
  say "installing ${packages[*]} (apt-get output in $log)"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${packages[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    say "apt-get failed: its output is above and in $log"
    exit 1
  fi
fi

# npm ci again only when the lock file changed since the last install.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
lock=tests/browser/package-lock.json
stamp=tests/browser/node_modules/.zevra-lock
if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
  say "npm ci in tests/browser"
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
  cp "$lock" "$stamp"
fi

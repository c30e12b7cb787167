#!/usr/bin/env bash
# Installs what the browser tests need when it is missing: Debian's chromium,
# a CJK font for the Chinese labels, Node.js with npm, then the pinned npm
# packages of tests/browser from its lock file. No browser is downloaded by
# npm: the tests drive /usr/bin/chromium.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=()
command -v chromium >/dev/null 2>&1 || packages+=(chromium)
dpkg-query -W -f='${Status}' fonts-wqy-microhei 2>/dev/null | grep -q "install ok installed" || packages+=(fonts-wqy-microhei)
command -v node >/dev/null 2>&1 || packages+=(nodejs)
# A Node.js that ships its own npm (as some builds do) needs no npm package.
command -v npm >/dev/null 2>&1 || packages+=(npm)

if [ ${#packages[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "bootstrap-browser: missing ${packages[*]}; run as root or install them with apt-get" >&2
    exit 1
  fi
  echo "bootstrap-browser: installing ${packages[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${packages[@]}"
fi

# Playwright must not fetch a browser of its own.
export PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1
lock=tests/browser/package-lock.json
stamp=tests/browser/node_modules/.zevra-lock
if [ ! -f "$stamp" ] || ! cmp -s "$lock" "$stamp"; then
  echo "bootstrap-browser: npm ci in tests/browser"
  (cd tests/browser && npm ci --no-audit --no-fund --loglevel=error)
  cp "$lock" "$stamp"
fi

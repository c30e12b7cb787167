#!/usr/bin/env bash
# Installs a build tree into a staging folder, as `make install` does, and
# runs the installed commands from there, found on PATH: zevra-mkdemo makes
# a demo root from the installed template and the installed zevra-host
# --check must pass on it with the installed module and UI library. The
# systemd units are verified when systemd-analyze is at hand.
#   staged_install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "${1:?usage: staged_install_test.sh BUILD_DIR}" && pwd)
stage=$(mktemp -d "${TMPDIR:-/tmp}/zevra-install.XXXXXX")
trap 'rm -rf "$stage"' EXIT
fail() { echo "install: FAIL: $*"; exit 1; }

# DESTDIR keeps the configured prefix in the units' paths, as a package would
prefix=$(sed -n 's/^CMAKE_INSTALL_PREFIX:PATH=//p' "$build/CMakeCache.txt")
if ! DESTDIR=$stage cmake --install "$build" >"$stage/install.log" 2>&1; then
  cat "$stage/install.log"
  fail "cmake --install $build"
fi
cd "$stage$prefix"
for file in bin/zevra-host bin/zevra-mkdemo bin/zevra-camsim bin/zevra-wall-kiosk \
    share/in_zevra/db/demo/cfg/zevraUi.ini share/in_zevra/db/schema_sqlite.sql share/in_zevra/web/index.html \
    share/doc/in_zevra/README.md share/doc/in_zevra/docs/README.md \
    lib/systemd/system/zevra-host.service lib/systemd/user/zevra-wall@.service; do
  [ -e "$file" ] || fail "$file is not installed"
done
libs=$(dirname "$(readlink -f bin/zevra-host)")
for file in in_zevra.so zevrauid.so libqxplatform.so; do
  [ -f "$libs/$file" ] || fail "$file is not beside the installed zevra-host ($libs)"
done

export PATH=$stage$prefix/bin:$PATH
cd "$stage"
zevra-mkdemo --out site >mkdemo.out 2>&1 || { cat mkdemo.out; fail "the installed zevra-mkdemo"; }
grep -q "check the root: zevra-host --check --qxroot site" mkdemo.out ||
  { cat mkdemo.out; fail "zevra-mkdemo on PATH names zevra-host by name"; }
zevra-host --check --qxroot site >check.out 2>&1 || { cat check.out; fail "the installed zevra-host --check"; }
# the check names files below the folder it runs in by their relative paths
shown=${libs#"$stage"/}
grep -q "^OK    module: loads and has CreatePlugIn ($shown/in_zevra.so)" check.out ||
  { cat check.out; fail "the check does not use the installed module"; }
grep -q "^OK    UI library .*; $shown/zevrauid.so holds ShowDialog" check.out ||
  { cat check.out; fail "the check does not use the installed UI library"; }

if command -v systemd-analyze >/dev/null 2>&1; then
  # the unit as installed, its commands pointed at the staged ones
  mkdir -p units
  for unit in system/zevra-host.service user/zevra-wall@.service; do
    sed "s|$prefix/bin/|$stage$prefix/bin/|g" "$stage$prefix/lib/systemd/$unit" >"units/$(basename "$unit")"
  done
  (cd units && SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no zevra-host.service) ||
    fail "systemd-analyze verify zevra-host.service"
  (cd units && SYSTEMD_LOG_LEVEL=err systemd-analyze verify --user --man=no zevra-wall@1.service 2>/dev/null ||
    SYSTEMD_LOG_LEVEL=err systemd-analyze verify --man=no zevra-wall@.service) || fail "systemd-analyze verify zevra-wall@.service"
fi
echo "install: ok: staged in $stage$prefix; the installed zevra-host --check passes on a demo root ($(tail -n 1 check.out))"

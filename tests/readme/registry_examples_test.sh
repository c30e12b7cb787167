#!/usr/bin/env bash
# The device registry examples of the README and of docs/cameras.md, taken
# from the pages themselves: each example is put into a fresh demo root as
# its cfg/cctvdevices.ini, with the password lines the page gives beside it,
# and `zevra-host --check` must pass on it and name each of its devices.
#   registry_examples_test.sh SOURCE_DIR BIN_DIR
set -euo pipefail
src=$1
bin=$2

work=$(mktemp -d "${TMPDIR:-/tmp}/zevra-readme-registry.XXXXXX")
trap 'rm -rf "$work"' EXIT

# The page's fenced blocks, indented or not, one file per block: ini blocks
# that set a driver, and the sh lines that give a device's password.
extract() {
  awk -v out="$work/$2" '
    /^ *```ini$/ && !fenced { fenced = 1; n++; file = sprintf("%s.%d.ini", out, n); printf "" >file; next }
    /^ *```sh$/ && !fenced { fenced = 2; next }
    /^ *```$/ && fenced { fenced = 0; next }
    fenced == 1 { sub(/^ */, ""); print >>file }
    fenced == 2 && /cctvpasswords|ZEVRA_CCTV_PASSWORD_/ { sub(/^ */, ""); print >>(out ".passwords.sh") }
  ' "$src/$1"
}

failed=0
check_page() {
  local page=$1 name=$2 example root sections section
  extract "$page" "$name"
  shopt -s nullglob
  local examples=()
  for example in "$work/$name".*.ini; do grep -q '^driver *=' "$example" && examples+=("$example"); done
  shopt -u nullglob
  if [ ${#examples[@]} -eq 0 ]; then
    echo "FAIL: $page has no device registry example"
    failed=1
    return
  fi
  for example in "${examples[@]}"; do
    root=$work/root-$(basename "$example" .ini)
    "$bin/zevra-mkdemo" --out "$root" >/dev/null
    cp "$example" "$root/cfg/cctvdevices.ini"
    # the page's password lines run in the root's folder, as it says, and
    # the check in their environment
    if ! (cd "$root"
          if [ -f "$work/$name.passwords.sh" ]; then . "$work/$name.passwords.sh"; fi
          exec "$bin/zevra-host" --check --qxroot "$root") >"$work/check.out" 2>&1; then
      cat "$example" "$work/check.out"
      echo "FAIL: zevra-host --check on the registry example of $page"
      failed=1
      continue
    fi
    sections=$(sed -n 's/^\[\([^]]*\)\]$/\1/p' "$example" | grep -v '^passwords$')
    for section in $sections; do
      if ! grep -q "^OK    camera device \[$section\]" "$work/check.out"; then
        cat "$work/check.out"
        echo "FAIL: the check of $page's example names no device [$section]"
        failed=1
      fi
    done
    echo "ok: the registry example of $page passes the check ($(echo $sections | wc -w) devices)"
  done
}

check_page README.md readme
check_page docs/cameras.md cameras
exit $failed

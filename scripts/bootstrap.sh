#!/usr/bin/env bash
# Checks that the tools and libraries the build and the tests need are here,
# by looking for them (commands, headers, libraries, pkg-config modules), not
# for package names; on a Debian machine it installs through apt-get only the
# packages of the checks that failed. ZEVRA_NO_BOOTSTRAP=1 skips it.
set -euo pipefail
cd "$(dirname "$0")/.."

if [ "${ZEVRA_NO_BOOTSTRAP:-}" = "1" ]; then
  exit 0
fi

say() { echo "bootstrap: $*" >&2; }

# One line per requirement: the check, what it looks for, the Debian package
# that provides it. Checks:
#   tool NAME     a command on PATH
#   header FILE   a header the C++ compiler finds (#include <FILE>)
#   lib NAME      a library the C++ compiler links (-lNAME)
#   pc MODULE     a pkg-config module
#   gst ELEMENT   a GStreamer element (gst-inspect-1.0 --exists)
# Add a line here for a new dependency.
requirements=(
  "tool   g++                     g++"
  "tool   make                    make"
  "tool   cmake                   cmake"
  "tool   pkg-config              pkg-config"
  "tool   nm                      binutils"
  "tool   sqlite3                 sqlite3"
  "header sqlite3.h               libsqlite3-dev"
  "lib    sqlite3                 libsqlite3-dev"
  "header libpq-fe.h              libpq-dev"
  "lib    pq                      libpq-dev"
  "header gtest/gtest.h           libgtest-dev"
  "lib    gtest                   libgtest-dev"
  "header gmock/gmock.h           libgmock-dev"
  "lib    gmock                   libgmock-dev"
  "header benchmark/benchmark.h   libbenchmark-dev"
  "lib    benchmark               libbenchmark-dev"
  "pc     cpp-httplib             libcpp-httplib-dev"
  "header nlohmann/json.hpp       nlohmann-json3-dev"
  "pc     libxml-2.0              libxml2-dev"
  "pc     libcrypto               libssl-dev"
  "pc     cairo                   libcairo2-dev"
  "pc     fontconfig              libfontconfig-dev"
  "pc     libjpeg                 libjpeg62-turbo-dev"
  "tool   ffmpeg                  ffmpeg"
  "tool   ffprobe                 ffmpeg"
  # the video relay's fragmented MP4 (libavformat's mp4 muxer)
  "pc     libavformat             libavformat-dev"
  "pc     libavcodec              libavcodec-dev"
  "pc     libavutil               libavutil-dev"
  # the camera simulator's RTSP streams, and the public clients that test them
  "pc     gstreamer-1.0           libgstreamer1.0-dev"
  "pc     gstreamer-rtsp-1.0      libgstreamer-plugins-base1.0-dev"
  "pc     gstreamer-rtsp-server-1.0 libgstrtspserver-1.0-dev"
  "pc     gio-2.0                 libglib2.0-dev"
  "tool   gst-launch-1.0          gstreamer1.0-tools"
  "tool   gst-inspect-1.0         gstreamer1.0-tools"
  "gst    videotestsrc            gstreamer1.0-plugins-base"
  "gst    videoconvert            gstreamer1.0-plugins-base"
  "gst    cairooverlay            gstreamer1.0-plugins-good"
  "gst    rtph264pay              gstreamer1.0-plugins-good"
  "gst    rtspsrc                 gstreamer1.0-plugins-good"
  "gst    x264enc                 gstreamer1.0-plugins-ugly"
  "gst    h264parse               gstreamer1.0-plugins-bad"
)
# Scripts run after the checks pass, for parts with a bootstrap of their own.
extra_bootstraps=(
  scripts/bootstrap-browser.sh
)

cxx() { command -v "${CXX:-c++}" >/dev/null 2>&1 && echo "${CXX:-c++}" || echo g++; }

# Headers are looked up in libpq's own include folder too, as CMake does.
include_flags() {
  local dir
  for dir in /usr/include/postgresql; do [ -d "$dir" ] && printf -- '-I%s ' "$dir"; done
  if command -v pg_config >/dev/null 2>&1; then printf -- '-I%s ' "$(pg_config --includedir)"; fi
}

check() {
  local kind=$1 what=$2 compiler
  compiler=$(cxx)
  case $kind in
    tool) command -v "$what" >/dev/null 2>&1 ;;
    header)
      command -v "$compiler" >/dev/null 2>&1 &&
        printf '#include <%s>\n' "$what" |
          "$compiler" -x c++ -std=c++17 -fsyntax-only $(include_flags) - >/dev/null 2>&1 ;;
    lib)
      command -v "$compiler" >/dev/null 2>&1 &&
        printf 'int main() { return 0; }\n' |
          "$compiler" -x c++ - -o /dev/null "-l$what" -pthread >/dev/null 2>&1 ;;
    pc) command -v pkg-config >/dev/null 2>&1 && pkg-config --exists "$what" ;;
    gst) command -v gst-inspect-1.0 >/dev/null 2>&1 && gst-inspect-1.0 --exists "$what" ;;
    *) say "unknown check '$kind' for $what"; return 1 ;;
  esac
}

# Sets failed_checks and missing_packages from the requirements table.
run_checks() {
  failed_checks=()
  missing_packages=()
  local line kind what package
  for line in "${requirements[@]}"; do
    read -r kind what package <<<"$line"
    check "$kind" "$what" && continue
    failed_checks+=("$kind $what ($package)")
    case " ${missing_packages[*]} " in
      *" $package "*) ;;
      *) missing_packages+=("$package") ;;
    esac
  done
}

# The CMake version the build asks for, read from the top-level CMakeLists.txt.
required_cmake() {
  sed -n 's/^cmake_minimum_required(VERSION \([0-9.]*\)).*/\1/p' CMakeLists.txt | head -n 1
}

cmake_version() {
  cmake --version 2>/dev/null | sed -n 's/^cmake version \([0-9][0-9.]*\).*/\1/p' | head -n 1
}

# True when version $1 is at least $2.
version_at_least() {
  [ "$(printf '%s\n%s\n' "$2" "$1" | sort -V | head -n 1)" = "$2" ]
}

# apt-get's output goes to a log of its own, shown only when it fails.
quiet_apt_install() {
  local log
  log=$(mktemp "${TMPDIR:-/tmp}/zevra-apt.XXXXXX")
  say "installing $* (apt-get output in $log)"
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "$@"; } >"$log" 2>&1; then
    cat "$log" >&2
    say "apt-get failed: its output is above and in $log"
    return 1
  fi
}

install_missing() {
  if ! command -v apt-get >/dev/null 2>&1; then
    say "not a Debian machine (no apt-get); install these yourself: ${failed_checks[*]}"
    return 1
  fi
  if [ "$(id -u)" -ne 0 ]; then
    say "missing: ${failed_checks[*]}"
    say "run as root, or: apt-get install ${missing_packages[*]}"
    return 1
  fi
  say "missing: ${failed_checks[*]}"
  quiet_apt_install "${missing_packages[@]}"
}

run_checks
if [ ${#failed_checks[@]} -gt 0 ]; then
  install_missing || exit 1
  run_checks
  if [ ${#failed_checks[@]} -gt 0 ]; then
    say "still missing after installing: ${failed_checks[*]}"
    exit 1
  fi
fi

needed=$(required_cmake)
found=$(cmake_version)
if [ -n "$needed" ] && ! version_at_least "${found:-0}" "$needed"; then
  say "cmake ${found:-of unknown version} found; the build needs cmake $needed or newer"
  exit 1
fi

for script in "${extra_bootstraps[@]}"; do
  bash "$script"
done

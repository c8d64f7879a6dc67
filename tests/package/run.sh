#!/usr/bin/env bash
# The Debian package as a user gets it: built with CPack into a temporary folder, holding
# exactly the program, its desktop entry, its icons and its metadata (both passing their
# validators), depending on the libraries it links; unpacked, the program starts under a
# private Xvfb and its page boots.
#
#   tests/package/run.sh <build dir>
set -euo pipefail
build_dir=$(cd "${1:?usage: $0 <build dir>}" && pwd)
fail() { echo "package: $*" >&2; exit 1; }
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate appstreamcli Xvfb xwininfo; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

work=$(mktemp -d)
xvfb_pid=""
app_pid=""
cleanup() {
  local pid
  # The program runs in a process group of its own with its web helpers, which may still be
  # writing their caches into the profile: all of them end before the folder goes.
  if [[ -n $app_pid ]]; then
    kill -KILL -- "-$app_pid" 2>/dev/null || true
    wait "$app_pid" 2>/dev/null || true
    for _ in $(seq 200); do
      kill -0 -- "-$app_pid" 2>/dev/null || break
      sleep 0.05
    done
  fi
  if [[ -n $xvfb_pid ]]; then
    kill -KILL "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 \
  || { cat "$work/cpack.log" >&2; fail "cpack failed"; }
debs=("$work"/out/tovali-xel_*.deb)
[[ ${#debs[@]} == 1 && -f ${debs[0]} ]] || fail "expected one tovali-xel_*.deb, found: ${debs[*]}"
deb=${debs[0]}

# Only the shipped program and what the desktop needs to show it; never the test build or
# tovali-host.
expected="./usr/bin/tovali-xel
./usr/share/applications/app.tovali.xel.desktop
./usr/share/icons/hicolor/128x128/apps/app.tovali.xel.png
./usr/share/icons/hicolor/256x256/apps/app.tovali.xel.png
./usr/share/icons/hicolor/32x32/apps/app.tovali.xel.png
./usr/share/metainfo/app.tovali.xel.metainfo.xml"
files=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ { print $6 }' | sort)
[[ $files == "$expected" ]] || fail "the package holds:
$files
expected:
$expected"

# The dependencies come from the linked libraries.
depends=$(dpkg-deb -f "$deb" Depends)
for library in libwebkit2gtk-4.1-0 libgtk-3-0 libavahi-client3 libcurl4 libsecret-1-0 libc6; do
  [[ $depends == *"$library "* || $depends == *"$library," || $depends == *"$library" ]] \
    || fail "Depends lacks $library: $depends"
done

root=$work/root
dpkg-deb -x "$deb" "$root"
desktop-file-validate "$root/usr/share/applications/app.tovali.xel.desktop"
appstreamcli validate --no-net --explain "$root/usr/share/metainfo/app.tovali.xel.metainfo.xml"
# Each icon is as large as the folder it is in says.
for size in 32 128 256; do
  icon=$root/usr/share/icons/hicolor/${size}x${size}/apps/app.tovali.xel.png
  read -r width height < <(od -An -tu1 -j16 -N8 "$icon" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
  [[ $width == "$size" && $height == "$size" ]] || fail "$icon is ${width}x${height}"
done

# The unpacked program, with a profile of its own, until its page has booted: the page sets
# the window's title from its project ("Untitled - Tovali") once its scripts run.
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
until [[ -s $work/display ]]; do
  kill -0 "$xvfb_pid" 2>/dev/null || { cat "$work/xvfb.log" >&2; fail "Xvfb did not start"; }
  sleep 0.05
done
export DISPLAY=":$(head -n1 "$work/display")"
mkdir -p "$work/home" "$work/runtime"
chmod 700 "$work/runtime"
HOME=$work/home XDG_RUNTIME_DIR=$work/runtime XDG_CONFIG_HOME=$work/home/.config \
  XDG_DATA_HOME=$work/home/.local/share XDG_CACHE_HOME=$work/home/.cache \
  GSETTINGS_BACKEND=memory NO_AT_BRIDGE=1 setsid "$root/usr/bin/tovali-xel" >"$work/app.log" 2>&1 &
app_pid=$!
deadline=$((SECONDS + 180))
until xwininfo -root -tree 2>/dev/null | grep -q '"Untitled - Tovali"'; do
  kill -0 "$app_pid" 2>/dev/null || { cat "$work/app.log" >&2; fail "the program ended before its page booted"; }
  ((SECONDS < deadline)) || { cat "$work/app.log" >&2; fail "the page did not boot within 180 s"; }
  sleep 0.1
done
echo "package: $(basename "$deb") installs, validates and boots"

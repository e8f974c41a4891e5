#!/bin/sh
# Runs one secret-store scenario of the sign-in tests in a private session:
#   keyring_session.sh MODE TEST_BINARY GTEST_FILTER
# MODE: keyring (a session bus with an unlocked gnome-keyring), nosecrets (a session bus
# that provides no Secret Service), nobus (no session bus at all).
# HOME, the XDG folders and the sign-in directory live in a fresh temp folder; afterwards
# the scenario's output, the sign-in directory and HOME (keyring files aside) must not
# contain the marker text of the fake secrets.
set -u
mode=$1 bin=$2 filter=$3
marker=LEAKMARK
work=$(mktemp -d "${TMPDIR:-/tmp}/orlim-keyring-XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/home" "$work/run" "$work/tmp"
chmod 700 "$work/run"
export HOME="$work/home" XDG_DATA_HOME="$work/home/.local/share" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_CACHE_HOME="$work/home/.cache" XDG_RUNTIME_DIR="$work/run" TMPDIR="$work/tmp" \
  ORLIM_SIGNIN_DIR="$work/signin" ORLIM_KEYRING_SESSION=1 ORLIM_KEYRING_PASSWORD=testpass
unset DISPLAY WAYLAND_DISPLAY DBUS_SESSION_BUS_ADDRESS
out="$work/out.log"
case "$mode" in
  keyring)
    dbus-run-session -- sh -c '
      printf %s "$ORLIM_KEYRING_PASSWORD" | gnome-keyring-daemon --unlock --components=secrets >/dev/null 2>&1
      exec "$0" --gtest_filter="$1"' "$bin" "$filter" >"$out" 2>&1
    status=$? ;;
  nosecrets)
    cat >"$work/bus.conf" <<CONF
<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=$work/run</listen>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/></policy>
</busconfig>
CONF
    dbus-run-session --config-file="$work/bus.conf" -- "$bin" --gtest_filter="$filter" >"$out" 2>&1
    status=$? ;;
  nobus)
    DBUS_SESSION_BUS_ADDRESS="unix:path=$work/run/no-such-bus" "$bin" --gtest_filter="$filter" >"$out" 2>&1
    status=$? ;;
  *) echo "unknown mode $mode" >&2; exit 2 ;;
esac
cat "$out"
if grep -q "$marker" "$out"; then echo "LEAK: the marker text is in the scenario's output" >&2; status=1; fi
if grep -rlq --exclude-dir=keyrings "$marker" "$work/home" "$work/signin" 2>/dev/null; then
  echo "LEAK: the marker text is in a file under HOME or the sign-in directory" >&2; status=1
fi
exit $status

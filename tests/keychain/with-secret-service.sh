#!/usr/bin/env bash
# Runs a test program inside a private D-Bus session bus with its own
# gnome-keyring-daemon, unlocked with a throw-away password, so that the
# Secret Service tests talk to a real service and never to the user's own
# keyring. The bus, the daemon and their scratch folder end with the program.
#
#   with-secret-service.sh PROGRAM [ARGS...]
#
# The program sees VN_SECRET_SERVICE_PID (the daemon's process id, so a test
# can make the service disappear). When the programs this needs are not
# installed, the program runs without a session and sees
# VN_SECRET_SERVICE_SKIP with the reason instead. Listing tests
# (--gtest_list_tests) needs no service and runs the program directly.
set -u
. "$(dirname "$(readlink -f "$0")")/../support/private-session.sh"

for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

if [ -z "${VN_PRIVATE_SESSION_DIR:-}" ]; then
  missing=()
  for tool in dbus-run-session dbus-daemon dbus-send gnome-keyring-daemon; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    export VN_SECRET_SERVICE_SKIP="not installed: ${missing[*]}"
    exec "$@"
  fi

  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vn-secret-service.XXXXXX") || exit 1
  trap 'rm -rf "$scratch"' EXIT
  # A session bus without service activation: nothing but our daemon can
  # take the Secret Service name, and no prompter is started.
  vn_write_session_conf "$scratch"
  VN_PRIVATE_SESSION_DIR="$scratch" dbus-run-session --config-file="$scratch/session.conf" \
    -- "$0" "$@" 2> >(grep -v 'Failed to set fd limit' >&2)
  exit $?
fi

# Inside the private session.
scratch=$VN_PRIVATE_SESSION_DIR
vn_use_scratch_home "$scratch"

printf '%s' 'vistuno-test-keyring' |
  gnome-keyring-daemon --foreground --unlock --components=secrets >"$scratch/daemon.log" 2>&1 &
daemon=$!

has_owner() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q 'boolean true'
}
for _ in $(seq 1 100); do
  has_owner && break
  kill -0 "$daemon" 2>/dev/null || break
  sleep 0.1
done
if ! has_owner; then
  echo "with-secret-service: gnome-keyring-daemon did not take the Secret Service name" >&2
  cat "$scratch/daemon.log" >&2
  kill "$daemon" 2>/dev/null
  exit 1
fi

export VN_SECRET_SERVICE_PID=$daemon
"$@"
status=$?
kill "$daemon" 2>/dev/null
wait "$daemon" 2>/dev/null
exit $status

#!/usr/bin/env bash
# Runs a graphical program on a virtual X display of its own (Xvfb), inside a
# private D-Bus session bus without service activation, with a scratch home,
# so that it never touches the user's display, session or settings. The
# display, the bus and the scratch folder end with the program.
#
#   with-display.sh PROGRAM [ARGS...]
#
# The program sees DISPLAY, VN_DISPLAY_SCRATCH (the scratch folder, which
# holds home/), GSETTINGS_BACKEND=keyfile (settings live in the scratch home,
# readable by the gsettings tool), and LSAN_OPTIONS naming the project's leak
# suppressions (scripts/lsan.supp) unless it names its own. When Xvfb or
# dbus-run-session is not installed, the program runs as it is and sees
# VN_DISPLAY_SKIP with the reason. Listing tests (--gtest_list_tests) needs no display.
set -u
. "$(dirname "$(readlink -f "$0")")/../../support/private-session.sh"

for arg in "$@"; do
  if [ "$arg" = "--gtest_list_tests" ]; then exec "$@"; fi
done

if [ -z "${VN_DISPLAY_SCRATCH:-}" ]; then
  missing=()
  for tool in Xvfb dbus-run-session dbus-daemon; do
    command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    export VN_DISPLAY_SKIP="not installed: ${missing[*]}"
    exec "$@"
  fi

  scratch=$(mktemp -d "${TMPDIR:-/tmp}/vn-display.XXXXXX") || exit 1
  xvfb=""
  cleanup() {
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null && wait "$xvfb" 2>/dev/null
    rm -rf "$scratch"
  }
  trap cleanup EXIT

  # Xvfb picks a free display number and writes it to the pipe once it
  # accepts connections.
  mkfifo "$scratch/display"
  Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset \
    3>"$scratch/display" >"$scratch/xvfb.log" 2>&1 &
  xvfb=$!
  if ! read -r -t 20 number <"$scratch/display"; then
    echo "with-display: Xvfb did not start" >&2
    cat "$scratch/xvfb.log" >&2
    exit 1
  fi

  # A session bus without service activation: no portal, keyring or
  # accessibility daemon is started on the program's behalf.
  vn_write_session_conf "$scratch"
  DISPLAY=":$number" VN_DISPLAY_SCRATCH="$scratch" \
    dbus-run-session --config-file="$scratch/session.conf" -- "$0" "$@"
  exit $?
fi

# Inside the private session.
scratch=$VN_DISPLAY_SCRATCH
vn_use_scratch_home "$scratch"
export GSETTINGS_BACKEND=keyfile NO_AT_BRIDGE=1
# Caches the desktop libraries keep until the process ends are no leaks of
# ours: the project's suppressions, unless the caller named some.
case "${LSAN_OPTIONS:-}" in
  *suppressions=*) ;;
  *)
    supp="$(dirname "$(readlink -f "$0")")/../../scripts/lsan.supp"
    export LSAN_OPTIONS="suppressions=$(readlink -f "$supp")${LSAN_OPTIONS:+:$LSAN_OPTIONS}"
    ;;
esac
exec "$@"

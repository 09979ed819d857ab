#!/usr/bin/env bash
# Real gThumb on a virtual display with the Vistuno extension: it loads, its
# action is disabled without a selection and enabled with one, and triggering
# it (over D-Bus, as the menu entry or the shortcut would) shows the dialog
# listing the selected photos. Saves screenshots and checks they are not
# blank. Run inside with-display.sh.
#
#   gthumb-extension-test.sh MODULE EXTENSION_FILE OUTPUT_DIR
#
# The extension goes into gThumb's extension folder under a test id of its
# own (and is removed afterwards), so an installed copy is left alone. Exits
# 77 (skipped) when gThumb, its extension folder or the tools are missing.
set -u

module=$1 description=$2 output=$3
skip() {
  echo "skipped: $*"
  exit 77
}
fail() {
  echo "FAILED: $*" >&2
  [ -f "${log:-}" ] && tail -n 40 "$log" >&2
  exit 1
}

[ -n "${VN_DISPLAY_SKIP:-}" ] && skip "$VN_DISPLAY_SKIP"
for tool in gthumb gdbus gsettings import convert xwininfo pkg-config; do
  command -v "$tool" >/dev/null 2>&1 || skip "$tool is not installed"
done
extensions=$(pkg-config --variable=extensionsdir gthumb) || skip "no gthumb.pc"
[ -w "$extensions" ] || skip "cannot write gThumb's extension folder $extensions"
# gThumb hangs at start with the sanitizer runtime preloaded, and cannot load
# a sanitizer build of the extension without it: the plain build runs this.
ldd "$module" | grep -q "libasan" && skip "the extension is a sanitizer build"

id=vistuno_test_$$
scratch=$(mktemp -d "${TMPDIR:-/tmp}/vn-gthumb.XXXXXX") || exit 1
log=$scratch/gthumb.log
gthumb_pid=""
cleanup() {
  [ -n "$gthumb_pid" ] && kill "$gthumb_pid" 2>/dev/null && wait "$gthumb_pid" 2>/dev/null
  rm -f "$extensions/lib$id.so" "$extensions/$id.extension"
  rm -rf "$scratch"
}
trap cleanup EXIT
cp "$module" "$extensions/lib$id.so" || fail "cannot install the module"
cp "$description" "$extensions/$id.extension" || fail "cannot install the description"


# Three photos, a folder and a text file.
photos=$scratch/photos
mkdir -p "$photos/holiday"
for colour in red green blue; do
  convert -size 640x480 "gradient:$colour-white" "$photos/$colour.jpg" || fail "convert"
done
echo "not a photo" >"$photos/notes.txt"

window=/org/gnome/gThumb/window/1
call() { gdbus call --session --dest org.gnome.gThumb --object-path "$window" "$@"; }
# Polls `$@` until it succeeds, for at most 20 seconds.
wait_for() {
  local what=$1
  shift
  for _ in $(seq 1 200); do
    "$@" >/dev/null 2>&1 && return 0
    [ -n "$gthumb_pid" ] && ! kill -0 "$gthumb_pid" 2>/dev/null && fail "gThumb ended while waiting for $what"
    sleep 0.1
  done
  fail "timed out waiting for $what"
}
start_gthumb() {
  gthumb "$photos" >>"$log" 2>&1 &
  gthumb_pid=$!
  wait_for "gThumb's window on the bus" call --method org.gtk.Actions.List
}
stop_gthumb() {
  call --method org.gtk.Actions.Activate quit '[]' '{}' >/dev/null 2>&1
  wait "$gthumb_pid" 2>/dev/null
  gthumb_pid=""
}
action_enabled() { call --method org.gtk.Actions.Describe export-vistuno | grep -q "^((true,"; }
action_disabled() { call --method org.gtk.Actions.Describe export-vistuno | grep -q "^((false,"; }
# A PNG that is not one flat colour.
not_blank() {
  local deviation
  deviation=$(convert "$1" -colorspace Gray -format '%[fx:standard_deviation]' info:) || return 1
  awk -v d="$deviation" 'BEGIN { exit !(d > 0.01) }'
}

# First run: gThumb expands its default extension list into the setting.
start_gthumb
wait_for "the default extensions" sh -c \
  "! gsettings get org.gnome.gthumb.general active-extensions | grep -q \"^\\['default'\\]\$\""
stop_gthumb
active=$(gsettings get org.gnome.gthumb.general active-extensions)
gsettings set org.gnome.gthumb.general active-extensions "${active%]}, '$id']" ||
  fail "cannot enable the extension"

start_gthumb
call --method org.gtk.Actions.List | grep -q "'export-vistuno'" || fail "the extension's action is missing"
wait_for "the action disabled without a selection" action_disabled
# The folder may still be loading: select again until the selection counts.
select_all() {
  call --method org.gtk.Actions.Activate file-list-select-all '[]' '{}' >/dev/null && action_enabled
}
wait_for "the action enabled with a selection" select_all
mkdir -p "$output"
import -window root "$output/gthumb-selection.png" || fail "screenshot"

call --method org.gtk.Actions.Activate export-vistuno '[]' '{}' >/dev/null || fail "cannot trigger"
wait_for "the Vistuno dialog" sh -c "xwininfo -root -tree | grep -q '\"Export to Vistuno\"'"
import -window root "$output/gthumb-vistuno-dialog.png" || fail "screenshot"
for shot in gthumb-selection gthumb-vistuno-dialog; do
  not_blank "$output/$shot.png" || fail "$shot.png is blank"
done
kill -0 "$gthumb_pid" || fail "gThumb ended"
stop_gthumb
echo "gThumb loaded the extension; screenshots in $output"

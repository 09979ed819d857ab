#!/usr/bin/env python3
"""How long gThumb's main loop stands still when Export is pressed: the
plug-in asks for every photo's JPEG before it shows the progress sheet, and
the extension converts ahead (from the moment the export dialog opens) so
that those calls find the photos ready. A measurement, not a test:

    tests/platform/gtk/with-display.sh /usr/bin/python3 tests/gthumb/measure_export_wait.py \\
        CASE MODULE EXTENSION_FILE SERVICE BUNDLE OUTPUT_DIR

CASE "ahead": Export is pressed once the conversions ahead are done (the
user signed in first). CASE "at-once": the size is changed to 1280 pixels
and Export pressed right away, so every conversion happens while the
plug-in waits. Twelve 24-megapixel JPEGs (copies of one camera-sized
picture) either way. Prints the longest time gThumb's main loop took to
answer a D-Bus call (org.gtk.Actions.List, answered on that loop) from
Export until the progress sheet showed, and that time itself.
"""

import os
import shutil
import sys
import subprocess
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gthumb_gui import make_photo, run, wait_for  # noqa: E402

PHOTO_COUNT = 12


# Calls gThumb's window over D-Bus back to back, in a process of its own,
# and prints when each call started and ended (the monotonic clock).
PROBE = """
import sys, time
from gi.repository import Gio, GLib
bus = Gio.bus_get_sync(Gio.BusType.SESSION)
while True:
    started = time.monotonic()
    bus.call_sync("org.gnome.gThumb", "/org/gnome/gThumb/window/1", "org.gtk.Actions", "List",
                  None, GLib.VariantType("(as)"), Gio.DBusCallFlags.NONE, 60000, None)
    print(started, time.monotonic(), flush=True)
"""


def longest_wait(lines, since, until):
    """The longest call that overlapped [since, until]."""
    longest = 0.0
    for line in lines:
        started, ended = map(float, line.split())
        if ended >= since and started <= until:
            longest = max(longest, ended - started)
    return longest


def measure(h, ahead):
    folder = os.path.join(h.scratch, "photos")
    os.makedirs(folder)
    make_photo(os.path.join(folder, "camera-00.jpg"), 6000, 4000, "teal")
    for index in range(1, PHOTO_COUNT):
        shutil.copyfile(os.path.join(folder, "camera-00.jpg"),
                        os.path.join(folder, f"camera-{index:02}.jpg"))
    gthumb = h.open_gthumb(folder)
    gthumb.select_all_and_export()
    h.sign_in(gthumb)
    gthumb.wait_window_gone("signInSheet")
    dialog = gthumb.wait_window("vistunoExport")
    size = gthumb.control(dialog, "uploadSize")
    size.select_child(1)  # 1280 pixels: the conversions start (again)
    if ahead:
        def staged():
            private = os.path.join(h.tmp, f"vistuno-{os.geteuid()}")
            for entry in os.listdir(private):
                if entry.startswith("convert-"):
                    return len(os.listdir(os.path.join(private, entry))) == PHOTO_COUNT
            return False
        wait_for("the conversions ahead", staged, timeout=120)
    calls = os.path.join(h.scratch, "probe.txt")
    with open(calls, "w") as output:
        probe = subprocess.Popen([sys.executable, "-c", PROBE], stdout=output)
    export = gthumb.control(dialog, "exportButton")
    wait_for("the probe's first answer", lambda: os.path.getsize(calls) > 0)
    started = time.monotonic()
    export.do_action(0)
    gthumb.wait_window("progressSheet", timeout=120)
    ended = time.monotonic()
    probe.terminate()
    probe.wait()
    shown = ended - started
    with open(calls) as lines:
        longest = longest_wait([line for line in lines if line.count(" ") == 1], started, ended)
    print(f"{'ahead' if ahead else 'at-once'}: {PHOTO_COUNT} photos of 24 MP at 1280 px: "
          f"progress sheet after {shown:.2f} s, main loop silent for at most "
          f"{longest:.2f} s")


if __name__ == "__main__":
    sys.exit(run({"ahead": lambda h: measure(h, True),
                  "at-once": lambda h: measure(h, False)}))

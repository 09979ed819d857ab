#!/usr/bin/env python3
"""Exports from real gThumb through the Vistuno extension, one scenario per
run (CTest runs each as a test of its own, labelled "gui"):

    gthumb_export_test.py SCENARIO MODULE EXTENSION_FILE SERVICE BUNDLE OUTPUT_DIR

Exit status 0 passed, 1 failed, 77 skipped (no gThumb, no accessibility
bindings, no right to install into gThumb's extension folder, or a sanitizer
build, which gThumb cannot load). Screenshots go to OUTPUT_DIR.
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from gthumb_gui import (  # noqa: E402
    Failure, gsettings_set, jpeg_size, run, wait_for, with_orientation)

# name, width, height, colour
PHOTOS = [
    ("red.jpg", 1600, 1200, "red"),
    ("green.jpg", 1200, 1600, "green"),
    ("blue.png", 1000, 700, "blue"),       # through gThumb's own loader and saver
    ("sideways.jpg", 800, 600, "orange"),  # stored turned: EXIF orientation 6
]
# What each becomes at the default size (640 pixels), upright.
EXPECTED_640 = {
    "red.jpg": (640, 480),
    "green.jpg": (480, 640),
    "blue.jpg": (640, 448),
    "sideways.jpg": (480, 640),
}
SIGN_IN_ERROR_AUTH = "The user name or password is not correct."


def export_dialog_after_sign_in(h, gthumb, **sign_in):
    """Selects everything, opens the export dialog and signs in; the dialog."""
    gthumb.select_all_and_export()
    h.sign_in(gthumb, **sign_in)
    gthumb.wait_window_gone("signInSheet")
    return gthumb.wait_window("vistunoExport")


def entry_follows_the_selection(h):
    folder = h.photos_folder(PHOTOS[:2])
    # Without its bundle the extension says so, in one line.
    gthumb = h.open_gthumb(folder, VISTUNO_BUNDLE=h.scratch)
    gthumb.select_all_and_export()
    error = gthumb.wait_window("vistunoError")
    wait_for("the reason", lambda: "could not be loaded: " + h.scratch + " is not a plug-in bundle"
             in gthumb.texts(error))
    if gthumb.quit() != 0:
        raise Failure("gThumb did not end well")

    gthumb = h.open_gthumb(folder)
    wait_for("the entry disabled without a selection",
             lambda: not gthumb.action_enabled("export-vistuno"), alive=gthumb.alive)
    gthumb.select_all_and_export()
    gthumb.wait_window("vistunoExport")
    # The sign-in sheet comes on its own, on top of the export dialog.
    gthumb.wait_window("signInSheet")


def uploads_the_selection(h):
    folder = h.photos_folder(PHOTOS)
    with_orientation(os.path.join(folder, "sideways.jpg"), 6)
    gthumb = h.open_gthumb(folder)
    gthumb.select_all_and_export()
    h.sign_in(gthumb, screenshot="gthumb-sign-in.png")
    gthumb.wait_window_gone("signInSheet")
    dialog = gthumb.wait_window("vistunoExport")

    # Slow replies keep the progress sheet up long enough to be seen mid-run.
    h.service.set_faults(delay_ms=300)
    gthumb.click(dialog, "exportButton")
    progress = gthumb.wait_window("progressSheet")
    wait_for("two photos on the service", lambda: len(h.service.photos()) >= 2, timeout=30)
    gthumb.save_screenshot(progress, os.path.join(h.output, "gthumb-progress.png"))
    if gthumb.window("progressSheet") is None:
        raise Failure("the run ended before the progress sheet was taken")

    # A run without failures ends with the plug-in's Escape: the dialog goes.
    gthumb.wait_window_gone("vistunoExport", timeout=60)
    photos = h.service.photos()
    stored = h.service.check_stored_intact(photos)
    if sorted(stored) != sorted(EXPECTED_640):
        raise Failure(f"stored {sorted(stored)}, expected {sorted(EXPECTED_640)}")
    for name, data in stored.items():
        if jpeg_size(data) != EXPECTED_640[name]:
            raise Failure(f"{name} stored at {jpeg_size(data)}, expected {EXPECTED_640[name]}")
    albums = {photo["album"] for photo in photos}
    if albums != {"photos"}:  # the folder gThumb shows is the album proposed
        raise Failure(f"stored into {albums}, expected the folder's name")
    # The session goes right after its dialog, with the converted photos.
    wait_for("the temporary folders removed", lambda: not h.uploading_folders())


def original_sends_the_files_themselves(h):
    folder = h.photos_folder([PHOTOS[0], PHOTOS[2]])
    # Not a photo: it must not go up as one, even unconverted.
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not a photo\n")
    gsettings_set("org.gnome.gthumb.browser", "general-filter", "'file::type::is_file'")
    gthumb = h.open_gthumb(folder)
    dialog = export_dialog_after_sign_in(h, gthumb)
    size = gthumb.control(dialog, "uploadSize")
    size.select_child(2)  # the files themselves
    wait_for("the original size chosen", lambda: size.is_child_selected(2))
    gthumb.click(dialog, "exportButton")
    alert = gthumb.wait_window("criticalAlert", timeout=60)
    message = "1 of 3 photos could not be uploaded to Vistuno."
    wait_for("the alert's count", lambda: message in gthumb.texts(alert))
    gthumb.click(alert, "criticalAlertButton")
    stored = h.service.check_stored_intact(h.service.photos())
    if sorted(stored) != ["blue.png", "red.jpg"]:
        raise Failure(f"stored {sorted(stored)}")
    for name in stored:
        if stored[name] != open(os.path.join(folder, name), "rb").read():
            raise Failure(f"{name} is not stored as the file itself")


def wrong_password_shows_the_authentication_text(h):
    folder = h.photos_folder(PHOTOS[:1])
    gthumb = h.open_gthumb(folder)
    gthumb.select_all_and_export()
    sheet = h.sign_in(gthumb, password="not the password")
    wait_for("the authentication text",
             lambda: gthumb.text(sheet, "signInError") == SIGN_IN_ERROR_AUTH)
    if gthumb.window("signInSheet") is None:
        raise Failure("the sign-in sheet closed on a wrong password")
    gthumb.click(sheet, "cancelSignIn")
    gthumb.wait_window_gone("signInSheet")
    if h.service.photos():
        raise Failure("photos were stored without a sign-in")


def stop_mid_run_keeps_only_whole_photos(h):
    folder = h.photos_folder(PHOTOS)
    gthumb = h.open_gthumb(folder)
    dialog = export_dialog_after_sign_in(h, gthumb)
    # Slow replies: the run is still under way once the first photo is stored,
    # and the next upload then stalls, so Stop surely comes mid-run.
    h.service.set_faults(delay_ms=300)
    gthumb.click(dialog, "exportButton")
    progress = gthumb.wait_window("progressSheet")
    wait_for("a photo on the service", lambda: len(h.service.photos()) >= 1, timeout=30)
    h.service.set_faults(stall_seconds=2)
    wait_for("an upload stalled",
             lambda: "stall_uploads=0" in h.service.control("/control/faults").decode(),
             timeout=30)
    if "VistunoUploading" not in h.uploading_folders():
        raise Failure("no temporary folder during the run")
    gthumb.click(progress, "stop")
    gthumb.wait_window_gone("progressSheet")
    wait_for("the temporary folder removed",
             lambda: "VistunoUploading" not in h.uploading_folders())
    # The service answers the cut upload once its stall is over.
    stored_count = len(h.service.photos())
    wait_for("the stalled upload answered",
             lambda: h.service.upload_requests() >= stored_count + 1, timeout=30)
    photos = h.service.photos()
    h.service.check_stored_intact(photos)
    if len(photos) >= len(PHOTOS):
        raise Failure("every photo was stored although the run was stopped")
    if gthumb.window("vistunoExport") is None:
        raise Failure("Stop closed the export dialog")


def bad_files_are_left_out_and_counted(h):
    folder = h.photos_folder(PHOTOS[:3] + [("gone.jpg", 640, 480, "gray"),
                                           ("folder.jpg", 640, 480, "purple")])
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not a photo\n")
    with open(os.path.join(folder, "broken.jpg"), "wb") as broken:
        broken.write(b"\xff\xd8\xff\xe0" + b"\x00" * 2000)
    documents = os.path.join(h.scratch, "documents")
    os.makedirs(documents)
    # Every file in the browser, not only the media files.
    gsettings_set("org.gnome.gthumb.browser", "general-filter", "'file::type::is_file'")
    gthumb = h.open_gthumb(folder, VISTUNO_ERROR_LOG="1", XDG_DOCUMENTS_DIR=documents)
    dialog = export_dialog_after_sign_in(h, gthumb)
    # After the selection was read, one photo goes and another becomes a
    # folder; choosing another size converts the selection again, as it is now.
    os.remove(os.path.join(folder, "gone.jpg"))
    os.remove(os.path.join(folder, "folder.jpg"))
    os.mkdir(os.path.join(folder, "folder.jpg"))
    size = gthumb.control(dialog, "uploadSize")
    size.select_child(1)  # 1280 pixels
    wait_for("1280 pixels chosen", lambda: size.is_child_selected(1))
    gthumb.click(dialog, "exportButton")

    alert = gthumb.wait_window("criticalAlert", timeout=60)
    message = "4 of 7 photos could not be uploaded to Vistuno."
    wait_for("the alert's count", lambda: message in gthumb.texts(alert))
    gthumb.click(alert, "criticalAlertButton")
    gthumb.wait_window_gone("criticalAlert")
    stored = h.service.check_stored_intact(h.service.photos())
    expected = {"red.jpg": (1280, 960), "green.jpg": (960, 1280), "blue.jpg": (1000, 700)}
    if {name: jpeg_size(data) for name, data in stored.items()} != expected:
        raise Failure(f"stored {sorted(stored)}, expected {expected}")
    log = open(os.path.join(documents, "KXErrorLog.txt"), errors="replace").read()
    entries = [line for line in log.splitlines() if "Source/VNExportImageController" in line]
    if len(entries) != 4:
        raise Failure(f"the error log holds {len(entries)} entries for the export, not 4:\n{log}")
    # The dialog stays for another try, which converts the selection again:
    # the photos on the service already are found there, the rest fail again.
    gthumb.click(gthumb.wait_window("vistunoExport"), "exportButton")
    alert = gthumb.wait_window("criticalAlert", timeout=60)
    wait_for("the second alert's count", lambda: message in gthumb.texts(alert))
    gthumb.click(alert, "criticalAlertButton")
    if len(h.service.photos()) != len(expected):
        raise Failure("the second try stored photos again")


def closing_gthumb_mid_run_cancels_it(h):
    folder = h.photos_folder(PHOTOS)
    gthumb = h.open_gthumb(folder)
    dialog = export_dialog_after_sign_in(h, gthumb)
    h.service.set_faults(stall_seconds=5)
    gthumb.click(dialog, "exportButton")
    gthumb.wait_window("progressSheet")
    wait_for("an upload stalled",
             lambda: "stall_uploads=0" in h.service.control("/control/faults").decode(),
             timeout=30)
    if "VistunoUploading" not in h.uploading_folders():
        raise Failure("no temporary folder during the run")
    status = gthumb.quit()
    if status != 0:
        raise Failure(f"gThumb ended with status {status}")
    if h.uploading_folders():
        raise Failure(f"left behind: {h.uploading_folders()}")


def closing_gthumb_during_the_alert(h):
    # The alert runs a nested main loop inside the plug-in's own call: gThumb
    # closing meanwhile must not take the plug-in away under it.
    folder = h.photos_folder(PHOTOS[:1])
    with open(os.path.join(folder, "notes.txt"), "w") as notes:
        notes.write("not a photo\n")
    gsettings_set("org.gnome.gthumb.browser", "general-filter", "'file::type::is_file'")
    gthumb = h.open_gthumb(folder)
    dialog = export_dialog_after_sign_in(h, gthumb)
    gthumb.click(dialog, "exportButton")
    gthumb.wait_window("criticalAlert", timeout=60)
    status = gthumb.quit()
    if status != 0:
        raise Failure(f"gThumb ended with status {status}")
    if h.uploading_folders():
        raise Failure(f"left behind: {h.uploading_folders()}")
    if [photo["name"] for photo in h.service.photos()] != ["red.jpg"]:
        raise Failure("the photo was not stored")


SCENARIOS = {
    "EntryFollowsTheSelection": entry_follows_the_selection,
    "UploadsTheSelection": uploads_the_selection,
    "OriginalSendsTheFilesThemselves": original_sends_the_files_themselves,
    "WrongPasswordShowsTheAuthenticationText": wrong_password_shows_the_authentication_text,
    "StopMidRunKeepsOnlyWholePhotos": stop_mid_run_keeps_only_whole_photos,
    "BadFilesAreLeftOutAndCounted": bad_files_are_left_out_and_counted,
    "ClosingGThumbMidRunCancelsIt": closing_gthumb_mid_run_cancels_it,
    "ClosingGThumbDuringTheAlert": closing_gthumb_during_the_alert,
}

if __name__ == "__main__":
    sys.exit(run(SCENARIOS))

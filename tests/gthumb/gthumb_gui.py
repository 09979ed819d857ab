"""Real gThumb with the Vistuno extension, driven as a user would, on the
virtual display and private session bus that with-display.sh provides.

The harness installs the extension into gThumb's extension folder under a
test id of its own (removed afterwards), enables it through GSettings, starts
vistuno-service on loopback and gThumb on a folder of generated photos, and
reaches every control through the accessibility interface (AT-SPI): each
control and sheet carries its interface-description id as its accessible
name, so a test finds "userName", "signIn", "progressSheet" as a screen
reader would, and acts on the real GTK widgets.

Every wait has a deadline and waits for the event that proves the point.
"""

import os
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time
import urllib.request
import zlib

SKIP = 77

try:
    import gi

    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
except (ImportError, ValueError) as error:  # no python3-gi or no Atspi typelib
    print(f"skipped: the accessibility bindings are missing ({error})")
    sys.exit(SKIP)


class Failure(Exception):
    pass


def wait_for(what, probe, timeout=20.0, interval=0.05, alive=None):
    """Polls `probe` until it returns something true, which it returns;
    fails after `timeout` seconds or as soon as `alive()` is false."""
    deadline = time.monotonic() + timeout
    while True:
        result = probe()
        if result:
            return result
        if alive is not None and not alive():
            raise Failure(f"gThumb ended while waiting for {what}")
        if time.monotonic() > deadline:
            raise Failure(f"timed out waiting for {what}")
        time.sleep(interval)


# --- Photos -----------------------------------------------------------------


def make_photo(path, width, height, colour):
    """A JPEG or PNG (by extension) with a gradient and some texture."""
    subprocess.run(
        ["convert", "-size", f"{width}x{height}", f"gradient:{colour}-white",
         "-attenuate", "0.3", "+noise", "Uniform", "-quality", "92", path],
        check=True)


def with_orientation(path, orientation):
    """Puts an EXIF block holding only `orientation` right after the JPEG's
    start marker."""
    data = open(path, "rb").read()
    assert data[:2] == b"\xff\xd8"
    tiff = (b"MM\x00\x2a" + struct.pack(">I", 8) + struct.pack(">H", 1) +
            struct.pack(">HHIHH", 0x0112, 3, 1, orientation, 0) + struct.pack(">I", 0))
    body = b"Exif\x00\x00" + tiff
    app1 = b"\xff\xe1" + struct.pack(">H", len(body) + 2) + body
    open(path, "wb").write(data[:2] + app1 + data[2:])


def jpeg_size(data):
    """(width, height) from a JPEG's frame header; None when there is none."""
    if data[:2] != b"\xff\xd8":
        return None
    at = 2
    while at + 9 < len(data):
        if data[at] != 0xFF:
            return None
        marker = data[at + 1]
        length = struct.unpack(">H", data[at + 2:at + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            height, width = struct.unpack(">HH", data[at + 5:at + 9])
            return width, height
        at += 2 + length
    return None


def not_blank(png):
    """Whether a screenshot (a PNG file, or its bytes) is more than one flat
    colour."""
    data = png if isinstance(png, bytes) else None
    deviation = subprocess.run(
        ["convert", "png:-" if data else png, "-colorspace", "Gray", "-format",
         "%[fx:standard_deviation]", "info:"],
        input=data, check=True, capture_output=True).stdout
    return float(deviation) > 0.01


# --- The service --------------------------------------------------------------


class Service:
    """vistuno-service on a loopback port with the demo accounts."""

    def __init__(self, program, scratch):
        self.data = os.path.join(scratch, "service")
        self.log_path = os.path.join(scratch, "service.log")
        self.log = open(self.log_path, "w")
        self.process = subprocess.Popen(
            [program, "--listen", "127.0.0.1:0", "--data", self.data, "--demo"],
            stdout=subprocess.PIPE, stderr=self.log, text=True)
        self.url = self.process.stdout.readline().strip()
        if not self.url.startswith("http://"):
            raise Failure("vistuno-service did not start")
        self.address = self.url[len("http://"):]

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(timeout=10)
        self.log.close()

    def control(self, path, method="GET"):
        request = urllib.request.Request(self.url + path, method=method)
        with urllib.request.urlopen(request, timeout=10) as reply:
            return reply.read()

    def set_faults(self, **faults):
        query = "&".join(f"{key}={value}" for key, value in faults.items())
        self.control("/control/faults?" + query, method="POST")

    def photos(self, user="demo"):
        """The photos stored for `user`: dicts of album, name, size, crc, key."""
        text = self.control(f"/control/photos?user={user}").decode()
        photos = []
        for line in text.splitlines():
            album, name, size, crc, key = line.split("\t")
            photos.append({"album": album, "name": name, "size": int(size), "crc": int(crc),
                           "key": key})
        return photos

    def photo_bytes(self, key):
        return self.control(f"/control/photo?key={key}")

    def upload_requests(self):
        """How many uploads the service has answered, by its request log."""
        with open(self.log_path) as log:
            return sum(1 for line in log if line.startswith("POST ") and "fh.upload.php" in line)

    def check_stored_intact(self, photos):
        """Every stored photo's bytes have the size and checksum the plug-in
        sent; the bytes of each, by name."""
        stored = {}
        for photo in photos:
            data = self.photo_bytes(photo["key"])
            if len(data) != photo["size"]:
                raise Failure(f"{photo['name']}: {len(data)} bytes stored, {photo['size']} sent")
            if zlib.crc32(data) & 0x7FFFFFFF != photo["crc"]:
                raise Failure(f"{photo['name']}: the stored bytes do not match their checksum")
            stored[photo["name"]] = data
        return stored


# --- gThumb through the accessibility interface -------------------------------


class GThumb:
    """A gThumb process on a folder, with the extension enabled."""

    def __init__(self, harness, folder, environment):
        self.harness = harness
        self.log_path = os.path.join(harness.scratch, "gthumb.log")
        self.log = open(self.log_path, "a")
        self.process = subprocess.Popen(["gthumb", folder], stdout=self.log, stderr=self.log,
                                        env=environment)
        wait_for("gThumb's window on the bus", lambda: self.call("org.gtk.Actions.List"),
                 alive=self.alive)

    def alive(self):
        return self.process.poll() is None

    def call(self, method, *arguments):
        """A method of gThumb's first window over D-Bus; its reply, or None."""
        result = subprocess.run(
            ["gdbus", "call", "--session", "--dest", "org.gnome.gThumb", "--object-path",
             "/org/gnome/gThumb/window/1", "--method", method, *arguments],
            capture_output=True, text=True)
        return result.stdout if result.returncode == 0 else None

    def activate(self, action):
        if self.call("org.gtk.Actions.Activate", action, "[]", "{}") is None:
            raise Failure(f"cannot activate {action}")

    def action_enabled(self, action):
        reply = self.call("org.gtk.Actions.Describe", action)
        return reply is not None and reply.startswith("((true,")

    def select_all_and_export(self):
        # The folder may still be loading: select again until the entry works.
        def selected():
            self.call("org.gtk.Actions.Activate", "file-list-select-all", "[]", "{}")
            return self.action_enabled("export-vistuno")
        wait_for("the export entry enabled by the selection", selected, alive=self.alive)
        self.activate("export-vistuno")

    def quit(self, timeout=20):
        self.call("org.gtk.Actions.Activate", "quit", "[]", "{}")
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("gThumb did not quit")

    def kill(self):
        if self.alive():
            self.process.kill()
            self.process.wait()

    def application(self):
        desktop = Atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            try:
                if app is not None and app.get_process_id() == self.process.pid:
                    return app
            except gi.repository.GLib.Error:
                continue
        return None

    def window(self, identifier):
        """gThumb's window or dialog named `identifier` while it is on screen."""
        app = self.application()
        if app is None:
            return None
        for index in range(app.get_child_count()):
            window = app.get_child_at_index(index)
            try:
                if window is None or name_of(window) != identifier:
                    continue
                if window.get_state_set().contains(Atspi.StateType.SHOWING):
                    return window
            except gi.repository.GLib.Error:
                continue
        return None

    def wait_window(self, identifier, timeout=20):
        return wait_for(f"the window {identifier}", lambda: self.window(identifier), timeout,
                        alive=self.alive)

    def wait_window_gone(self, identifier, timeout=20):
        wait_for(f"the window {identifier} to close", lambda: self.window(identifier) is None,
                 timeout, alive=self.alive)

    def control(self, window, identifier):
        found = find(window, identifier)
        if found is None:
            raise Failure(f"no control {identifier} in {name_of(window)}")
        return found

    def type_into(self, window, identifier, text):
        self.control(window, identifier).set_text_contents(text)

    def wait_enabled(self, window, identifier):
        control = self.control(window, identifier)
        wait_for(f"{identifier} enabled",
                 lambda: control.get_state_set().contains(Atspi.StateType.SENSITIVE),
                 alive=self.alive)
        return control

    def click(self, window, identifier):
        self.wait_enabled(window, identifier).do_action(0)

    def text(self, window, identifier):
        control = self.control(window, identifier)
        return control.get_text(0, -1)

    def texts(self, window):
        """Every label's text in `window`, one per line."""
        found = []
        collect_labels(window, found)
        return "\n".join(found)

    def screenshot(self, accessible, path="png:-"):
        """The part of the screen that `accessible` covers, as a PNG written
        to `path`; by default its bytes."""
        extents = accessible.get_extents(Atspi.CoordType.SCREEN)
        return subprocess.run(
            ["import", "-window", "root", "-crop",
             f"{extents.width}x{extents.height}+{extents.x}+{extents.y}", "+repage", path],
            check=True, capture_output=True).stdout

    def save_screenshot(self, window, path):
        self.screenshot(window, path)
        if not not_blank(path):
            raise Failure(f"{os.path.basename(path)} is blank")

    def wait_repainted(self, accessible, before):
        """Waits until the screen shows `accessible` otherwise than in the
        screenshot `before`: GTK paints a change on its next frame, a little
        after the accessible state says it happened."""
        wait_for(f"{name_of(accessible)} repainted", lambda: self.screenshot(accessible) != before,
                 alive=self.alive)


def name_of(accessible):
    try:
        return accessible.get_accessible_id() or accessible.get_name()
    except gi.repository.GLib.Error:
        return None


def collect_labels(root, found, depth=0):
    if root is None or depth > 40:
        return
    try:
        if root.get_role() == Atspi.Role.LABEL:
            found.append(root.get_text(0, -1))
        count = root.get_child_count()
    except gi.repository.GLib.Error:
        return
    for index in range(count):
        collect_labels(root.get_child_at_index(index), found, depth + 1)


def find(root, identifier, depth=0):
    """The descendant of `root` whose id (or name) is `identifier`."""
    if root is None or depth > 40:
        return None
    if name_of(root) == identifier:
        return root
    try:
        count = root.get_child_count()
    except gi.repository.GLib.Error:
        return None
    for index in range(count):
        found = find(root.get_child_at_index(index), identifier, depth + 1)
        if found is not None:
            return found
    return None


# --- The harness ----------------------------------------------------------------


class Harness:
    """Everything one scenario needs, cleaned up however it ends."""

    def __init__(self, module, description, service_program, bundle, output):
        self.module = module
        self.description = description
        self.service_program = service_program
        self.bundle = bundle
        self.output = output
        self.scratch = tempfile.mkdtemp(prefix="vn-gthumb-gui.")
        self.tmp = os.path.join(self.scratch, "tmp")
        os.makedirs(self.tmp)
        self.id = f"vistuno_test_{os.getpid()}"
        self.installed = []
        self.processes = []
        self.service = None
        self.gthumb = None

    def check_prerequisites(self):
        for tool in ("gthumb", "gdbus", "gsettings", "import", "convert", "pkg-config"):
            if shutil.which(tool) is None:
                return f"{tool} is not installed"
        if os.environ.get("VN_DISPLAY_SKIP"):
            return os.environ["VN_DISPLAY_SKIP"]
        if not os.path.exists("/usr/libexec/at-spi-bus-launcher"):
            return "at-spi2-core is not installed"
        self.extensions = subprocess.run(
            ["pkg-config", "--variable=extensionsdir", "gthumb"], capture_output=True,
            text=True).stdout.strip()
        if not self.extensions or not os.access(self.extensions, os.W_OK):
            return f"cannot write gThumb's extension folder {self.extensions or '(none)'}"
        # gThumb hangs at start with the sanitizer runtime preloaded, and cannot
        # load a sanitizer build of the extension without it.
        libraries = subprocess.run(["ldd", self.module], capture_output=True, text=True).stdout
        if "libasan" in libraries:
            return "the extension is a sanitizer build"
        return None

    def environment(self, **extra):
        environment = dict(os.environ)
        environment.pop("NO_AT_BRIDGE", None)
        environment.update({
            "VISTUNO_BUNDLE": self.bundle,
            "VISTUNO_SERVICE_HOST": self.service.address,
            "VISTUNO_UPLOAD_HOST": self.service.address,
            "TMPDIR": self.tmp,
            "LANG": "C.UTF-8",
            "LANGUAGE": "en",
        })
        environment.update(extra)
        return environment

    def start(self):
        # The accessibility bus, which the private session does not start by itself.
        launcher = subprocess.Popen(["/usr/libexec/at-spi-bus-launcher", "--launch-immediately"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(launcher)
        for source, name in ((self.module, f"lib{self.id}.so"),
                             (self.description, f"{self.id}.extension")):
            target = os.path.join(self.extensions, name)
            shutil.copyfile(source, target)
            self.installed.append(target)
        self.service = Service(self.service_program, self.scratch)
        # gThumb expands its default extension list into the setting on its
        # first run; the extension is added to the expanded list.
        environment = self.environment()
        empty = os.path.join(self.scratch, "empty")
        os.makedirs(empty)
        first = GThumb(self, empty, environment)
        wait_for("gThumb's default extensions", lambda: gsettings_get(
            "org.gnome.gthumb.general", "active-extensions") != "['default']", alive=first.alive)
        first.quit()
        active = gsettings_get("org.gnome.gthumb.general", "active-extensions")
        gsettings_set("org.gnome.gthumb.general", "active-extensions",
                      active[:-1] + f", '{self.id}']")

    def open_gthumb(self, folder, **environment):
        self.gthumb = GThumb(self, folder, self.environment(**environment))
        if "'export-vistuno'" not in (self.gthumb.call("org.gtk.Actions.List") or ""):
            raise Failure("the extension's action is missing")
        return self.gthumb

    def photos_folder(self, photos):
        """A folder holding `photos`: (name, width, height, colour) each."""
        folder = os.path.join(self.scratch, "photos")
        os.makedirs(folder, exist_ok=True)
        for name, width, height, colour in photos:
            make_photo(os.path.join(folder, name), width, height, colour)
        return folder

    def uploading_folders(self):
        """What the plug-in and the converter left in the private temporary folder."""
        private = os.path.join(self.tmp, f"vistuno-{os.geteuid()}")
        return sorted(os.listdir(private)) if os.path.isdir(private) else []

    def sign_in(self, gthumb, user="demo", password="demo", screenshot=None):
        sheet = gthumb.wait_window("signInSheet")
        button = gthumb.control(sheet, "signIn")

        def painted():
            shot = gthumb.screenshot(button)
            return shot if not_blank(shot) else None
        disabled = wait_for("the sign-in sheet painted", painted, alive=gthumb.alive)
        gthumb.type_into(sheet, "userName", user)
        gthumb.type_into(sheet, "password", password)
        sign_in = gthumb.wait_enabled(sheet, "signIn")
        if screenshot:
            gthumb.wait_repainted(sign_in, disabled)
            gthumb.save_screenshot(sheet, os.path.join(self.output, screenshot))
        gthumb.click(sheet, "signIn")
        return sheet

    def finish(self):
        if self.gthumb is not None:
            self.gthumb.kill()
        if self.service is not None and self.service.process.poll() is None:
            self.service.stop()
        for process in self.processes:
            process.terminate()
            process.wait()
        for path in self.installed:
            os.remove(path)
        shutil.rmtree(self.scratch, ignore_errors=True)

    def show_logs(self):
        for name in ("gthumb.log", "service.log"):
            path = os.path.join(self.scratch, name)
            if os.path.exists(path):
                lines = open(path, errors="replace").read().splitlines()[-40:]
                print(f"--- {name}", *lines, sep="\n", file=sys.stderr)


def gsettings_get(schema, key):
    return subprocess.run(["gsettings", "get", schema, key], capture_output=True,
                          text=True).stdout.strip()


def gsettings_set(schema, key, value):
    subprocess.run(["gsettings", "set", schema, key, value], check=True)


def run(scenarios):
    """Runs the scenario named by the command line:
    gthumb_gui.py SCENARIO MODULE EXTENSION_FILE SERVICE BUNDLE OUTPUT_DIR"""
    name, module, description, service, bundle, output = sys.argv[1:7]
    os.makedirs(output, exist_ok=True)
    harness = Harness(module, description, service, bundle, output)
    reason = harness.check_prerequisites()
    if reason:
        print(f"skipped: {reason}")
        shutil.rmtree(harness.scratch, ignore_errors=True)
        return SKIP
    started = time.monotonic()
    try:
        harness.start()
        scenarios[name](harness)
    except Failure as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        harness.show_logs()
        return 1
    finally:
        harness.finish()
    print(f"{name}: passed in {time.monotonic() - started:.1f} s")
    return 0

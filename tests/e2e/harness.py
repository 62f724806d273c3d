"""End-to-end harness: the real corvale-desktop in a real window under Xvfb with openbox, on a private session bus,
with a temporary HOME, and stand-ins for everything outside the program.

    with Session() as s:
        notes = s.start_notification_server()
        shell = s.start_shell()
        wid = s.wait_window("Corvale")
        s.click(300, 40)
        notes.wait_for(lambda r: r["summary"] == "...")

Every process that a session starts is ended by PID when the session ends, in reverse order, with its process group
and with every descendant that it left behind (this process is their subreaper, so none becomes a zombie of PID 1).
"""

import ctypes
import json
import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from collections import Counter, namedtuple
from pathlib import Path

import dbus

from standins import CONTROL_PATH, NOTIFY_CONTROL_IFACE, PORTAL_CONTROL_IFACE, TRAY_CONTROL_IFACE, plain
from webservers import SERVERS, WAIT_FOR_PORTS, download_body  # noqa: F401  (SERVERS, download_body: for tests)

HERE = Path(__file__).resolve().parent
REPO = HERE.parent.parent
PYTHON = "/usr/bin/python3"  # the interpreter that has python3-dbus and python3-gi
CONVERT = "/usr/bin/convert"  # ImageMagick's own, whatever PATH holds
SCREEN = (1920, 1200)
DEFAULT_TIMEOUT = 60
PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"

Geometry = namedtuple("Geometry", "x y width height")
# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print first when they find a fault.
SANITIZER_REPORT = re.compile(r"^.*(ERROR: (Address|Leak)Sanitizer|: runtime error: ).*$", re.MULTILINE)

_PR_SET_CHILD_SUBREAPER = 36
ctypes.CDLL(None, use_errno=True).prctl(_PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0)


def wait_until(probe, timeout=DEFAULT_TIMEOUT, interval=0.2, message="condition"):
    """Calls probe until it answers something truthy and returns that; fails after timeout seconds."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {message}")
        time.sleep(interval)


def artifacts_dir():
    """Where tests keep files for a person to look at: CORVALE_E2E_ARTIFACTS, else beside the binary."""
    path = os.environ.get("CORVALE_E2E_ARTIFACTS")
    if not path:
        binary = os.environ.get("CORVALE_BINARY")
        path = str(Path(binary).resolve().parent / "e2e-artifacts") if binary else str(REPO / "build-e2e/e2e-artifacts")
    Path(path).mkdir(parents=True, exist_ok=True)
    return Path(path)


# --- processes ---

def _proc_table():
    """pid -> (ppid, state) of every process now."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", "rb") as f:
                stat = f.read().decode("latin-1")
        except OSError:
            continue
        fields = stat[stat.rindex(")") + 2:].split()
        table[int(entry)] = (int(fields[1]), fields[0])
    return table


def descendants(pids):
    """The given live pids and all their descendants."""
    table = _proc_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    found, todo = set(), [p for p in pids if p in table]
    while todo:
        pid = todo.pop()
        if pid not in found:
            found.add(pid)
            todo += children.get(pid, [])
    return found


def alive(pid):
    """True while the pid exists (a zombie counts: it has not been reaped)."""
    return os.path.exists(f"/proc/{pid}")


def processes_with_env(marker):
    """Live processes anywhere whose environment contains the text marker (such as the session's HOME)."""
    needle = marker.encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                with open(f"/proc/{entry}/environ", "rb") as f:
                    if needle in f.read():
                        found.append(int(entry))
            except OSError:
                pass
    return found


def _end_process(proc, grace=5):
    """Ends a process that we started, with its process group, and reaps it."""
    if proc.poll() is None:
        try:
            os.killpg(proc.pid, signal.SIGTERM)
        except ProcessLookupError:
            pass
        try:
            proc.wait(grace)
        except subprocess.TimeoutExpired:
            pass
    # What is left of its group (helpers of a process that already ended, or one that ignored SIGTERM).
    try:
        os.killpg(proc.pid, signal.SIGKILL)
    except (ProcessLookupError, PermissionError):
        pass
    proc.wait()
    _STARTED.discard(proc.pid)


def _reap(pids, timeout=10):
    """Kills and reaps left-over descendants (now our children, as their subreaper) by PID."""
    deadline = time.monotonic() + timeout
    for pid in pids:
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            continue
    for pid in pids:
        while alive(pid) and time.monotonic() < deadline:
            try:
                if os.waitpid(pid, os.WNOHANG)[0] == pid:
                    break
            except ChildProcessError:
                pass  # not ours: its own parent reaps it
            time.sleep(0.05)


_STARTED = set()  # pids of the processes that sessions started themselves, reaped through their Popen


def _orphans():
    """Zombie children of this process that no session started: descendants left to us as their subreaper.
    Tests start their own processes through Session.spawn, so none of theirs is taken for one."""
    me = os.getpid()
    return [pid for pid, (ppid, state) in _proc_table().items() if ppid == me and state == "Z" and pid not in _STARTED]


def _read_line(stream, timeout, what):
    """The first line a started process prints, within timeout seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    fd = stream.fileno()
    while b"\n" not in data:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError(f"{what} did not get ready within {timeout} s")
        chunk = os.read(fd, 4096)
        if not chunk:
            raise AssertionError(f"{what} ended before it got ready")
        data += chunk
    return data.split(b"\n", 1)[0].decode()


# --- images ---

class Image:
    """An RGB picture read through ImageMagick as PPM; pixels are '#rrggbb' texts."""

    def __init__(self, width, height, data):
        self.width, self.height, self._data = width, height, data

    @classmethod
    def read(cls, path):
        ppm = subprocess.run([CONVERT, str(path), "-alpha", "off", "-depth", "8", "ppm:-"],
                             check=True, capture_output=True, timeout=60).stdout
        # P6 header: magic, width, height, maxval, each separated by white space.
        parts = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", ppm)
        width, height = int(parts.group(1)), int(parts.group(2))
        return cls(width, height, ppm[parts.end():parts.end() + width * height * 3])

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return "#%02x%02x%02x" % tuple(self._data[i:i + 3])

    def crop(self, x, y, width, height):
        rows = [self._data[((y + r) * self.width + x) * 3:((y + r) * self.width + x + width) * 3]
                for r in range(height)]
        return Image(width, height, b"".join(rows))

    def colours(self):
        """How many pixels have each colour."""
        data = self._data
        return Counter("#%02x%02x%02x" % (data[i], data[i + 1], data[i + 2]) for i in range(0, len(data), 3))


def pixel(png_path, x, y):
    return Image.read(png_path).pixel(x, y)


# --- stand-ins ---

class Recorder:
    """Reads the JSON-lines records of a stand-in; `kind` names the record type, as the stand-in writes it."""

    kind = None

    def __init__(self, session, name, records_path, proc):
        self.session, self.name, self.path, self.proc = session, name, Path(records_path), proc

    def records(self, kind=None):
        try:
            text = self.path.read_text(encoding="utf-8")
        except FileNotFoundError:
            return []
        lines = text.split("\n")[:-1]  # a last line without its line end is still being written
        kind = kind or self.kind
        return [r for r in map(json.loads, lines) if kind is None or r["kind"] == kind]

    def wait_for(self, predicate=None, kind=None, timeout=DEFAULT_TIMEOUT, message=None):
        """The first record of the kind that satisfies predicate, waiting up to timeout seconds."""
        def probe():
            for r in self.records(kind):
                if predicate is None or predicate(r):
                    return r
            return None
        return wait_until(probe, timeout, message=message or f"a {kind or self.kind} record of {self.name}")

    def wait_count(self, count, kind=None, timeout=DEFAULT_TIMEOUT):
        """The records of the kind once there are at least count of them."""
        return wait_until(lambda: len(r := self.records(kind)) >= count and r, timeout,
                          message=f"{count} {kind or self.kind} records of {self.name}")


class NotificationServer(Recorder):
    """Owns org.freedesktop.Notifications. Records "notify" (id, app_name, replaces_id, app_icon, summary, body,
    actions, hints: the keys, timeout, sender), "close" (id), "get_capabilities", "get_server_information"."""

    kind = "notify"

    def notifications(self):
        return self.records("notify")

    def release(self):
        """Answers the GetCapabilities calls that a server started with hold_capabilities keeps waiting."""
        control = self.session.bus().get_object("org.freedesktop.Notifications", CONTROL_PATH, introspect=False)
        control.Release(dbus_interface=NOTIFY_CONTROL_IFACE)


class TrayHost(Recorder):
    """A StatusNotifierWatcher. Records "register_item" (sender, argument, service, path), "unregister_item"
    (service, path) when the item's owner leaves the bus, "register_host", "host" (registered: each set_host), and
    "item_seen" (service, path, ok) each time it has read an item's properties: after the item's registration and
    after each set_host. The other methods talk to the registered item over the bus as a tray would."""

    kind = "register_item"

    def wait_seen(self, count=1, timeout=DEFAULT_TIMEOUT):
        """Waits until the watcher has read the item's properties count times in all: the item has then handled
        everything that the watcher sent before."""
        return self.wait_count(count, "item_seen", timeout)

    def set_host(self, registered):
        """Takes the desktop's tray host away (False) or brings it back, with the watcher's signals; answers once
        every registered item has read its properties after the change."""
        control = self.session.bus().get_object("org.kde.StatusNotifierWatcher", CONTROL_PATH, introspect=False)
        control.SetHost(dbus.Boolean(registered), dbus_interface=TRAY_CONTROL_IFACE)

    def wait_item(self, timeout=DEFAULT_TIMEOUT):
        """(bus name, object path) of the first registered item."""
        r = self.wait_for(timeout=timeout, message="a tray item to register")
        return r["service"], r["path"]

    def _object(self, service, path):
        return self.session.bus().get_object(service, path, introspect=False)

    def item_properties(self, timeout=DEFAULT_TIMEOUT):
        """Every org.kde.StatusNotifierItem property of the item (Id, Title, ToolTip, Menu...), as plain values."""
        service, path = self.wait_item(timeout)
        item = self._object(service, path)
        return plain(item.GetAll("org.kde.StatusNotifierItem", dbus_interface="org.freedesktop.DBus.Properties"))

    def _menu(self, timeout):
        service, _ = self.wait_item(timeout)
        return self._object(service, self.item_properties(timeout)["Menu"])

    def menu_layout(self, timeout=DEFAULT_TIMEOUT):
        """The item's menu as [(id, label)], depth first, in menu order (com.canonical.dbusmenu GetLayout)."""
        _, layout = self._menu(timeout).GetLayout(dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature="s"),
                                                  dbus_interface="com.canonical.dbusmenu")
        entries = []

        def walk(node):
            for child in node[2]:
                entries.append((int(child[0]), str(child[1].get("label", ""))))
                walk(child)
        walk(layout)
        return entries

    def activate(self, item, timeout=DEFAULT_TIMEOUT):
        """Chooses a menu item as a user does, by its label or id: Event(id, "clicked", int32 0, 0)."""
        menu = self._menu(timeout)
        if isinstance(item, str):
            ids = [i for i, label in self.menu_layout(timeout) if label == item]
            if not ids:
                raise AssertionError(f"no tray menu item {item!r} in {self.menu_layout(timeout)}")
            item = ids[0]
        menu.Event(dbus.Int32(item), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(0),
                   dbus_interface="com.canonical.dbusmenu")


class LauncherRecorder(Recorder):
    """Owns com.canonical.Unity and records every com.canonical.Unity.LauncherEntry.Update signal as "update"
    (sender, path, app_uri, count, count_visible, properties: all of them)."""

    kind = "update"

    def updates(self):
        return self.records("update")


class PortalSettings(Recorder):
    """The settings portal at /org/freedesktop/portal/desktop. Records "read" (method Read or ReadOne,
    namespace, key), "read_all" (namespaces) and "changed" (each change made by set_color_scheme)."""

    kind = "read"
    NONE, DARK, LIGHT = 0, 1, 2

    def set_color_scheme(self, value):
        """Changes org.freedesktop.appearance color-scheme and emits SettingChanged."""
        control = self.session.bus().get_object("org.freedesktop.portal.Desktop", CONTROL_PATH, introspect=False)
        control.SetColorScheme(dbus.UInt32(value), dbus_interface=PORTAL_CONTROL_IFACE)


class WebServers(Recorder):
    """The module web apps on loopback (webservers.SERVERS). Records "request" (origin, method, path, headers),
    "report" (origin, path, body: what a page posted to /report) and "error" (origin, error)."""

    kind = "report"
    PHOTOS = "https://127.0.0.1:28441"
    VIEWER = "https://127.0.0.1:28442"
    MESSAGING = "https://127.0.0.1:28443"
    MESSAGING_HTTP = "http://127.0.0.1:28444"
    MESSAGING_OTHER_HOST = "https://127.0.0.2:28443"

    def reports(self):
        return self.records("report")

    def requests(self):
        return self.records("request")


def tls_dir():
    """The folder of the test certificate that the loopback build trusts (tools/make-test-cert.sh)."""
    path = os.environ.get("CORVALE_E2E_TLS_DIR")
    if not path or not Path(path, "cert.pem").is_file():
        raise AssertionError("CORVALE_E2E_TLS_DIR must name the folder of the test certificate that the binary "
                             "was built to trust (cmake -DCORVALE_TEST_TLS_CERT=...; run through ctest)")
    return Path(path)


# --- the shell ---

class Shell:
    """The running program. stdout and stderr go to files in the session folder."""

    def __init__(self, proc, stdout_path, stderr_path):
        self.proc, self.stdout_path, self.stderr_path = proc, Path(stdout_path), Path(stderr_path)

    @property
    def pid(self):
        return self.proc.pid

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=DEFAULT_TIMEOUT):
        """The exit status (negative: the signal that ended it); fails if it still runs after timeout seconds."""
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise AssertionError(f"the shell still runs after {timeout} s") from None

    def kill(self):
        _end_process(self.proc, grace=0)

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def stdout(self):
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")


# --- the session ---

class Session:
    """A private desktop: X display with openbox, session bus, temporary HOME. Use as a context manager.

    keep: keep the session folder afterwards (it is also kept when the with-block fails, or when CORVALE_E2E_KEEP
    is set); its path is printed to standard error."""

    def __init__(self, keep=False):
        self.keep = keep or bool(os.environ.get("CORVALE_E2E_KEEP"))
        self._procs = []  # (name, Popen), in start order
        self._bus = None
        self.window = None

    # Set-up and tear-down.

    def __enter__(self):
        self.dir = Path(tempfile.mkdtemp(prefix="corvale-e2e-"))
        self.home = self.dir / "home"
        try:
            self._make_home()
            self._start_display()
            self._start_window_manager()
            self._start_bus()
        except BaseException:
            self.__exit__(*sys.exc_info())
            raise
        return self

    def __exit__(self, exc_type, exc, tb):
        if self._bus is not None:
            self._bus.close()
            self._bus = None
        left = self.process_tree() - {p.pid for _, p in self._procs}
        for _, proc in reversed(self._procs):
            _end_process(proc)
        _reap(left)
        # Anything that escaped the process tree still carries the session's HOME in its environment.
        _reap(processes_with_env(f"HOME={self.home}\0"))
        _reap(_orphans())
        report = None if exc_type is not None else self._sanitizer_report()
        if exc_type is not None or report:
            for log in sorted(self.logs.glob("shell-*.err")):
                text = log.read_text(errors="replace")
                if text:
                    print(f"--- {log.name} (last part) ---\n{text[-4000:]}", file=sys.stderr)
        if self.keep or exc_type is not None or report:
            print(f"e2e session folder kept: {self.dir}", file=sys.stderr)
        else:
            shutil.rmtree(self.dir, ignore_errors=True)
        if report:
            raise AssertionError(f"the shell's sanitizer reported a fault: {report}")
        return False

    def _sanitizer_report(self):
        """The first line of a sanitizer report in a shell's standard error (a sanitizer build's shell), if any."""
        for log in sorted(self.logs.glob("shell-*.err")):
            found = SANITIZER_REPORT.search(log.read_text(errors="replace"))
            if found:
                return f"{log.name}: {found.group(0).strip()}"
        return None

    def _make_home(self):
        self.home = self.dir / "home"
        self.config_home = self.home / ".config"
        self.data_home = self.home / ".local/share"
        self.cache_home = self.home / ".cache"
        self.downloads = self.home / "Downloads"
        self.runtime_dir = self.dir / "runtime"
        self.logs = self.dir / "logs"
        for d in (self.config_home, self.data_home, self.cache_home, self.downloads, self.logs):
            d.mkdir(parents=True)
        self.runtime_dir.mkdir(mode=0o700)
        os.chmod(self.runtime_dir, 0o700)
        (self.config_home / "user-dirs.dirs").write_text('XDG_DOWNLOAD_DIR="$HOME/Downloads"\n')
        self.app_data_dir = self.data_home / "com.corvale.desktop"

    def spawn(self, name, argv, env=None, stdout=None, **kwargs):
        """Starts a process in its own process group, ended with the session; its output goes to logs/NAME.out
        and logs/NAME.err. env defaults to the session's."""
        out = stdout if stdout is not None else open(self.logs / f"{name}.out", "wb")
        err = open(self.logs / f"{name}.err", "wb")
        try:
            proc = subprocess.Popen(argv, env=env if env is not None else self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, start_new_session=True, **kwargs)
        finally:
            err.close()
            if stdout is None:
                out.close()
        self._procs.append((name, proc))
        _STARTED.add(proc.pid)
        return proc

    def _start_display(self):
        read_fd, write_fd = os.pipe()
        try:
            # Xvfb tries display numbers itself until one is free and writes it when it accepts connections.
            argv = ["Xvfb", "-displayfd", str(write_fd), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                    "-nolisten", "tcp", "-noreset"]
            self.spawn("xvfb", argv, env={"PATH": PATH}, pass_fds=(write_fd,))
            os.close(write_fd)
            write_fd = None
            with os.fdopen(read_fd, "rb") as r:
                read_fd = None
                number = _read_line(r, 30, "Xvfb").strip()
        finally:
            for fd in (read_fd, write_fd):
                if fd is not None:
                    os.close(fd)
        self.display = f":{number}"
        self.env = self._base_env()
        wait_until(lambda: subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0,
                   30, message=f"the X display {self.display}")

    def _base_env(self):
        return {
            "PATH": PATH,
            "LANG": "C.UTF-8",
            "DISPLAY": self.display,
            "GDK_BACKEND": "x11",
            "NO_AT_BRIDGE": "1",
            "HOME": str(self.home),
            "XDG_CONFIG_HOME": str(self.config_home),
            "XDG_DATA_HOME": str(self.data_home),
            "XDG_CACHE_HOME": str(self.cache_home),
            "XDG_RUNTIME_DIR": str(self.runtime_dir),
            "PYTHONDONTWRITEBYTECODE": "1",
        }

    def _start_window_manager(self):
        self.spawn("openbox", ["openbox", "--sm-disable", "--config-file", str(HERE / "openbox-rc.xml")])
        wait_until(lambda: "window id #" in self._run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"], check=False),
                   30, message="openbox to manage the display")

    def _start_bus(self):
        bus_dir = self.dir / "bus"
        (bus_dir / "services").mkdir(parents=True)
        # The session bus's policy without the host's service files: nothing gets started by D-Bus activation
        # (dconf, accessibility, proxy helpers), so every process on this bus is one that we end.
        (bus_dir / "session.conf").write_text(f"""<busconfig>
  <type>session</type>
  <listen>unix:dir={bus_dir}</listen>
  <auth>EXTERNAL</auth>
  <servicedir>{bus_dir / "services"}</servicedir>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
""")
        proc = self.spawn("dbus-daemon", ["dbus-daemon", f"--config-file={bus_dir / 'session.conf'}",
                                           "--print-address=1", "--nofork"], stdout=subprocess.PIPE)
        self.bus_address = _read_line(proc.stdout, 30, "dbus-daemon").strip()
        proc.stdout.close()
        self.env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address

    def bus(self):
        """This process's own connection to the session's bus (for talking to the program like a desktop)."""
        if self._bus is None:
            self._bus = dbus.bus.BusConnection(self.bus_address)
        return self._bus

    def process_tree(self):
        """The live PIDs of every process this session started and of all their descendants, also of those that
        lost their parent and were handed to this process as their subreaper."""
        me, ours = os.getpid(), set(processes_with_env(f"HOME={self.home}\0"))
        adopted = [pid for pid, (ppid, _) in _proc_table().items() if ppid == me and pid not in _STARTED and pid in ours]
        return descendants([p.pid for _, p in self._procs] + adopted)

    # Programs.

    def start_shell(self, binary=None, env_overrides=None, args=()):
        binary = binary or os.environ.get("CORVALE_BINARY")
        if not binary or not os.access(binary, os.X_OK):
            raise AssertionError(f"no shell binary: set CORVALE_BINARY (got {binary!r})")
        env = dict(self.env)
        for key, value in (env_overrides or {}).items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        n = sum(1 for name, _ in self._procs if name.startswith("shell"))
        name = f"shell-{n}"
        proc = self.spawn(name, [binary, *args], env=env)
        return Shell(proc, self.logs / f"{name}.out", self.logs / f"{name}.err")

    def start_recorded(self, cls, name, script, *args, ready_timeout=30):
        """Starts a Python helper `script ARGS... RECORDS` that prints "ready" when set up and writes JSON-lines
        records; waits for it and answers cls (a Recorder) over its records."""
        records = self.dir / f"{name}.jsonl"
        argv = [PYTHON, str(HERE / script), *args, str(records)]
        proc = self.spawn(name, argv, stdout=subprocess.PIPE)
        try:
            _read_line(proc.stdout, ready_timeout, name)
        except AssertionError as e:
            log = (self.logs / f"{name}.err").read_text(errors="replace")[-3000:]
            raise AssertionError(f"{e}; its standard error:\n{log}") from None
        finally:
            proc.stdout.close()
        return cls(self, name, records, proc)

    def _start_standin(self, cls, role, *extra):
        return self.start_recorded(cls, role, "standins.py", *extra, role)

    def start_notification_server(self, capabilities=("body",), hold_capabilities=False):
        """hold_capabilities: GetCapabilities is answered only once the server's release() is called."""
        extra = ["--capabilities", ",".join(capabilities)] + (["--hold-capabilities"] if hold_capabilities else [])
        return self._start_standin(NotificationServer, "notifications", *extra)

    def start_tray_host(self, host=True):
        """The desktop's tray watcher; host=False: one that has no host to show the items."""
        return self._start_standin(TrayHost, "tray", *([] if host else ["--no-host"]))

    def start_system_tray(self):
        """An old-style XEmbed system tray: the owner of the screen's tray selection (system_tray.py)."""
        return self.start_recorded(Recorder, "system-tray", "system_tray.py")

    def start_launcher_recorder(self):
        return self._start_standin(LauncherRecorder, "launcher")

    def start_portal_settings(self, color_scheme=PortalSettings.NONE):
        return self._start_standin(PortalSettings, "portal", "--color-scheme", str(color_scheme))

    def start_web_servers(self):
        """The module web apps on their fixed ports; waits while another test run on this machine holds them."""
        certs = tls_dir()
        return self.start_recorded(WebServers, "web", "webservers.py", str(HERE / "pages"), str(certs / "cert.pem"),
                                   str(certs / "key.pem"), ready_timeout=WAIT_FOR_PORTS + 30)

    # The display.

    def _run(self, argv, check=True, timeout=30):
        done = subprocess.run(argv, env=self.env, capture_output=True, text=True, timeout=timeout)
        if check and done.returncode != 0:
            raise AssertionError(f"{' '.join(argv)} failed ({done.returncode}): {done.stderr.strip()}")
        return done.stdout

    def find_windows(self, name):
        """Ids of the visible windows whose whole title is name."""
        out = self._run(["xdotool", "search", "--onlyvisible", "--name", f"^{re.escape(name)}$"], check=False)
        return [int(line) for line in out.split()]

    def wait_window(self, name="Corvale", timeout=DEFAULT_TIMEOUT):
        """The X window id of the visible window titled name; later input helpers default to it."""
        self.window = wait_until(lambda: (self.find_windows(name) or [None])[0], timeout,
                                 message=f"a visible window titled {name!r}")
        return self.window

    def _xwininfo(self, wid):
        return self._run(["xwininfo", "-id", str(wid or self.window)])

    def window_geometry(self, wid=None):
        """Inner size and absolute position of the window (the client area, without the frame)."""
        info = self._xwininfo(wid)

        def field(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", info).group(1))
        return Geometry(field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
                        field("Height"))

    def is_viewable(self, wid=None):
        return "Map State: IsViewable" in self._xwininfo(wid)

    def window_name(self, wid=None):
        return self._run(["xdotool", "getwindowname", str(wid or self.window)]).rstrip("\n")

    def screenshot(self, path):
        """The whole screen as a PNG at path."""
        self._run(["import", "-window", "root", str(path)], timeout=60)
        return Path(path)

    def capture_window(self, path, wid=None):
        """Takes a screenshot to path and answers the window's part of it, in window coordinates."""
        geo = self.window_geometry(wid)
        return Image.read(self.screenshot(path)).crop(max(geo.x, 0), max(geo.y, 0),
                                                      min(geo.width, SCREEN[0] - max(geo.x, 0)),
                                                      min(geo.height, SCREEN[1] - max(geo.y, 0)))

    def click(self, x, y, button=1, double=False, wid=None):
        """A real pointer click at window-relative (x, y)."""
        repeat = ["--repeat", "2", "--delay", "80"] if double else []
        self._run(["xdotool", "mousemove", "--window", str(wid or self.window), str(x), str(y),
                   "click", *repeat, str(button)])

    def key(self, *keys, wid=None):
        """Key presses (xdotool names such as "ctrl+r", "Escape") to the window, which is focused first."""
        self.activate(wid)
        self._run(["xdotool", "key", "--clearmodifiers", *keys])

    def activate(self, wid=None):
        """Asks the window manager to focus and raise the window, and waits until it has."""
        self._run(["xdotool", "windowactivate", "--sync", str(wid or self.window)])

    def resize(self, wid, width, height):
        """Asks for a new inner size; the window manager applies the program's size hints."""
        self._run(["xdotool", "windowsize", str(wid or self.window), str(width), str(height)])

    def request_close(self, wid=None):
        """A close request as a desktop's close button sends it: _NET_CLOSE_WINDOW to the window manager, which
        sends WM_DELETE_WINDOW to the program (never XDestroyWindow or XKillClient)."""
        _send_net_close_window(self.display, wid or self.window)


# --- a close request through Xlib (xdotool has only XDestroyWindow and XKillClient) ---

class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


def _send_net_close_window(display, wid):
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                               ctypes.POINTER(_XEvent)]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(display.encode())
    if not dpy:
        raise AssertionError(f"cannot open the X display {display}")
    try:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.send_event = 1
        event.xclient.window = wid
        event.xclient.message_type = x11.XInternAtom(dpy, b"_NET_CLOSE_WINDOW", 0)
        event.xclient.format = 32
        event.xclient.data[0] = 0  # timestamp: CurrentTime
        event.xclient.data[1] = 2  # source: a pager or task bar, as a desktop's own close button
        substructure = (1 << 19) | (1 << 20)  # SubstructureNotifyMask | SubstructureRedirectMask
        if not x11.XSendEvent(dpy, x11.XDefaultRootWindow(dpy), 0, substructure, ctypes.byref(event)):
            raise AssertionError("XSendEvent of _NET_CLOSE_WINDOW failed")
        x11.XSync(dpy, 0)
    finally:
        x11.XCloseDisplay(dpy)

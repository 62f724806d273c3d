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

A session is an X display (x11.Display: windows, screenshots, clicks, keys); the rest lies beside it: waits.py
(wait_until), paths.py (the folders and files the build names), processes.py (process tables, ending and reaping),
images.py (pictures), recorders.py (the stand-ins' records and controls).
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

import dbus

import processes
from paths import HERE, PYTHON, tls_dir
from processes import end_process, first_line
from recorders import LauncherRecorder, NotificationServer, PortalSettings, Recorder, TrayHost, WebServers
from waits import DEFAULT_TIMEOUT, wait_until
from webservers import WAIT_FOR_PORTS
from x11 import SCREEN, Display

PATH = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"
# What AddressSanitizer, LeakSanitizer and UndefinedBehaviorSanitizer print first when they find a fault.
SANITIZER_REPORT = re.compile(r"^.*(ERROR: (Address|Leak)Sanitizer|: runtime error: ).*$", re.MULTILINE)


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
        end_process(self.proc, grace=0)

    def stderr(self):
        return self.stderr_path.read_text(encoding="utf-8", errors="replace")

    def stdout(self):
        return self.stdout_path.read_text(encoding="utf-8", errors="replace")


# --- the session ---

class Session(Display):
    """A private desktop: X display with openbox, session bus, temporary HOME. Use as a context manager.

    keep: keep the session folder afterwards (it is also kept when the with-block fails, or when CORVALE_E2E_KEEP
    is set); its path is printed to standard error."""

    def __init__(self, keep=False):
        super().__init__()
        self.keep = keep or bool(os.environ.get("CORVALE_E2E_KEEP"))
        self._procs = []  # (name, Popen), in start order
        self._bus = None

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
            end_process(proc)
        processes.reap(left)
        # Anything that escaped the process tree still carries the session's HOME in its environment.
        processes.reap(processes.processes_with_env(f"HOME={self.home}\0"))
        processes.reap(processes.orphans())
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
        processes.track(proc)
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
                number = first_line(r, 30, "Xvfb").strip()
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
        self.bus_address = first_line(proc.stdout, 30, "dbus-daemon").strip()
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
        return processes.tree([p.pid for _, p in self._procs], f"HOME={self.home}\0")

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
            first_line(proc.stdout, ready_timeout, name)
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

    def start_web_servers(self, pages=HERE / "pages", cross_origin_isolated=False):
        """The module web apps serving the folders of pages on their fixed ports (webservers.py); waits while another
        test run on this machine holds them."""
        certs = tls_dir()
        isolation = ["--cross-origin-isolated"] if cross_origin_isolated else []
        return self.start_recorded(WebServers, "web", "webservers.py", *isolation, str(pages), str(certs / "cert.pem"),
                                   str(certs / "key.pem"), ready_timeout=WAIT_FOR_PORTS + 30)

"""What every end-to-end run needs: a private network, a display, a fresh Wine prefix, the
local services, the installer started from the user's Downloads folder, real mouse input,
screenshots and the records of what happened.

One run = one `Run` object (a context manager). It lives inside its own network namespace (see
`enter_private_network`), so that the fixed loopback addresses of the local services are free,
the system resolver cannot reach any server, and not one packet can leave 127.0.0.0/8.
"""
import contextlib
import fcntl
import hashlib
import json
import os
import shutil
import signal
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
SCRIPTS = os.path.join(REPO, "scripts")

PRODUCT_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Uninstall\{5C3F0E21-9A7B-4D62-B1E8-3A7C9D04F6B1}_is1"
BROWSER_DIR = r"C:\Program Files\Stand-in Browser"
BROWSER_EXE = BROWSER_DIR + r"\fake_browser.exe"
DEMO_DIR = r"C:\tavrin-demo"
USER = "root" if os.geteuid() == 0 else os.environ.get("USER", "user")
DOWNLOADS = "C:\\users\\%s\\Downloads" % USER
USER_DATA = "C:\\users\\%s\\AppData\\Roaming\\TavrinPkg\\tavrinorvik" % USER
WINDOW_TITLE = "tavrinorvik"
WINDOW_CLASS = "OstrelPkg-Window-6E2B9F41-0C7D-4A85-9E13-B5D27A6C4F80"
POST_MESSAGE = DEMO_DIR + r"\post_message.exe"
IMPORT = "/usr/bin/import" if os.path.exists("/usr/bin/import") else "import"

# The Windows variants: name -> (wine-prefix.sh options, Windows version written afterwards).
VARIANTS = {
    "win10": (["--winver", "win10"], "win10"),
    "win7": (["--winver", "win7"], "win7"),
    "winxp": (["--winver", "winxp"], "winxp"),
    "win32-prefix": (["--win32"], None),
}
TEMPLATE_REVISION = "4"  # raise when the template's contents change


class E2EError(AssertionError):
    """A check of a scenario failed; the message says what was seen."""


def log(*parts):
    print("[e2e %s]" % time.strftime("%H:%M:%S"), *parts, flush=True)


def check(condition, message):
    if not condition:
        raise E2EError(message)


# --- the private network ------------------------------------------------------------------------

def enter_private_network(visible=False):
    """Re-executes this program inside new network and mount namespaces (loopback only, its own
    resolv.conf naming a loopback server that does not exist). Returns only inside them.

    A visible run on a display reached over TCP (X forwarding) cannot leave the host's network:
    it stays there, and only after checking that no other program holds the services' addresses.
    """
    if os.environ.get("TAVRIN_E2E_NETNS") == "1":
        return
    display = os.environ.get("DISPLAY", "")
    if visible and not (display.startswith(":") or display.startswith("unix:")):
        busy = subprocess.run(["ss", "-Htlnu"], capture_output=True, text=True).stdout
        if "127.20.0." in busy:
            raise SystemExit("e2e: the local services' addresses are taken on this host:\n" + busy)
        log("the display %s is reached over the network: running on the host's loopback" % display)
        return
    if os.geteuid() != 0 or not shutil.which("unshare") or not shutil.which("ip"):
        raise SystemExit("e2e: needs root, unshare and ip (iproute2) for its private network")
    # A network adapter for the machine identifier (a veth pair that carries nothing: the
    # other end stays in here too), with a fixed hardware address.
    inner = ("ip link set lo up && ip link add tavrin0 type veth peer name tavrin1 && "
             "ip link set tavrin0 address 02:54:41:56:52:30 && ip link set tavrin0 up && "
             "ip link set tavrin1 up && echo 'nameserver 127.0.0.1' > \"$TAVRIN_E2E_RESOLV\" && "
             "mount --bind \"$TAVRIN_E2E_RESOLV\" /etc/resolv.conf && exec \"$@\"")
    resolv = "/tmp/tavrin-e2e-resolv.%d" % os.getpid()
    env = dict(os.environ, TAVRIN_E2E_NETNS="1", TAVRIN_E2E_RESOLV=resolv)
    cmd = ["unshare", "--net", "--mount", "--", "sh", "-c", inner, "sh", sys.executable, os.path.abspath(sys.argv[0])] + sys.argv[1:]
    try:
        rc = subprocess.call(cmd, env=env)
    finally:
        with contextlib.suppress(OSError):
            os.unlink(resolv)
    sys.exit(rc)


# --- the display --------------------------------------------------------------------------------

class Display:
    """A private Xvfb (the default) or the caller's display (visible runs)."""

    def __init__(self, visible):
        self.proc = None
        if visible:
            self.name = os.environ["DISPLAY"]
            return
        # A display number is reserved with a lock held for the whole run, so that parallel runs
        # (each in its own network namespace, where X's abstract sockets do not collide) never
        # pick the same number and never touch a display of the host.
        for n in range(140, 240):
            if os.path.exists("/tmp/.X%d-lock" % n) or os.path.exists("/tmp/.X11-unix/X%d" % n):
                continue
            lock = open("/tmp/.tavrin-e2e-display-%d.lock" % n, "w")
            try:
                fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
            except OSError:
                lock.close()
                continue
            self.lock, self.name = lock, ":%d" % n
            break
        else:
            raise SystemExit("e2e: no free X display number")
        self.proc = subprocess.Popen(["Xvfb", self.name, "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if subprocess.call(["xdpyinfo", "-display", self.name], stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL) == 0:
                return
            time.sleep(0.1)
        raise SystemExit("e2e: Xvfb did not start on %s" % self.name)

    def close(self):
        if self.proc:
            self.proc.terminate()
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.proc.wait(5)
            self.lock.close()


# --- Wine prefixes ------------------------------------------------------------------------------

def _wine_env(prefix, arch="win64"):
    env = dict(os.environ)
    env.update(WINEPREFIX=prefix, WINEARCH=arch, WINEDEBUG=os.environ.get("E2E_WINEDEBUG", "-all"),
               # No Wine browser, no menu builder, no Mono or Gecko installers: the stand-in
               # browser is the only thing an address can open.
               WINEDLLOVERRIDES="winemenubuilder.exe=d;winebrowser.exe=d;mscoree=;mshtml=")
    return env


def _browser_reg(command):
    """The registry file that makes the stand-in browser the default browser and the handler of
    http, https and HTML files, in both registry views."""
    esc = command.replace("\\", "\\\\").replace('"', '\\"')
    keys = []
    for root in (r"HKEY_LOCAL_MACHINE\Software\Classes", r"HKEY_LOCAL_MACHINE\Software\Wow6432Node\Classes"):
        for name in ("http", "https", "htmlfile", "TavrinStandInHTML"):
            keys.append('[%s\\%s\\shell\\open\\command]\n@="%s"\n' % (root, name, esc))
    for scheme in ("http", "https"):
        keys.append('[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\'
                    '%s\\UserChoice]\n"ProgId"="TavrinStandInHTML"\n' % scheme)
    keys.append('[HKEY_CURRENT_USER\\Software\\Wine\\WineBrowser]\n"Browsers"=""\n"Mailers"=""\n')
    return "Windows Registry Editor Version 5.00\n\n" + "\n".join(keys)


def template_prefix(work, variant):
    """The prepared prefix of a variant, made once under <work>/templates/ (locked, so parallel
    runs share it). Holds the stand-in browser registration; never run directly."""
    options, _ = VARIANTS[variant]
    arch = "win32" if "--win32" in options else "win64"
    tdir = os.path.join(work, "templates")
    os.makedirs(tdir, exist_ok=True)
    prefix = os.path.join(tdir, variant)
    stamp = os.path.join(prefix, ".tavrin-e2e")
    want = "%s %s" % (TEMPLATE_REVISION, " ".join(options))
    with open(os.path.join(tdir, variant + ".lock"), "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if os.path.exists(stamp) and open(stamp).read() == want:
            return prefix, arch
        log("making the %s template prefix (once)" % variant)
        started = time.time()
        shutil.rmtree(prefix, ignore_errors=True)
        env = _wine_env(prefix, arch)
        with open(prefix + ".log", "w") as out:
            subprocess.check_call([os.path.join(SCRIPTS, "wine-prefix.sh"), prefix] + options,
                                  env=env, stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
            _ensure_z(prefix)  # regedit reads its file through Z:, removed again below
            reg = os.path.join(tdir, variant + "-browser.reg")
            with open(reg, "w", encoding="utf-16") as f:
                f.write(_browser_reg('"%s" "%%1"' % BROWSER_EXE))
            subprocess.check_call(["wine", "regedit", "/S", _unix_to_z(reg)], env=env, stdout=out,
                                  stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                                  cwd=os.path.join(prefix, "drive_c"))
            subprocess.call(["wineserver", "-w"], env=env)
        # regedit above needed Z:; the runs must not see the Linux root.
        with contextlib.suppress(FileNotFoundError):
            os.unlink(os.path.join(prefix, "dosdevices", "z:"))
        os.makedirs(os.path.join(prefix, "drive_c", "users", USER, "Downloads"), exist_ok=True)
        check_user_folders(prefix)
        with open(stamp, "w") as f:
            f.write(want)
        log("template %s ready in %.1f s" % (variant, time.time() - started))
        return prefix, arch


def check_user_folders(prefix):
    """Raises unless every user folder of the prefix (Downloads, Desktop, Documents, Templates ...)
    is a real folder inside it: what the installer or a test saves there must not reach the home
    folder of whoever runs the tests."""
    users = os.path.join(prefix, "drive_c", "users")
    root = os.path.realpath(prefix) + os.sep
    for here, dirs, files in os.walk(users):
        for name in dirs + files:
            path = os.path.join(here, name)
            if os.path.islink(path) and not os.path.realpath(path).startswith(root):
                raise RuntimeError("%s leads out of the prefix to %s" % (path, os.path.realpath(path)))


def _unix_to_z(path):
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def _ensure_z(prefix):
    z = os.path.join(prefix, "dosdevices", "z:")
    if not os.path.lexists(z):
        os.symlink("/", z)


def clone_prefix(template, target):
    """A fresh prefix at `target`: an overlay over the template (instant, inside our private
    mount namespace), else a copy that hard-links the large system folders."""
    upper, workdir = target + ".upper", target + ".work"
    for d in (target, upper, workdir):
        shutil.rmtree(d, ignore_errors=True)
        os.makedirs(d)
    opts = "lowerdir=%s,upperdir=%s,workdir=%s" % (template, upper, workdir)
    # TAVRIN_E2E_COPY=1 takes the copy even where an overlay could be mounted.
    if os.environ.get("TAVRIN_E2E_COPY") != "1" and subprocess.call(
            ["mount", "-t", "overlay", "overlay", "-o", opts, target], stderr=subprocess.DEVNULL) == 0:
        return "overlay"
    os.rmdir(target)
    shared = [os.path.join(template, "drive_c", "windows", d) + os.sep for d in ("system32", "syswow64", "winsxs")]

    def link_or_copy(src, dst):
        # Wine never rewrites the system folders' files during a run: those are hard-linked.
        if any(src.startswith(d) for d in shared):
            try:
                os.link(src, dst)
                return dst
            except OSError:
                pass
        return shutil.copy2(src, dst)

    shutil.copytree(template, target, symlinks=True, copy_function=link_or_copy)
    return "copy"


# --- the run ------------------------------------------------------------------------------------

class Run:
    """One installer run in a fresh prefix with the local services.

    name      artefact folder name (<work>/runs/<name>)
    build     the Windows build folder (bin/ holds the installer, the demo package, the browser)
    scenario  the services scenario (dict): start values of gateway, cdn, ...
    """

    def __init__(self, name, build, work, checker, variant="win10", visible=False, shots=None,
                 installer_name="TavrinOrvikSetup.exe", scenario=None, drives=None, interactive=False):
        self.name, self.variant, self.visible, self.interactive = name, variant, visible, interactive
        self.build = os.path.abspath(build)
        self.work = os.path.abspath(work)
        self.checker = checker
        self.dir = os.path.join(self.work, "runs", name)
        self.shots_dir = shots or os.path.join(self.dir, "shots")
        self.installer_name = installer_name
        self.scenario = scenario or {}
        self.drives = drives or {}
        self.shots = []
        self.procs = []
        self.display = None
        self.services = None
        self.prefix = None
        self.mounts = []

    # paths --------------------------------------------------------------------------------------
    def unix(self, winpath):
        """The Linux path of a C:\\ or other drive path of the prefix."""
        drive, rest = winpath[0].lower(), winpath[2:].lstrip("\\")
        base = os.path.join(self.prefix, "dosdevices", drive + ":")
        return os.path.join(base, *[p for p in rest.split("\\") if p])

    def kept(self, winpath):
        """Where a file that the run wrote on C: stays after the run (the overlay's upper
        folder holds every change; a copied prefix keeps them in place)."""
        if self.prefix in self.mounts and winpath[:2].lower() == "c:":
            rest = [p for p in winpath[2:].split("\\") if p]
            return os.path.join(self.prefix + ".upper", "drive_c", *rest)
        return self.unix(winpath)

    def bin(self, name):
        return os.path.join(self.build, "bin", name)

    @property
    def state(self):
        return os.path.join(self.dir, "services")

    # set-up -------------------------------------------------------------------------------------
    def __enter__(self):
        try:
            return self._set_up()
        except BaseException:
            self.__exit__(None, None, None)  # stop what did start (wineserver, display, services)
            raise

    def _set_up(self):
        started = time.time()
        shutil.rmtree(self.dir, ignore_errors=True)
        os.makedirs(self.dir)
        if os.path.isdir(self.shots_dir):
            for f in os.listdir(self.shots_dir):
                if f.endswith(".png"):
                    os.unlink(os.path.join(self.shots_dir, f))
        os.makedirs(self.shots_dir, exist_ok=True)
        template, self.arch = template_prefix(self.work, self.variant)
        self.prefix = os.path.join(self.dir, "prefix")
        how = clone_prefix(template, self.prefix)
        if how == "overlay":
            self.mounts.append(self.prefix)
        check_user_folders(self.prefix)
        self.env = _wine_env(self.prefix, self.arch)
        # One wineserver for the whole run, stopped in __exit__.
        subprocess.Popen(["wineserver", "-p"], env=self.env, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).wait()
        for letter, (size_mb, kind) in self.drives.items():
            self._add_drive(letter, size_mb, kind)
        self._place_programs()
        self.display = Display(self.visible)
        self.env["DISPLAY"] = self.display.name
        self._start_services()
        self.wine(["wineboot"], timeout=120)
        log("%s: prefix (%s, %s), display %s and services ready in %.1f s"
            % (self.name, self.variant, how, self.display.name, time.time() - started))
        return self

    def _add_drive(self, letter, size_mb, kind):
        path = os.path.join(self.dir, "drive_" + letter)
        os.makedirs(path, exist_ok=True)
        if size_mb and subprocess.call(["mount", "-t", "tmpfs", "-o", "size=%dm" % size_mb, "tmpfs", path],
                                       stderr=subprocess.DEVNULL) == 0:
            self.mounts.append(path)
        link = os.path.join(self.prefix, "dosdevices", letter + ":")
        with contextlib.suppress(FileNotFoundError):
            os.unlink(link)
        os.symlink(path, link)
        reg = os.path.join(self.dir, "drive_%s.reg" % letter)
        with open(reg, "w", encoding="utf-16") as f:
            f.write('Windows Registry Editor Version 5.00\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Drives]\n'
                    '"%s:"="%s"\n' % (letter, kind))
        self._regedit(reg)

    def _regedit(self, reg_file):
        """Imports a registry file (read through a temporary Z: drive, removed again)."""
        _ensure_z(self.prefix)
        try:
            self.wine(["regedit", "/S", _unix_to_z(reg_file)], timeout=120, display=False)
        finally:
            with contextlib.suppress(FileNotFoundError):
                os.unlink(os.path.join(self.prefix, "dosdevices", "z:"))

    def import_registry(self, text):
        path = os.path.join(self.dir, "extra-%d.reg" % len(os.listdir(self.dir)))
        with open(path, "w", encoding="utf-16") as f:
            f.write("Windows Registry Editor Version 5.00\n\n" + text)
        self._regedit(path)

    def _place_programs(self):
        browser = self.unix(BROWSER_EXE)
        os.makedirs(os.path.dirname(browser), exist_ok=True)
        shutil.copy2(self.bin("fake_browser.exe"), browser)
        os.makedirs(self.unix(DEMO_DIR), exist_ok=True)
        os.makedirs(self.unix(DOWNLOADS), exist_ok=True)
        if os.path.exists(self.bin("post_message.exe")):
            shutil.copy2(self.bin("post_message.exe"), self.unix(POST_MESSAGE))
        self.installer = DOWNLOADS + "\\" + self.installer_name
        shutil.copy(self.bin("TavrinOrvikSetup.exe"), self.unix(self.installer))  # a fresh file, as a download makes

    def package_facts(self):
        path = self.bin("TavrinOrvikPackage.exe")
        with open(path, "rb") as f:
            data = f.read()
        return {"size": len(data), "md5": hashlib.md5(data).hexdigest(), "path": path}

    def _start_services(self):
        with open(os.path.join(self.dir, "scenario.json"), "w", encoding="utf-8") as f:
            json.dump(self.scenario, f, ensure_ascii=False, indent=1)
        os.makedirs(self.state, exist_ok=True)
        ready = os.path.join(self.state, "ready")
        roles = "gateway,cdn,collector,web,conversion,dns,proxy,banner"
        out = open(os.path.join(self.dir, "services.log"), "w")
        self.services = subprocess.Popen(
            [sys.executable, os.path.join(REPO, "services", "run.py"), "--roles", roles, "--state", self.state,
             "--scenario", os.path.join(self.dir, "scenario.json"), "--ready-file", ready],
            stdout=out, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.exists(ready):
                return
            if self.services.poll() is not None:
                break
            time.sleep(0.1)
        raise E2EError("local services did not start:\n" + open(os.path.join(self.dir, "services.log")).read())

    def set_service_scenario(self, role, value):
        """Changes a role's scenario while the services run (the roles re-read it per request)."""
        path = os.path.join(self.state, "%s_scenario.json" % role)
        with open(path + ".tmp", "w", encoding="utf-8") as f:
            json.dump(value, f)
        os.replace(path + ".tmp", path)

    # tear-down ----------------------------------------------------------------------------------
    def __exit__(self, *exc):
        for p in self.procs:
            if p.poll() is None:
                with contextlib.suppress(ProcessLookupError):
                    p.kill()
        if self.prefix and getattr(self, "env", None):
            subprocess.call(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.call(["wineserver", "-w"], env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if self.services and self.services.poll() is None:
            self.services.send_signal(signal.SIGTERM)
            try:
                self.services.wait(10)
            except subprocess.TimeoutExpired:
                self.services.kill()
        if self.display:
            self.display.close()
        for m in reversed(self.mounts):
            subprocess.call(["umount", "-l", m], stderr=subprocess.DEVNULL)
        return False

    # Wine ---------------------------------------------------------------------------------------
    def wine(self, args, timeout=60, display=True):
        """Runs a Wine program to its end (output to a file, never a pipe); its exit code."""
        out = open(os.path.join(self.dir, "wine.log"), "a")
        env = dict(self.env)
        if not display:
            env.pop("DISPLAY", None)
        p = subprocess.Popen(["wine"] + args, env=env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, cwd=os.path.join(self.prefix, "drive_c"))
        try:
            return p.wait(timeout)
        except subprocess.TimeoutExpired:
            p.kill()
            raise E2EError("wine %s did not end within %d s" % (" ".join(args), timeout))

    def start_installer(self, path=None):
        """Starts the installer (from Downloads) and returns its process."""
        out = open(os.path.join(self.dir, "installer-%d.log" % len(self.procs)), "w")
        p = subprocess.Popen(["wine", path or self.installer], env=self.env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, cwd=os.path.join(self.prefix, "drive_c"))
        self.procs.append(p)
        return p

    def start_installer_args(self, args):
        """Starts any Windows program of the prefix with arguments; returns its process."""
        out = open(os.path.join(self.dir, "program-%d.log" % len(self.procs)), "w")
        p = subprocess.Popen(["wine"] + args, env=self.env, stdout=out, stderr=subprocess.STDOUT,
                             stdin=subprocess.DEVNULL, cwd=os.path.join(self.prefix, "drive_c"))
        self.procs.append(p)
        return p

    def post(self, window_class, message, wparam=0, lparam=0):
        """The PostMessage fallback, only for input X cannot give (see post_message.cpp)."""
        return self.wine([POST_MESSAGE, window_class, hex(message), hex(wparam), hex(lparam)], timeout=30)

    def wait_exit(self, proc, timeout=30):
        try:
            return proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.shot("did-not-end")
            raise E2EError("the installer did not end within %d s" % timeout)

    def holders(self):
        """Processes that still have a file of the prefix open: [(pid, command, path)]."""
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            try:
                fds = os.listdir("/proc/%s/fd" % pid)
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    command = f.read().replace(b"\0", b" ").decode("utf-8", "replace").strip()
            except OSError:
                continue
            for fd in fds:
                try:
                    target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                except OSError:
                    continue
                if target.startswith(self.prefix + os.sep):
                    found.append((int(pid), command, target))
        return found

    # X windows ----------------------------------------------------------------------------------
    def xdo(self, *args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], env=self.env, capture_output=True, text=True)
        return r.stdout.strip()

    def windows(self, title=WINDOW_TITLE):
        """Visible top-level windows with this exact title: list of (id, x, y, w, h)."""
        out = self.xdo("search", "--onlyvisible", "--name", "^%s$" % title)
        found = []
        for wid in out.split():
            geo = {}
            for line in self.xdo("getwindowgeometry", "--shell", wid).splitlines():
                k, _, v = line.partition("=")
                geo[k] = v
            with contextlib.suppress(KeyError, ValueError):
                found.append((wid, int(geo["X"]), int(geo["Y"]), int(geo["WIDTH"]), int(geo["HEIGHT"])))
        return found

    def wait_window(self, size=None, title=WINDOW_TITLE, timeout=30, gone=False, what=None):
        """Waits until a visible window of that title (and size) is there (or, with gone, none)."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            ws = [w for w in self.windows(title) if size is None or (w[3], w[4]) == tuple(size)]
            if gone and not ws:
                return None
            if ws and not gone:
                time.sleep(0.3)  # let it paint
                return ws[-1]
            time.sleep(0.2)
        self.shot("timeout-" + (what or title))
        raise E2EError("%s: no %swindow %r%s within %d s (windows now: %s)"
                       % (self.name, "end of " if gone else "", title, " of size %s" % (size,) if size else "",
                          timeout, self.windows(title)))

    def wait_gone(self, window, timeout=15, what="window"):
        """Waits until that very window (by its X id) is no longer visible."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            ids = self.xdo("search", "--onlyvisible", "--name", ".*").split()
            if window[0] not in ids:
                return
            time.sleep(0.2)
        self.shot("still-there-" + what)
        raise E2EError("%s: the %s did not go away within %d s" % (self.name, what, timeout))

    def click(self, window, point, settle=0.4):
        """A real left click at a point of a window (client pixels = design pixels at scale 1)."""
        _, x, y, _, _ = window
        sx, sy = x + int(round(point[0])), y + int(round(point[1]))
        self.xdo("mousemove", "--sync", sx, sy)
        time.sleep(0.15)
        self.xdo("mousedown", 1)
        time.sleep(0.08)
        self.xdo("mouseup", 1)
        time.sleep(settle)

    def key(self, *keys):
        self.xdo("key", "--clearmodifiers", *keys)
        time.sleep(0.2)

    def type_text(self, text):
        self.xdo("type", "--delay", 30, text)
        time.sleep(0.2)

    def shot(self, label, window=None):
        """Saves a screenshot: the window's rectangle (with everything on top of it), or the screen."""
        n = len(self.shots) + 1
        path = os.path.join(self.shots_dir, "%02d-%s.png" % (n, label))
        args = [IMPORT, "-display", self.display.name, "-window", "root"]
        if window:
            _, x, y, w, h = window
            args += ["-crop", "%dx%d+%d+%d" % (w, h, x, y), "+repage"]
        subprocess.call(args + [path], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        if os.path.exists(path):
            self.shots.append((label, path))
        return path

    # what happened ------------------------------------------------------------------------------
    def read_lines(self, winpath, encoding="utf-8"):
        path = self.unix(winpath)
        if not os.path.exists(path):
            return []
        with open(path, "rb") as f:
            text = f.read().decode(encoding, "replace")
        return [l.rstrip("\r") for l in text.split("\n") if l.strip()]

    def jsonl(self, name):
        path = os.path.join(self.state, name)
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as f:
            return [json.loads(l) for l in f if l.strip()]

    def config_ini(self):
        """The General section of config.ini (UTF-16 written by the private-profile functions)."""
        path = self.unix(USER_DATA + "\\config.ini")
        if not os.path.exists(path):
            return None
        raw = open(path, "rb").read()
        for enc in ("utf-16", "utf-8"):
            try:
                text = raw.decode(enc)
                break
            except UnicodeDecodeError:
                continue
        values, section = {}, None
        for line in text.replace("\r", "").split("\n"):
            line = line.strip().lstrip("\ufeff")
            if line.startswith("["):
                section = line.strip("[]")
            elif "=" in line and section == "General":
                k, _, v = line.partition("=")
                values[k.strip()] = v.strip()
        return values

    def registry_value(self, key, name, view=32):
        """A value of the prefix's HKLM registry as `reg query` prints it, or None."""
        out = os.path.join(self.dir, "reg-query.txt")
        with open(out, "w") as f:
            # No tracing here (E2E_WINEDEBUG): its lines would mix with the value's.
            subprocess.call(["wine", "reg", "query", "HKLM\\" + key, "/v", name] +
                            (["/reg:%d" % view] if self.arch == "win64" else []),
                            env=dict(self.env, WINEDEBUG="-all"), stdout=f, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL,
                            cwd=os.path.join(self.prefix, "drive_c"))
        for line in open(out, encoding="utf-8", errors="replace"):
            parts = line.strip().split(None, 2)
            if len(parts) == 3 and parts[0] == name:
                return parts[2]
        return None

    def records(self, until_event=None, timeout=20, settle=1.5):
        """The collector's records, after waiting for `until_event` (and a quiet moment)."""
        deadline = time.time() + timeout
        last, quiet_since = -1, time.time()
        while time.time() < deadline:
            recs = self.jsonl("collector_records.jsonl")
            if len(recs) != last:
                last, quiet_since = len(recs), time.time()
            have = until_event is None or any(r["record"].get("event") == until_event for r in recs)
            if have and time.time() - quiet_since >= settle:
                return recs
            time.sleep(0.25)
        recs = self.jsonl("collector_records.jsonl")
        if until_event:
            check(any(r["record"].get("event") == until_event for r in recs),
                  "%s: the collector never received %r; it has: %s" % (self.name, until_event, event_names(recs)))
        return recs

    def check_catalogue(self, recs):
        """Runs every received record through the catalogue checker; raises on any FAIL."""
        check(self.checker and os.path.exists(self.checker),
              "the event catalogue checker is missing: %s" % self.checker)
        path = os.path.join(self.dir, "received.jsonl")
        with open(path, "w", encoding="utf-8") as f:
            for r in recs:
                f.write(json.dumps(r, ensure_ascii=False) + "\n")
        out_path = os.path.join(self.dir, "catalogue-check.txt")
        with open(out_path, "w") as out:
            rc = subprocess.call([self.checker, path], stdout=out, stderr=subprocess.STDOUT)
        text = open(out_path, encoding="utf-8", errors="replace").read()
        check(rc == 0, "%s: catalogue checker refused records:\n%s" %
              (self.name, "\n".join(l for l in text.splitlines() if not l.startswith("ok "))))
        check(len(recs) > 0, "%s: the collector received no record" % self.name)
        return text


def event_names(recs):
    return [r["record"].get("event") for r in recs if r["record"].get("event")]


def events(recs, name):
    """The property dicts of every received event of that name."""
    out = []
    for r in recs:
        rec = r["record"]
        if rec.get("event") == name:
            out.append({p["key"]: p.get("value") for p in rec.get("properties", [])})
    return out

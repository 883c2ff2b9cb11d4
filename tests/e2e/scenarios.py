"""The end-to-end scenarios: each drives the real installer with real clicks and then checks
what really happened (files, config.ini, registry, the package installer's command line, the
stand-in browser's log, what the collector and the conversion endpoint received), and runs
every received record through the event catalogue checker.

Every scenario is a function `scenario_<name>(ctx)`; `ctx` carries the build, the work folder,
the checker and the variant (see e2e.py). Screenshots are saved on the way (`run.shot`).
"""
import glob
import hashlib
import json
import os
import re
import shutil
import struct
import subprocess
import time
import urllib.parse

import ui_map
from harness import (BROWSER_DIR, BROWSER_EXE, DEMO_DIR, DOWNLOADS, PRODUCT_KEY, REPO, USER, USER_DATA,
                     WINDOW_CLASS, E2EError, Run, check, event_names, events, log)

MAIN = (600, 400)
SMALL = (400, 200)
PACKAGE_PATH = "/download/TavrinOrvik_%s.exe"
INSTALL_SIZE = 32 * 1024 * 1024
DEFAULT_WELCOME = "https://127.20.0.7/welcome"
ANALYTICS_CACHE = USER_DATA.rsplit("\\", 1)[0] + "\\Zav"  # where FennickUID.dll is looked for
BANNER_URL = "http://127.20.0.7:8080/banner/tavrin_banner.gif"
FALLBACK_PATH = "/application/soft_package/pc/52806034/software/64bit/install.exe"
HEX32 = re.compile(r"^[0-9a-f]{32}$")
USER_NAME = USER.lower()


# --- the demo world ------------------------------------------------------------------------------

def demo_scenario(ctx, rate=None, cdn_rules=None, package=None, welcome=None, gateway=None, dns=None, facts=None):
    """Local services that announce and serve the demo package of the build (or the package
    file that `facts` describes: size, md5, path)."""
    facts = facts or ctx.package
    path = PACKAGE_PATH % ctx.version
    pkg = {"versionCode": ctx.version, "downloadUrl": "http://127.20.0.3" + path, "md5": facts["md5"],
           "size": str(facts["size"]), "installationSize": str(INSTALL_SIZE), "softwareCode": "tavrinorvik"}
    pkg.update(package or {})
    wel = {"appId": "52806034", "appName": "Tavrin Orvik", "welcomeUrl": "", "advertisingAccountName": "",
           "fennickOcpc": False}
    wel.update(welcome or {})
    rules = list(cdn_rules or [])
    if rate:
        rules.append({"match": {"method": "GET"}, "rate": rate})
    banner = {"gif_url": BANNER_URL}
    scenario = {"gateway": dict({"package": pkg, "welcome": wel, "installer_config": banner}, **(gateway or {})),
                "cdn": {"files": {path: {"file": facts["path"]}}, "rules": rules}}
    if dns:
        scenario["dns"] = dns
    return scenario


def package_facts(path):
    with open(path, "rb") as f:
        data = f.read()
    return {"size": len(data), "md5": hashlib.md5(data).hexdigest(), "path": path}


def authenticode_size(path):
    """Bytes of the PE file's certificate table (its Authenticode signature); 0 when unsigned."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pe = struct.unpack_from("<I", data, 0x3C)[0]
    magic = struct.unpack_from("<H", data, pe + 24)[0]
    directories = pe + 24 + (96 if magic == 0x10B else 112)
    return struct.unpack_from("<II", data, directories + 4 * 8)[1]


def new_run(ctx, name, **kw):
    kw.setdefault("scenario", demo_scenario(ctx))
    return Run(name, ctx.build, ctx.work, ctx.checker, variant=kw.pop("variant", ctx.variant),
               shots=os.path.join(ctx.shots, name) if ctx.shots else None, **kw)


def expected_install_dir():
    return r"C:\Program Files\Tavrin\tavrinorvik"


# --- steps a user takes ------------------------------------------------------------------------

def start_page(run, label="start-page"):
    w = run.wait_window(MAIN, what="start page")
    run.shot(label, w)
    return w


def click_install_on_start(run, w):
    run.click(w, ui_map.start_page()["install"])


def wait_finish(run, timeout=90):
    """Waits for the finish page: config.ini says "install" = "1" (written when it is shown)."""
    deadline = time.time() + timeout
    while time.time() < deadline:
        ini = run.config_ini() or {}
        if ini.get("install") == "1":
            time.sleep(0.8)
            w = run.wait_window(MAIN, what="finish page")
            run.shot("finish-page", w)
            return w
        error = [x for x in run.windows() if (x[3], x[4]) == SMALL]
        if error:
            run.shot("unexpected-dialog", error[-1])
            raise E2EError("%s: a dialog appeared instead of the finish page" % run.name)
        time.sleep(0.3)
    run.shot("no-finish-page")
    raise E2EError("%s: the finish page did not come within %d s; setup log: %s; events: %s"
                   % (run.name, timeout, run.read_lines(DEMO_DIR + r"\setup-log.txt"),
                      event_names(run.jsonl("collector_records.jsonl"))))


def progress_shot(run, label="progress-page", after=1.0):
    time.sleep(after)
    w = run.wait_window(MAIN, what="progress page")
    run.shot(label, w)
    return w


def wait_dialog(run, label, timeout=60):
    w = run.wait_window(SMALL, timeout=timeout, what=label)
    run.shot(label, w)
    return w


def finish_and_try(run, proc, w):
    """Clicks "立即体验" on the finish page; the installer ends with 0 and starts the product."""
    run.click(w, ui_map.finish_page()["try"])
    rc = run.wait_exit(proc, 30)
    check(rc == 0, "%s: installer exit code %s after 立即体验" % (run.name, rc))


def wait_file_lines(run, winpath, count, timeout=15):
    deadline = time.time() + timeout
    while time.time() < deadline:
        lines = run.read_lines(winpath)
        if len(lines) >= count:
            return lines
        time.sleep(0.25)
    return run.read_lines(winpath)


# --- checks shared by the scenarios -------------------------------------------------------------

def expected_command_line(package_path, folder, experience=True):
    return ('"%s" /SILENT /VERYSILENT /SP- /noicons %s-nowelcome /DIR="%s"'
            % (package_path, "" if experience else "-noexperience ", folder))


def check_installed(run, folder):
    exe = folder + r"\tavrinorvik.exe"
    check(os.path.isfile(run.unix(exe)), "%s: the product program %s does not exist" % (run.name, exe))
    icon = run.registry_value(PRODUCT_KEY, "DisplayIcon")
    check(icon is not None and icon.lower().startswith(exe.lower()),
          "%s: uninstall entry DisplayIcon is %r, expected %s" % (run.name, icon, exe))


def check_setup_log(run, folder, experience=True, runs=1):
    ini = run.config_ini() or {}
    lines = run.read_lines(DEMO_DIR + r"\setup-log.txt")
    check(len(lines) == runs, "%s: the package installer ran %d times, expected %d: %s"
          % (run.name, len(lines), runs, lines))
    want = expected_command_line(ini.get("path", "?"), folder, experience)
    for line in lines:
        check(line.endswith(want), "%s: package installer command line\n  got  %r\n  want %r" % (run.name, line, want))
    return lines


def check_package_record(run):
    ini = run.config_ini() or {}
    path = ini.get("path", "")
    check(path.lower().startswith(USER_DATA.lower() + "\\"), "%s: package path %r is not in %s" % (run.name, path, USER_DATA))
    with open(run.unix(path), "rb") as f:
        digest = hashlib.md5(f.read()).hexdigest()
    check(ini.get("md5") == digest == run.ctx_package["md5"],
          "%s: config.ini md5 %r, file md5 %s, gateway md5 %s" % (run.name, ini.get("md5"), digest, run.ctx_package["md5"]))


def support_log_text(run, name="TavrinOrvikSetup.log"):
    """The support log of the prefix user's temporary folder ("" when there is none)."""
    found = glob.glob(os.path.join(run.unix("C:\\users"), "*", "**", name), recursive=True)
    check(len(found) == 1, "%s: expected one %s in the user's temporary folder, found %s" % (run.name, name, found))
    with open(found[0], "rb") as f:
        data = f.read()
    check(len(data) <= 1024 * 1024, "%s: %s holds %d bytes" % (run.name, name, len(data)))
    return data.decode("utf-8")  # raises on bytes that are not UTF-8


LOG_LINE = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \[\d+\] (\S+) +(.*)$")


def check_support_log(run, package_path, folder):
    """The support log of a first installation tells each step: start-up facts, gateway requests,
    connections, the download, the MD5 outcome, the package installer, pages and the exit."""
    text = support_log_text(run)
    lines = text.split("\r\n")
    check(lines[-1] == "", "%s: the support log does not end with a line end" % run.name)
    parsed = []
    for line in lines[:-1]:
        m = LOG_LINE.match(line)
        check(m, "%s: support log line without time, thread and part: %r" % (run.name, line))
        parsed.append((m.group(1), m.group(2)))

    def has(part, pattern):
        return any(p == part and re.search(pattern, message) for p, message in parsed)

    wanted = [
        ("start", r"^Tavrin Orvik installer \d+\.\d+\.\d+\.\d+, file TavrinOrvikSetup, channel"),
        ("start", r"^system Windows .*-bit Windows, 32-bit process"),
        ("start", r"^launched by "),
        ("gateway", r"^GET http://127\.20\.0\.1:80/applicationService/installer/getAppVersion\?.*: status 200, \d+ ms, \d+ bytes"),
        ("gateway", r"^package information: version \S+, size \d+, 1 download address\(es\), MD5 [0-9a-f]{32}"),
        ("net", r"^connected to 127\.20\.0\.3:80 directly"),
        ("query", r"^HEAD http://127\.20\.0\.3:80/download/\S+ attempt 1: 200, \d+ ms, length \d+"),
        ("download", r"^address query: size \d+, 1 address\(es\), first http://127\.20\.0\.3/download/"),
        ("transfer", r"^segment 0 attempt 1: GET http://127\.20\.0\.3:80/download/\S+ bytes 0-\d+"),
        ("transfer", r"^segment 1 attempt 1: GET .* bytes \d+-\d+"),
        ("transfer", r"^segment 0: reply status 206"),
        ("transfer", r"^segment 1 complete"),
        ("download", r"^MD5 check passed \([0-9a-f]{32}\)"),
        ("install", r"^starting the package installer: " + re.escape(expected_command_line(
            package_path.replace("C:\\users\\" + USER_NAME, "%USERPROFILE%"), folder))),
        ("install", r"^the package installer ended with exit code 0 \(success\)"),
        ("page", r"^page -1 -> 1 \(start\)"),
        ("page", r"^page 1 -> 3 \(progress\)"),
        ("page", r"^page 3 -> 4 \(finish\)"),
        ("start", r"^exit, code 0"),
    ]
    missing = [(part, pattern) for part, pattern in wanted if not has(part, pattern)]
    check(not missing, "%s: support log lacks %s\n%s" % (run.name, missing, text))
    # No keys and no identifiers beyond what analytics sends: the machine identifiers of the
    # welcome address never appear, nor the user's account folder.
    ini = run.config_ini() or {}
    for key in ("cam", "mid", "session_id"):
        value = ini.get(key)
        check(not value or value not in text, "%s: the support log holds %s" % (run.name, key))
    check("\\users\\%s\\" % USER_NAME not in text.lower(), "%s: the support log names the user's folder" % run.name)
    return parsed


def check_config(run, ctx, channel="", is_sem="0", account=""):
    ini = run.config_ini()
    check(ini is not None, "%s: config.ini is missing" % run.name)
    keys = ["md5", "path", "is_sem", "app_id", "mid", "install", "welcome_url", "begin_timestamp",
            "end_timestamp", "cam", "session_id", "app_version"]
    if channel:
        keys.append("channel_id")
    if account:
        keys.append("advertising_account_name")
    missing = [k for k in keys if not ini.get(k)]
    check(not missing, "%s: config.ini lacks %s: %s" % (run.name, missing, ini))
    check(ini["is_sem"] == is_sem, "%s: is_sem %r" % (run.name, ini["is_sem"]))
    check(ini["app_id"] == "52806034" and ini["install"] == "1", "%s: app_id/install %s" % (run.name, ini))
    check(ini["app_version"] == ctx.version, "%s: app_version %r" % (run.name, ini["app_version"]))
    check(HEX32.match(ini["cam"]) and HEX32.match(ini["session_id"]), "%s: cam/session_id %s" % (run.name, ini))
    check(int(ini["begin_timestamp"]) <= int(ini["end_timestamp"]) <= time.time() + 5,
          "%s: timestamps %s .. %s" % (run.name, ini["begin_timestamp"], ini["end_timestamp"]))
    check(ini.get("channel_id", "") == channel, "%s: channel_id %r, expected %r" % (run.name, ini.get("channel_id"), channel))
    check(ini.get("advertising_account_name", "") == account,
          "%s: advertising_account_name %r" % (run.name, ini.get("advertising_account_name")))
    return ini


def browser_opened(run):
    """(browser path, address) for every start of a stand-in browser with an address."""
    out = []
    for line in run.read_lines(DEMO_DIR + r"\browser-log.txt"):
        path, _, cmd = line.partition("\t")
        m = re.search(r'"?(https?://[^"\s]+|microsoft-edge:\S+)"?\s*$', cmd)
        if m:
            out.append((path, m.group(1)))
    return out


def browser_urls(run, browser=BROWSER_EXE):
    """The addresses the stand-in browser was started with; each start must be that browser."""
    opened = browser_opened(run)
    for path, url in opened:
        check(path.lower() == browser.lower(), "%s: %s was opened by %r, expected %r" % (run.name, url, path, browser))
    return [url for _, url in opened]


def check_welcome(run, ini, gateway_url=None, account="", browser=BROWSER_EXE):
    """The welcome address reached the browser, with every parameter and a true session id."""
    deadline = time.time() + 15
    while time.time() < deadline and not browser_opened(run):
        time.sleep(0.25)
    urls = browser_urls(run, browser)
    check(len(urls) == 1, "%s: the browser was started %d times: %s" % (run.name, len(urls), urls))
    url = urls[0]
    check(url == ini["welcome_url"], "%s: browser got %r, config.ini welcome_url %r" % (run.name, url, ini["welcome_url"]))
    base = gateway_url or DEFAULT_WELCOME
    check(url.startswith(base), "%s: welcome address %r does not start with %r" % (run.name, url, base))
    body, _, tail = url.partition("&session_id=")
    check(tail, "%s: no session_id in %r" % (run.name, url))
    session = tail.split("&", 1)[0]
    check(session == hashlib.md5(body.encode("utf-8")).hexdigest() == ini["session_id"],
          "%s: session_id %r is not the MD5 of %r" % (run.name, session, body))
    channel = ini.get("channel_id", "")
    expect = "_channel=%s&_mid=%s&cam=%s&app_version=%s&time_stamp=" % (channel, ini["mid"], ini["cam"], ini["app_version"])
    check(expect in body, "%s: welcome address %r lacks %r" % (run.name, url, expect))
    if gateway_url:
        extra = "&ad_account=%s&def_welcom_url=%s" % (account, urllib.parse.quote_plus(DEFAULT_WELCOME, safe="-_.!~*'()"))
        check(url.endswith("&session_id=" + session + extra), "%s: welcome address %r does not end with %r"
              % (run.name, url, extra))
    else:
        check("&ad_account=" not in url, "%s: default welcome address with ad_account: %r" % (run.name, url))
    return url


def check_events(run, recs, expected_in_order):
    """Every received record passes the catalogue; the events appear in this order."""
    run.check_catalogue(recs)
    names = event_names(recs)
    pos = 0
    for name in expected_in_order:
        try:
            pos = names.index(name, pos) + 1
        except ValueError:
            raise E2EError("%s: event %r missing (in order) from %s" % (run.name, name, names))
    return names


def one(run, recs, name):
    found = events(recs, name)
    check(len(found) == 1, "%s: %d %r events, expected 1" % (run.name, len(found), name))
    return found[0]


def run_default_install(run, proc, shots=True):
    """From the start page to the finish page with the default folder."""
    w = start_page(run)
    click_install_on_start(run, w)
    if shots:
        progress_shot(run, after=0.8)
    return wait_finish(run)


# --- scenarios ----------------------------------------------------------------------------------

def scenario_first_install(ctx, name="first-install", variant=None):
    """1 (and the version matrix): the whole road with the default folder."""
    rate = max(ctx.package["size"] // 3, 65536)  # about three seconds: the progress page is seen
    with new_run(ctx, name, variant=variant or ctx.variant, scenario=demo_scenario(ctx, rate=rate)) as run:
        run.ctx_package = ctx.package
        proc = run.start_installer()
        w = run_default_install(run, proc)
        ini = check_config(run, ctx)
        check_installed(run, expected_install_dir())
        check_setup_log(run, expected_install_dir())
        check_package_record(run)
        url = check_welcome(run, ini)
        finish_and_try(run, proc, w)
        check_support_log(run, ini.get("path", "?"), expected_install_dir())
        runs = wait_file_lines(run, DEMO_DIR + r"\product-runs.txt", 1)
        check(len(runs) == 1 and "tavrinorvik.exe" in runs[0].lower(),
              "%s: the product was started %d times: %s" % (run.name, len(runs), runs))
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pSoftInstall", "vInstallPage", "pConfirmInstall", "vJoinPlan",
                                 "vSoftInstallStart", "pSoftInstallResult", "vOpenUrl", "pImmediateUse", "vSoftQuit"])
        start = one(run, recs, "pSoftInstall")
        check(start.get("is_first_install") is True and start.get("soft_package_name") == "TavrinOrvikSetup",
              "%s: pSoftInstall %s" % (run.name, start))
        result = one(run, recs, "pSoftInstallResult")
        check(result.get("install_status") == "安装成功" and result.get("is_reinstall") is False
              and result.get("is_first_install") is True and result.get("install_type") == "安装器",
              "%s: pSoftInstallResult %s" % (run.name, result))
        plan = one(run, recs, "vJoinPlan")
        check(plan.get("choose_join_plan") is True, "%s: vJoinPlan %s" % (run.name, plan))
        download = [e for e in events(recs, "pSoftDownloadResult")]
        check([d.get("soft_download_status") for d in download] == ["下载成功"],
              "%s: pSoftDownloadResult %s" % (run.name, download))
        config = [r for r in run.jsonl("gateway_requests.jsonl") if r["kind"] == "installer_config"]
        pictures = [r for r in run.jsonl("banner_requests.jsonl") if r["method"] == "GET" and r["status"] == 200]
        check(config and pictures, "%s: the progress page's banner asked for its configuration %d times and got "
              "%d pictures" % (run.name, len(config), len(pictures)))
        gets = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        check(len(gets) == 2 and all(r["range"] for r in gets),
              "%s: expected two ranged GETs, got %s" % (run.name, [(r["method"], r["range"]) for r in gets]))
        check(authenticode_size(ctx.package["path"]) > 0, "%s: the demo package is not signed" % run.name)
        ctx.report(run, install_dir=expected_install_dir(), config=ini, welcome=url, records=recs)
        return run


def scenario_custom_no_plan(ctx):
    """2: custom folder, the experience plan declined: -noexperience, vJoinPlan false, nothing later.
    The custom page's install and the finish page's close are pressed on the keyboard (Enter,
    Escape)."""
    folder_typed = r"C:\Apps"
    folder = r"C:\Apps\Tavrin\tavrinorvik"
    with new_run(ctx, "custom-folder-no-plan") as run:
        run.ctx_package = ctx.package
        proc = run.start_installer()
        w = start_page(run)
        run.click(w, ui_map.start_page()["custom"])
        time.sleep(0.5)
        run.shot("custom-page", w)
        page = ui_map.custom_page()
        run.click(w, page["edit"])
        run.key("End")
        run.key("shift+Home")
        run.type_text(folder_typed)
        run.click(w, page["blank"])  # focus leaves the edit box: the page takes the folder over
        run.click(w, page["experience"])
        run.shot("custom-page-filled", w)
        run.key("Return")
        wait_finish(run)
        check_installed(run, folder)
        check_setup_log(run, folder, experience=False)
        run.wait_window(MAIN)
        run.key("Escape")
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        time.sleep(2)
        recs = run.records()
        check_events(run, recs, ["pSoftInstall", "vInstallPage", "vJoinPlan"])
        plan = one(run, recs, "vJoinPlan")
        check(plan.get("choose_join_plan") is False, "%s: vJoinPlan %s" % (run.name, plan))
        names = event_names(recs)
        later = names[names.index("vJoinPlan") + 1:]
        check(not later, "%s: events after the declined plan reached the collector: %s" % (run.name, later))
        last_plan = max(i for i, r in enumerate(recs) if r["record"].get("event") == "vJoinPlan")
        check(len(recs) == last_plan + 1, "%s: %d records after vJoinPlan: %s" % (run.name, len(recs) - last_plan - 1,
                                                                                  [r["record"] for r in recs[last_plan + 1:]]))
        return run


def install_demo_product(run, ctx, version_dir=None):
    """Puts the demo product in place as its own package installer would (a silent run)."""
    folder = version_dir or expected_install_dir()
    pkg = run.unix(DEMO_DIR + r"\demo-package.exe")
    shutil.copy2(ctx.package["path"], pkg)
    rc = run.wait_exit(run.start_installer_args([DEMO_DIR + r"\demo-package.exe", "/VERYSILENT", '/DIR=%s' % folder]), 60)
    check(rc == 0, "%s: the demo package installer failed with %s" % (run.name, rc))
    os.unlink(run.unix(DEMO_DIR + r"\setup-log.txt"))
    return folder


def scenario_reinstall(ctx):
    """3: the same version installed: the reminder; "打开" starts the product; "安装" reinstalls."""
    with new_run(ctx, "reinstall") as run:
        run.ctx_package = ctx.package
        folder = install_demo_product(run, ctx)
        # "打开": the product starts as the user and the installer ends.
        proc = run.start_installer()
        w = run.wait_window(SMALL, what="reinstall reminder")
        run.shot("reinstall-reminder", w)
        run.click(w, ui_map.dialog()["button1"])
        check(run.wait_exit(proc) == 0, "%s: exit code after 打开" % run.name)
        runs = wait_file_lines(run, DEMO_DIR + r"\product-runs.txt", 1)
        check(len(runs) == 1 and (folder + r"\tavrinorvik.exe").lower() in runs[0].lower(),
              "%s: after 打开 the product runs are %s" % (run.name, runs))
        check(not run.read_lines(DEMO_DIR + r"\setup-log.txt"), "%s: 打开 ran the package installer" % run.name)
        recs = run.records(until_event="vSoftQuit")
        opened = events(recs, "vReInstallOpera")
        check([e.get("event_name") for e in opened] == ["打开软件"], "%s: vReInstallOpera %s" % (run.name, opened))
        first_count = len(recs)
        # The user closes the product again (its running program could not be replaced).
        run.wine(["taskkill", "/IM", "tavrinorvik.exe"], timeout=30)
        time.sleep(1)
        # "安装": the start page at 600 x 400, then the installation over the existing one.
        proc = run.start_installer()
        w = run.wait_window(SMALL, what="reinstall reminder")
        run.click(w, ui_map.dialog()["button2"])
        w = start_page(run, "start-page-after-reinstall")
        click_install_on_start(run, w)
        wait_finish(run)
        check_setup_log(run, folder)
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        recs = run.records(until_event="pSoftInstallResult")
        recs = run.records(until_event=None) if len([e for e in event_names(recs) if e == "vSoftQuit"]) < 2 else recs
        run.check_catalogue(recs)
        second = recs[first_count:]
        names = event_names(second)
        check("vReInstall" in names and "pSoftInstallResult" in names, "%s: second run events %s" % (run.name, names))
        again = [e for e in events(second, "vReInstallOpera")]
        check([e.get("event_name") for e in again] == ["直接安装"], "%s: vReInstallOpera %s" % (run.name, again))
        result = events(second, "pSoftInstallResult")[0]
        check(result.get("is_reinstall") is True and result.get("is_first_install") is False,
              "%s: pSoftInstallResult %s" % (run.name, result))
        return run


def scenario_download_fails(ctx):
    """4: the CDN refuses every request: try-again twice, then the final reminder; "确认" opens
    the download address in the browser."""
    sc = demo_scenario(ctx, cdn_rules=[{"match": {}, "status": 503}])
    with new_run(ctx, "download-fails", scenario=sc) as run:
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        for attempt in (1, 2):
            d = wait_dialog(run, "try-again-%d" % attempt, timeout=120)
            run.click(d, ui_map.dialog()["button1"])
            run.wait_gone(d, what="try-again box")
        d = wait_dialog(run, "download-reminder", timeout=120)
        run.click(d, ui_map.dialog()["button1"])
        check(run.wait_exit(proc) == 0, "%s: exit code after the final reminder" % run.name)
        urls = wait_file_lines(run, DEMO_DIR + r"\browser-log.txt", 1) and browser_urls(run)
        offered = {"http://127.20.0.3" + PACKAGE_PATH % ctx.version}
        offered |= {scheme + "://127.20.0.3" + FALLBACK_PATH for scheme in ("http", "https")}
        check(len(urls) == 1 and urls[0] in offered,
              "%s: the browser got %s, expected one of the package addresses %s" % (run.name, urls, sorted(offered)))
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pConfirmInstall", "pSoftDownloadResult", "pSoftDownloadResult",
                                 "pSoftDownloadResult", "vSoftQuit"])
        failed = events(recs, "pSoftDownloadResult")
        check(len(failed) == 3 and all(e.get("soft_download_status") == "下载失败" for e in failed),
              "%s: pSoftDownloadResult %s" % (run.name, failed))
        check(not run.read_lines(DEMO_DIR + r"\setup-log.txt"), "%s: a package installer ran" % run.name)
        got = clicks(recs)
        check(got.count(("0007", "0001")) == 2 and ("0010", "0001") in got, "%s: clicks %s" % (run.name, got))
        return run


def scenario_setup_fails_once(ctx):
    """5: the package installer fails once; "立即重试" reuses the finished package and succeeds."""
    with new_run(ctx, "setup-fails-once") as run:
        run.ctx_package = ctx.package
        with open(run.unix(DEMO_DIR + r"\setup-fail-once"), "w") as f:
            f.write("7")
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        d = wait_dialog(run, "install-try-again", timeout=90)
        gets_before = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        run.click(d, ui_map.dialog()["button1"])
        wait_finish(run)
        gets_after = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        check(len(gets_before) == 2 and len(gets_after) == 2,
              "%s: GET requests before/after the retry: %d/%d (expected 2/2)" % (run.name, len(gets_before), len(gets_after)))
        check_setup_log(run, expected_install_dir(), runs=2)
        check_installed(run, expected_install_dir())
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["vSoftInstallStart", "vSoftInstallError", "vSoftInstallStart", "pSoftInstallResult"])
        err = one(run, recs, "vSoftInstallError")
        check(err.get("error_status") == "7", "%s: vSoftInstallError %s" % (run.name, err))
        check(clicks(recs).count(("0008", "0001")) == 1, "%s: clicks %s" % (run.name, clicks(recs)))
        return run


def scenario_local_package(ctx):
    """6: a verified package from an earlier run: "存在本地文件", no transfer."""
    with new_run(ctx, "local-package") as run:
        run.ctx_package = ctx.package
        folder = run.unix(USER_DATA)
        os.makedirs(folder, exist_ok=True)
        pkg_win = USER_DATA + r"\TavrinOrvik_earlier.exe"
        shutil.copy2(ctx.package["path"], run.unix(pkg_win))
        ini = "[General]\r\nmd5=%s\r\npath=%s\r\n" % (ctx.package["md5"], pkg_win)
        with open(os.path.join(folder, "config.ini"), "wb") as f:
            f.write(b"\xff\xfe" + ini.encode("utf-16-le"))
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        gets = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        check(not gets, "%s: %d GET requests although a verified package was there" % (run.name, len(gets)))
        check_setup_log(run, expected_install_dir())
        check((run.config_ini() or {}).get("path") == pkg_win, "%s: package path %s" % (run.name, run.config_ini()))
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pConfirmInstall", "pSoftDownloadResult", "vSoftInstallStart", "pSoftInstallResult"])
        dl = one(run, recs, "pSoftDownloadResult")
        check(dl.get("soft_download_status") == "存在本地文件" and dl.get("download_time") == -1,
              "%s: pSoftDownloadResult %s" % (run.name, dl))
        return run


def scenario_hostile_names(ctx):
    """Names from the network and from config.ini choose no file: the CDN offers the name of
    config.ini, the gateway's version code carries path pieces, and config.ini (which any process
    of the user can write) records a package outside the package folder. The package lands in the
    package folder under the default name, config.ini stays the settings file, the outside file is
    neither run nor kept as the record, and nothing is written next to the package folder."""
    version = r"1\..\..\evil"
    path = PACKAGE_PATH % ctx.version
    sc = demo_scenario(ctx, package={"versionCode": version})
    sc["cdn"]["files"][path]["disposition"] = 'attachment; filename="config.ini"'
    with new_run(ctx, "hostile-names", scenario=sc) as run:
        run.ctx_package = ctx.package
        folder = run.unix(USER_DATA)
        os.makedirs(folder, exist_ok=True)
        outside = r"C:\users\Public\TavrinOrvik_earlier.exe"
        os.makedirs(os.path.dirname(run.unix(outside)), exist_ok=True)
        shutil.copy2(ctx.package["path"], run.unix(outside))
        ini = "[General]\r\nmd5=%s\r\npath=%s\r\n" % (ctx.package["md5"], outside)
        with open(os.path.join(folder, "config.ini"), "wb") as f:
            f.write(b"\xff\xfe" + ini.encode("utf-16-le"))
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        package = USER_DATA + r"\OstrelPkg.exe"
        check_setup_log(run, expected_install_dir())
        ini = run.config_ini() or {}
        check(ini.get("path") == package and ini.get("md5") == ctx.package["md5"],
              "%s: the package record is %s, expected %s" % (run.name, ini, package))
        with open(os.path.join(folder, "config.ini"), "rb") as f:
            check(f.read(2) == b"\xff\xfe", "%s: config.ini is no longer the UTF-16 settings file" % run.name)
        check(ini.get("install") == "1" and ini.get("app_id") == "52806034",
              "%s: the settings keys are missing: %s" % (run.name, ini))
        gets = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        check(gets, "%s: the recorded package outside the package folder was reused" % run.name)
        evil = [os.path.join(d, n) for d, dirs, files in os.walk(run.unix(r"C:\users"))
                for n in dirs + files if "evil" in n.lower()]
        check(not evil, "%s: the version code placed files: %s" % (run.name, evil))
        check(sorted(os.listdir(folder)) == ["OstrelPkg.exe", "config.ini"],
              "%s: the package folder holds %s" % (run.name, sorted(os.listdir(folder))))
        check_installed(run, expected_install_dir())
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        run.check_catalogue(run.records(until_event="vSoftQuit"))
        return run


# Packages that only the publisher pin refuses (the build makes them from the signed demo
# package): each is announced with its own, right MD5.
REFUSED_PACKAGES = {
    "refused-unsigned": ("unsigned.exe", False),
    "refused-other-publisher": ("other_publisher.exe", False),  # same subject name, another key
    "refused-tampered": ("tampered.exe", False),                # changed after signing
    "refused-recorded-unsigned": ("unsigned.exe", True),        # recorded by an "earlier run"
}


def scenario_refused_package(ctx, name):
    """A package that is not signed by the pinned publisher ends like a wrong MD5: the download
    fails, the try-again box twice, then the final download reminder; it never runs and is never
    recorded. The recorded case: config.ini names that package with its right MD5 and the same
    version; it is not reused (no "存在本地文件"), but fetched and refused like the others."""
    file_name, recorded = REFUSED_PACKAGES[name]
    facts = package_facts(os.path.join(ctx.build, "package_variants", file_name))
    check(facts["md5"] != ctx.package["md5"], "%s: %s is the signed package" % (name, file_name))
    with new_run(ctx, name, scenario=demo_scenario(ctx, facts=facts)) as run:
        if recorded:
            folder = run.unix(USER_DATA)
            os.makedirs(folder, exist_ok=True)
            pkg_win = USER_DATA + r"\TavrinOrvik_earlier.exe"
            shutil.copy2(facts["path"], run.unix(pkg_win))
            ini = "[General]\r\nmd5=%s\r\npath=%s\r\n" % (facts["md5"], pkg_win)
            with open(os.path.join(folder, "config.ini"), "wb") as f:
                f.write(b"\xff\xfe" + ini.encode("utf-16-le"))
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        for attempt in (1, 2):
            d = wait_dialog(run, "try-again-%d" % attempt, timeout=120)
            run.click(d, ui_map.dialog()["button1"])
            run.wait_gone(d, what="try-again box")
        d = wait_dialog(run, "download-reminder", timeout=120)
        run.click(d, ui_map.dialog()["button2"])  # 取消
        check(run.wait_exit(proc) == 0, "%s: exit code after the final reminder" % run.name)
        check(not run.read_lines(DEMO_DIR + r"\setup-log.txt"), "%s: the refused package ran" % run.name)
        check(run.registry_value(PRODUCT_KEY, "DisplayIcon") is None, "%s: the product got installed" % run.name)
        ini = run.config_ini() or {}
        check(not ini.get("md5") and not ini.get("path"), "%s: config.ini still records %s" % (run.name, ini))
        # Each of the three tries fetched the whole package again: nothing refused was kept.
        gets = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        check(len(gets) == 6, "%s: %d GET requests, expected 2 per try" % (run.name, len(gets)))
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pConfirmInstall", "pSoftDownloadResult", "pSoftDownloadResult",
                                 "pSoftDownloadResult", "vSoftQuit"])
        results = events(recs, "pSoftDownloadResult")
        check(len(results) == 3 and all(e.get("soft_download_status") == "下载失败" and e.get("download_time") == -1
                                        for e in results),
              "%s: pSoftDownloadResult %s" % (run.name, results))
        check("vSoftInstallStart" not in event_names(recs), "%s: an installation was started" % run.name)
        got = clicks(recs)
        check(got.count(("0007", "0001")) == 2 and ("0010", "0002") in got, "%s: clicks %s" % (run.name, got))
        return run


def _stacking(run):
    """Visible top-level X windows, bottom to top."""
    out = os.path.join(run.dir, "stack.txt")
    with open(out, "w") as f:
        subprocess.call(["xwininfo", "-root", "-children", "-display", run.display.name], stdout=f, stderr=subprocess.STDOUT)
    ids = []
    for line in open(out, encoding="utf-8", errors="replace"):
        m = re.match(r"\s+(0x[0-9a-f]+) ", line)
        if m:
            ids.append(int(m.group(1), 16))
    return list(reversed(ids))  # xwininfo lists top first


def scenario_second_copy(ctx):
    """7: a second copy while the first runs: the first comes to the front, the second exits 0
    and sends nothing."""
    with new_run(ctx, "second-copy") as run:
        proc = run.start_installer()
        w = start_page(run)
        recs_first = run.records(until_event="vInstallPage")
        sessions = {r["record"].get("session") for r in recs_first}
        cover = subprocess.Popen(["xmessage", "-display", run.display.name, "-geometry", "700x500+%d+%d" % (w[1] - 50, w[2] - 50),
                                  "a window over the installer"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        run.procs.append(cover)
        time.sleep(1.0)
        stack = _stacking(run)
        check(stack and stack[-1] != int(w[0]), "%s: the cover window is not on top" % run.name)
        run.shot("covered")
        second = run.start_installer()
        rc = run.wait_exit(second, 30)
        check(rc == 0, "%s: second copy exit code %s" % (run.name, rc))
        time.sleep(1.0)
        stack = _stacking(run)
        run.shot("brought-to-front")
        check(stack and stack[-1] == int(w[0]),
              "%s: the first copy's window is not on top after the second start (top %s, window %s)"
              % (run.name, [hex(x) for x in stack[-3:]], hex(int(w[0]))))
        check(proc.poll() is None, "%s: the first copy ended" % run.name)
        time.sleep(2)
        recs = run.records()
        run.check_catalogue(recs)
        new_sessions = {r["record"].get("session") for r in recs} - sessions
        check(not new_sessions, "%s: the second copy sent records (sessions %s)" % (run.name, new_sessions))
        starts = events(recs, "pSoftInstall")
        check(len(starts) == 1, "%s: %d pSoftInstall events" % (run.name, len(starts)))
        return run


def scenario_small_drive(ctx):
    """8: too little space on the chosen drive (a 40 MiB drive E: for a 32 MiB product): the
    custom page accepts E: while it has room; another program then fills the drive, so the
    step to the progress page is refused with its message box and "vInstallPathError"; shown
    again, the start page keeps its install button disabled and a click on it does nothing."""
    with new_run(ctx, "small-drive", drives={"e": (40, "hd")}) as run:
        proc = run.start_installer()
        w = start_page(run)
        run.click(w, ui_map.start_page()["custom"])
        page = ui_map.custom_page()
        run.click(w, page["edit"])
        run.key("End")
        run.key("shift+Home")
        run.type_text("E:\\")
        run.click(w, page["blank"])  # the page takes the typed folder over
        time.sleep(0.5)
        run.shot("custom-page-drive-e", w)
        run.click(w, page["back"])
        time.sleep(0.5)
        # Another program takes 20 MiB of the drive's 40.
        with open(os.path.join(run.dir, "drive_e", "other-program.bin"), "wb") as f:
            f.write(b"\0" * (20 * 1024 * 1024))
        run.click(w, ui_map.start_page()["install"])
        box = run.wait_window(title="路径错误", timeout=15, what="path error box")
        run.shot("path-error-box", box)
        run.key("Return")
        run.wait_gone(box, what="path error box")
        check(not run.read_lines(DEMO_DIR + r"\setup-log.txt"), "%s: a package installer ran" % run.name)
        recs = run.records(until_event="vInstallPathError")
        errs = events(recs, "vInstallPathError")
        check([e.get("error_status") for e in errs] == ["磁盘空间不足"], "%s: vInstallPathError %s" % (run.name, errs))
        # The start page shown again: the install button is disabled and a click does nothing.
        run.click(w, ui_map.start_page()["custom"])
        time.sleep(0.5)
        run.shot("custom-page-drive-full", w)
        run.click(w, page["back"])
        time.sleep(0.5)
        run.shot("start-page-install-disabled", w)
        confirms = len(events(run.records(), "pConfirmInstall"))
        run.click(w, ui_map.start_page()["install"])
        time.sleep(2)
        check(not run.windows("路径错误"), "%s: the disabled install button opened the box" % run.name)
        check(len(events(run.records(), "pConfirmInstall")) == confirms,
              "%s: the disabled install button reported pConfirmInstall" % run.name)
        run.click(w, ui_map.start_page()["close"])
        d = run.wait_window(SMALL, what="quit warning")
        run.click(d, ui_map.dialog()["button1"])
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pConfirmInstall", "vJoinPlan", "vInstallPathError", "pCancelInstall", "vSoftQuit"])
        return run


def scenario_gateway_host_down(ctx):
    """9a: the gateway host is down: the package request falls back to the gateway address."""
    sc = demo_scenario(ctx, gateway={"addresses": {"127.20.0.1": {"down": True}}})
    with new_run(ctx, "gateway-host-down", scenario=sc) as run:
        run.ctx_package = ctx.package
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        reqs = run.jsonl("gateway_requests.jsonl")
        pkg = [(r["address"], r["answer"]) for r in reqs if r["kind"] == "package"]
        check(("127.20.0.2", 200) in pkg, "%s: package requests %s" % (run.name, pkg))
        check_installed(run, expected_install_dir())
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        run.check_catalogue(run.records(until_event="vSoftQuit"))
        return run


def scenario_own_dns(ctx):
    """9b: the system resolver fails for the package host: the own DNS query answers, once
    reported with "vNetworkCheck"."""
    host = "cdn.tavrin.test"
    sc = demo_scenario(ctx, package={"downloadUrl": "http://%s%s" % (host, PACKAGE_PATH % ctx.version)},
                       dns={"answers": {host: ["127.20.0.3"]}})
    with new_run(ctx, "own-dns", scenario=sc) as run:
        run.ctx_package = ctx.package
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        queries = run.jsonl("dns.jsonl")
        check(any(q.get("name") == host for q in queries), "%s: DNS queries %s" % (run.name, queries))
        check_installed(run, expected_install_dir())
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        recs = run.records(until_event="vSoftQuit")
        run.check_catalogue(recs)
        checks = events(recs, "vNetworkCheck")
        check(len(checks) == 1 and checks[0].get("network_type") == "DNS解析",
              "%s: vNetworkCheck %s" % (run.name, checks))
        return run


def scenario_proxy(ctx):
    """9c: direct connections to the CDN are refused; the proxy configured in the prefix carries
    the download with "CONNECT"."""
    with new_run(ctx, "proxy") as run:
        run.ctx_package = ctx.package
        # Direct connections from the default source address to the CDN are refused; the proxy
        # connects from its own address and gets through.
        rules = [["ip", "rule", "add", "pref", "100", "lookup", "local"], ["ip", "rule", "del", "pref", "0"],
                 ["ip", "rule", "add", "pref", "50", "from", "127.0.0.1", "to", "127.20.0.3", "prohibit"]]
        for r in rules:
            check(subprocess.call(r) == 0, "%s: %s failed" % (run.name, " ".join(r)))
        proxy = b"127.20.0.8:3128"
        blob = (struct.pack("<IIII", 0x46, 1, 0x3, len(proxy)) + proxy + struct.pack("<II", 0, 0) + b"\0" * 32)
        run.import_registry(
            '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\n'
            '"ProxyEnable"=dword:00000001\n"ProxyServer"="127.20.0.8:3128"\n\n'
            '[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings\\Connections]\n'
            '"DefaultConnectionSettings"=hex:%s\n' % ",".join("%02x" % c for c in blob))
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        tunnels = run.jsonl("proxy.jsonl")
        check(any("CONNECT 127.20.0.3:80" in t.get("request", "") for t in tunnels),
              "%s: proxy requests %s" % (run.name, tunnels))
        check_installed(run, expected_install_dir())
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        recs = run.records(until_event="vSoftQuit")
        run.check_catalogue(recs)
        checks = events(recs, "vNetworkCheck")
        check(any(c.get("network_type") == "网络代理" for c in checks), "%s: vNetworkCheck %s" % (run.name, checks))
        return run


def scenario_channel(ctx):
    """10: a channel installer (_huawei00): the welcome request, the gateway's welcome address
    with "&ad_account=" and "&def_welcom_url=", the conversion report with its seven fields."""
    gateway_url = "http://127.20.0.7/welcome/huawei?from=gw"
    account = "acct-huawei-7"
    sc = demo_scenario(ctx, welcome={"welcomeUrl": gateway_url, "advertisingAccountName": account,
                                     "fennickOcpc": True, "channels": ["huawei00"]})
    # The service takes the report with a 200 and no body at all: the status ends the report, so
    # it is sent once (a retry would count the install twice).
    sc["conversion"] = {"body": ""}
    with new_run(ctx, "channel-huawei00", scenario=sc, installer_name="TavrinOrvikSetup_huawei00.exe") as run:
        run.ctx_package = ctx.package
        cache = run.unix(ANALYTICS_CACHE)
        os.makedirs(cache, exist_ok=True)
        shutil.copy2(os.path.join(ctx.build, "components", "FennickUID.dll"), os.path.join(cache, "FennickUID.dll"))
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        ini = check_config(run, ctx, channel="huawei00", is_sem="1", account=account)
        check_welcome(run, ini, gateway_url=gateway_url, account=account)
        welcome = [r for r in run.jsonl("gateway_requests.jsonl") if r["kind"] == "welcome"]
        check(welcome and all("channel=huawei00" in r["target"] for r in welcome),
              "%s: welcome requests %s" % (run.name, [r["target"] for r in welcome]))
        deadline = time.time() + 20
        while time.time() < deadline and not run.jsonl("conversion_requests.jsonl"):
            time.sleep(0.3)
        time.sleep(2)  # room for the retries (300 ms apart) that must not come
        conv = run.jsonl("conversion_requests.jsonl")
        check(len(conv) == 1, "%s: %d conversion reports" % (run.name, len(conv)))
        fields = conv[0].get("fields", {})
        want = {"app_id", "app_version", "cam", "mid", "product_name", "uid", "url_channel"}
        check(set(fields) == want, "%s: conversion fields %s" % (run.name, sorted(fields)))
        check(fields["app_id"] == "52806034" and fields["url_channel"] == "huawei00" and fields["cam"] == ini["cam"]
              and fields["mid"] == ini["mid"] and fields["app_version"] == ctx.version,
              "%s: conversion fields %s vs config %s" % (run.name, fields, ini))
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pSoftInstall", "pSoftInstallResult", "vSoftQuit"])
        return run


PLANTED_SYSTEM = ["version.dll", "winmm.dll", "ws2_32.dll", "iphlpapi.dll", "winhttp.dll", "setupapi.dll",
                  "shlwapi.dll", "psapi.dll", "crypt32.dll", "gdiplus.dll", "dbghelp.dll", "uxtheme.dll",
                  "dwmapi.dll", "userenv.dll", "wtsapi32.dll", "cryptbase.dll", "msimg32.dll", "comctl32.dll"]
PLANTED_OURS = ["Zav.dll", "Sobrik.dll", "FennickUID.dll"]
# Wine's own user32 and shell32 import these two, and Wine protects no known libraries, so Wine
# takes them from the program's folder before the program runs at all. Windows maps the
# dependencies of its known libraries from the system folder: beside the installer they stand for
# nothing the installer does, and are planted beside our components only.
WINE_OWN_DEPENDENCIES = ["version.dll", "shlwapi.dll"]


def scenario_planted_libraries(ctx):
    """Libraries named like system libraries (and like ours) wait beside the installer in Downloads
    and beside our components in the analytics cache, with Wine told to prefer such native copies
    as Windows would take them; the cache's Zav.dll and Sobrik.dll were swapped for other libraries
    since an earlier run, and a foreign FennickUID.dll lies there. The whole installation runs:
    none of them is ever loaded, our libraries are the archive's again, analytics still works, and
    the conversion report (which needs the user-id library) is not sent."""
    sc = demo_scenario(ctx, welcome={"fennickOcpc": True, "channels": ["huawei00"]})
    installer = "TavrinOrvikSetup_huawei00.exe"
    with new_run(ctx, "planted-libraries", scenario=sc, installer_name=installer) as run:
        run.ctx_package = ctx.package
        marker = run.bin("marker_library.dll")
        cache = run.unix(ANALYTICS_CACHE)
        os.makedirs(cache, exist_ok=True)
        downloads = run.unix(DOWNLOADS)
        if os.path.islink(downloads):
            # The prefix links Downloads to the host's home folder: plant only inside the prefix.
            os.unlink(downloads)
            os.makedirs(downloads)
            shutil.copy(run.bin("TavrinOrvikSetup.exe"), run.unix(run.installer))
        check(not os.path.islink(downloads) and os.path.realpath(downloads).startswith(os.path.realpath(run.prefix)),
              "%s: Downloads %s is not a folder of the prefix" % (run.name, os.path.realpath(downloads)))
        planted = []
        beside_installer = [n for n in PLANTED_SYSTEM if n not in WINE_OWN_DEPENDENCIES] + PLANTED_OURS
        for folder, names in ((downloads, beside_installer), (cache, PLANTED_SYSTEM + PLANTED_OURS)):
            for name in names:
                shutil.copy2(marker, os.path.join(folder, name))
                planted.append(os.path.join(folder, name))
        names = sorted({n[:-4].lower() for n in PLANTED_SYSTEM + PLANTED_OURS})
        run.import_registry("[HKEY_CURRENT_USER\\Software\\Wine\\AppDefaults\\%s\\DllOverrides]\n%s\n"
                            % (installer, "".join('"%s"="native,builtin"\n' % n for n in names)))
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        wait_finish(run)
        ini = check_config(run, ctx, channel="huawei00")
        check_installed(run, expected_install_dir())
        check_welcome(run, ini)
        run.click(run.wait_window(MAIN), ui_map.finish_page()["close"])
        run.wait_exit(proc)
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pSoftInstall", "pSoftInstallResult", "vOpenUrl", "vSoftQuit"])
        marks = [p for p in planted if os.path.exists(p + ".loaded")]
        check(not marks, "%s: planted libraries were loaded: %s" % (run.name, marks))
        for name in ("Zav.dll", "Sobrik.dll", "Zav.exe"):
            with open(os.path.join(cache, name), "rb") as f, \
                    open(os.path.join(ctx.build, "components", name), "rb") as g:
                check(f.read() == g.read(), "%s: the cache's %s is not the archive's copy" % (run.name, name))
        time.sleep(2)
        conv = run.jsonl("conversion_requests.jsonl")
        check(not conv, "%s: a conversion report went out with a foreign user-id library: %s" % (run.name, conv))
        log("%s: %d planted libraries, none loaded; analytics delivered %d records"
            % (run.name, len(planted), len(recs)))
        return run


def clicks(recs):
    """(window code, button code) of every click record, in order."""
    out = []
    for r in recs:
        rec = r["record"]
        if rec.get("type") == 2:
            f = {x["id"]: x.get("text") for x in rec.get("fields", [])}
            out.append((f.get(10), f.get(11)))
    return out


def scenario_quit_and_tray(ctx):
    """11: quit from the start page with "取消" (it stays) and with "确认" (it ends); Escape on the
    keyboard opens the warning and closes it again (it stays), Tab puts the focus frame on
    "立即安装"; hide to the notification area during the download and restore."""
    rate = max(ctx.package["size"] // 8, 65536)  # a download of about eight seconds
    with new_run(ctx, "quit-and-tray", scenario=demo_scenario(ctx, rate=rate)) as run:
        # "确认" ends the installer with "pCancelInstall".
        proc = run.start_installer()
        w = start_page(run)
        run.click(w, ui_map.start_page()["close"])
        d = wait_dialog(run, "quit-warning")
        run.click(d, ui_map.dialog()["button1"])
        check(run.wait_exit(proc) == 0, "%s: exit code after 确认" % run.name)
        recs = run.records(until_event="vSoftQuit")
        names = event_names(recs)
        check(names.index("pCancelInstall") < names.index("vSoftQuit") and "vJoinPlan" not in names,
              "%s: events after 确认: %s" % (run.name, names))
        check(("0005", "0001") in clicks(recs), "%s: clicks after 确认: %s" % (run.name, clicks(recs)))
        count = len(recs)
        # "取消" keeps it; then the installation, hidden during the download and restored.
        proc = run.start_installer()
        w = start_page(run, "start-page-again")
        run.key("Escape")
        d = run.wait_window(SMALL, what="quit warning (Escape)")
        run.key("Escape")
        run.wait_gone(d, what="quit warning (closed with Escape)")
        check(proc.poll() is None, "%s: Escape in the quit warning ended the installer" % run.name)
        run.key("Tab")
        run.key("Tab")  # the focus frame on 立即安装
        run.shot("start-page-focus", w)
        run.click(w, ui_map.start_page()["close"])
        d = run.wait_window(SMALL, what="quit warning")
        run.click(d, ui_map.dialog()["button2"])  # 取消
        run.wait_gone(d, what="quit warning")
        time.sleep(1)
        check(proc.poll() is None, "%s: 取消 ended the installer" % run.name)
        click_install_on_start(run, w)
        p = progress_shot(run, after=1.0)
        run.click(p, ui_map.progress_page()["hide"])
        run.wait_gone(p, what="main window (hidden to the notification area)")
        check((run.config_ini() or {}).get("install") != "1", "%s: finished before the hide" % run.name)
        run.shot("hidden-during-download")
        # No system tray runs on the test display: the icon's click is posted as the tray would.
        time.sleep(1)
        check(run.post(WINDOW_CLASS, 0x806E, 0, 0x0202) == 0, "%s: no main window to restore" % run.name)
        run.wait_window(MAIN, timeout=10, what="restored main window")
        run.shot("restored", run.wait_window(MAIN))
        w = wait_finish(run)
        run.click(w, ui_map.finish_page()["close"])
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        recs = run.records(until_event="vSoftQuit")
        recs = run.records(until_event="pSoftInstallResult")
        run.check_catalogue(recs)
        second = recs[count:]
        got = clicks(second)
        for want in [("0001", "0001"), ("0005", "0002"), ("0003", "0001"), ("0003", "0002"), ("0004", "0001")]:
            check(want in got, "%s: click %s/%s not recorded; clicks: %s" % (run.name, want[0], want[1], got))
        check(got.index(("0003", "0001")) < got.index(("0003", "0002")), "%s: clicks %s" % (run.name, got))
        check("pCancelInstall" not in event_names(second), "%s: 取消 sent pCancelInstall" % run.name)
        return run


def scenario_setup_fails_three_times(ctx):
    """The package installer fails three times: the try-again box twice, then the final install
    reminder; "取消" ends the installer (the package is reused, never fetched again)."""
    with new_run(ctx, "setup-fails-three-times") as run:
        marker = run.unix(DEMO_DIR + r"\setup-fail-once")

        def arm():
            with open(marker, "w") as f:
                f.write("9")

        arm()
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        for attempt in (1, 2):
            d = wait_dialog(run, "install-try-again-%d" % attempt, timeout=90)
            arm()
            run.click(d, ui_map.dialog()["button1"])
            run.wait_gone(d, what="try-again box")
        d = wait_dialog(run, "install-reminder", timeout=90)
        run.click(d, ui_map.dialog()["button2"])  # 取消
        check(run.wait_exit(proc) == 0, "%s: exit code after the final reminder" % run.name)
        lines = run.read_lines(DEMO_DIR + r"\setup-log.txt")
        check(len(lines) == 3, "%s: the package installer ran %d times: %s" % (run.name, len(lines), lines))
        gets = [r for r in run.jsonl("cdn_requests.jsonl") if r["method"] == "GET"]
        check(len(gets) == 2, "%s: %d GET requests (the package is fetched once)" % (run.name, len(gets)))
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["vSoftInstallError", "vSoftInstallError", "vSoftInstallError", "vSoftQuit"])
        got = clicks(recs)
        check(got.count(("0008", "0001")) == 2 and ("0011", "0002") in got, "%s: clicks %s" % (run.name, got))
        return run


def scenario_matrix(ctx, variant):
    """The first installation on one Windows variant, with the values that depend on it: the
    system kind of the package request ("2" on 64-bit, "1" on 32-bit), the default browser
    lookup (Windows XP reads the HTML file handler, later systems the user's choice for http),
    the program files folder and the browser choice among browsers already running."""
    with new_run(ctx, "matrix-" + variant, variant=variant) as run:
        run.ctx_package = ctx.package
        chrome = BROWSER_DIR + r"\chrome.exe"
        firefox = BROWSER_DIR + r"\firefox.exe"
        for b in (chrome, firefox):
            shutil.copy2(run.bin("fake_browser.exe"), run.unix(b))
        esc = lambda p: p.replace("\\", "\\\\")  # noqa: E731
        run.import_registry(
            '[HKEY_LOCAL_MACHINE\\Software\\Classes\\TavrinStandInHTML\\shell\\open\\command]\n@="\\"%s\\" \\"%%1\\""\n\n'
            '[HKEY_LOCAL_MACHINE\\Software\\Classes\\htmlfile\\shell\\open\\command]\n@="\\"%s\\" \\"%%1\\""\n'
            % (esc(firefox), esc(chrome)))
        for b in (chrome, firefox):
            run.start_installer_args([b, "--stay"])
        time.sleep(2.5)
        # The installer file arrives after the browsers started (its creation time counts).
        target = run.unix(run.installer)
        os.unlink(target)
        shutil.copy(run.bin("TavrinOrvikSetup.exe"), target)
        proc = run.start_installer()
        w = run_default_install(run, proc, shots=False)
        ini = check_config(run, ctx)
        check_installed(run, expected_install_dir())
        check_setup_log(run, expected_install_dir())
        want_browser = chrome if variant == "winxp" else firefox
        check_welcome(run, ini, browser=want_browser)
        kind = "1" if variant == "win32-prefix" else "2"
        pkg = [r["target"] for r in run.jsonl("gateway_requests.jsonl") if r["kind"] == "package"]
        check(pkg and all(t.endswith("&packageSystemSupport=" + kind) for t in pkg),
              "%s: package requests %s, expected system kind %s" % (run.name, pkg, kind))
        run.click(w, ui_map.finish_page()["close"])
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["pSoftInstall", "pSoftInstallResult", "vOpenUrl", "vSoftQuit"])
        opened = one(run, recs, "vOpenUrl")
        names = sorted((opened.get("browser_name") or "").split())
        check(opened.get("launch_app_type") == 2 and opened.get("browser_num") == 2
              and names == ["chrome.exe", "firefox.exe"] and opened.get("browser_name", "").endswith(" "),
              "%s: vOpenUrl %s" % (run.name, opened))
        log("%s: system kind %s, welcome page opened by %s, installed into %s"
            % (variant, kind, want_browser, expected_install_dir()))
        return run


def scenario_relaunch_after_close(ctx):
    """15: started again right after the window closed: the gateway holds its package answer, so
    the first copy's package thread is still inside that exchange when the user quits. The first
    copy lets the thread go and ends at once; the copy started right after the window went away
    finds the instance free and shows its own window (it neither exits silently nor hands over to
    a window that is gone)."""
    slow = demo_scenario(ctx, package={"delay_ms": 20000})
    with new_run(ctx, "relaunch-after-close", scenario=slow) as run:
        proc = run.start_installer()
        w = run.wait_window(MAIN, timeout=60, what="start page")
        run.click(w, ui_map.start_page()["close"])
        d = run.wait_window(SMALL, what="quit warning")
        run.click(d, ui_map.dialog()["button1"])  # 确认
        run.wait_gone(w, what="main window after 确认")
        started = time.time()
        second = run.start_installer()
        w2 = run.wait_window(MAIN, timeout=60, what="the window of the copy started right after closing")
        check(run.wait_exit(proc, 10) == 0, "%s: the first copy's exit code" % run.name)
        check(second.poll() is None, "%s: the second copy ended instead of showing its window" % run.name)
        log("%s: second window after %.1f s" % (run.name, time.time() - started))
        run.click(w2, ui_map.start_page()["close"])
        d = run.wait_window(SMALL, what="quit warning of the second copy")
        run.click(d, ui_map.dialog()["button1"])
        check(run.wait_exit(second, 30) == 0, "%s: the second copy's exit code" % run.name)
        recs = run.records()
        run.check_catalogue(recs)
        starts = events(recs, "pSoftInstall")
        check(len(starts) == 2, "%s: %d pSoftInstall events (one per copy)" % (run.name, len(starts)))
        return run


def padded_package(ctx, pad_mib):
    """The demo package with `pad_mib` MiB of data appended (a setup program runs with data
    after its image), so that a download takes long enough to be cut half way. Data appended
    to a signed file breaks its signature, so the padded file is signed again by the local
    profile's test publisher, as the build signs the demo package (the pin then accepts it)."""
    path = os.path.join(ctx.work, "padded-package-%d.exe" % pad_mib)
    unsigned = path + ".unsigned"
    for stale in (path, unsigned):  # an earlier run's files (osslsigncode overwrites nothing)
        if os.path.exists(stale):
            os.remove(stale)
    if subprocess.call(["osslsigncode", "remove-signature", "-in", ctx.package["path"], "-out", unsigned],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL) != 0:
        shutil.copyfile(ctx.package["path"], unsigned)  # it carried no signature
    block = hashlib.sha256(b"pad").digest() * 32768  # 1 MiB
    with open(unsigned, "ab") as f:
        for _ in range(pad_mib):
            f.write(block)
    with open(os.path.join(REPO, "deploy", "local.json"), encoding="utf-8") as f:
        profile = json.load(f)
    if profile.get("signing_certificate"):
        subprocess.check_call(["osslsigncode", "sign",
                               "-certs", os.path.join(REPO, profile["signing_certificate"]),
                               "-key", os.path.join(REPO, profile["signing_key"]),
                               "-h", "sha256", "-n", "Tavrin Orvik", "-in", unsigned, "-out", path],
                              stdout=subprocess.DEVNULL)
        os.remove(unsigned)
    else:
        os.replace(unsigned, path)
    with open(path, "rb") as f:
        data = f.read()
    return {"size": len(data), "md5": hashlib.md5(data).hexdigest(), "path": path}


def resume_records(run):
    return glob.glob(os.path.join(run.unix(USER_DATA), "*.resume"))


def recorded_bytes(run):
    """Bytes the resume record beside the partial package says are on disk (0 without one)."""
    total = 0
    for path in resume_records(run):
        try:
            with open(path, encoding="utf-8") as f:
                for line in f:
                    if line.startswith("segment="):
                        first, _, position = (int(x) for x in line[8:].split())
                        total += position - first
        except (OSError, ValueError):
            pass
    return total


def scenario_restart_half_way(ctx):
    """A rate-limited download is cut half way (the installer's process killed, as by a power cut
    or the task manager); the installer started again continues it from the record beside the
    partial package: the CDN sends at most 1.15 times the package in all and the right package is
    installed."""
    package = padded_package(ctx, 16)
    rate = 512 * 1024  # bytes per second and connection: about 17 s for the whole package
    sc = demo_scenario(ctx, rate=rate, package={"md5": package["md5"], "size": str(package["size"])})
    path = PACKAGE_PATH % ctx.version
    sc["cdn"]["files"][path] = {"file": package["path"], "etag": "\"demo-%s\"" % package["md5"][:12],
                                "last_modified": "Sat, 12 Dec 2026 10:00:00 GMT"}
    with new_run(ctx, "restart-half-way", scenario=sc) as run:
        run.ctx_package = package
        proc = run.start_installer()
        w = start_page(run)
        click_install_on_start(run, w)
        progress_shot(run, "progress-before-the-cut", after=2.0)
        deadline = time.time() + 90
        while recorded_bytes(run) < package["size"] // 2 and time.time() < deadline:
            check(proc.poll() is None, "%s: the installer ended during the download" % run.name)
            time.sleep(0.1)
        done = recorded_bytes(run)
        check(done >= package["size"] // 2, "%s: the record says %d bytes after 90 s" % (run.name, done))
        # The process that is cut is the one that writes the record (not a launcher in front of it).
        held = [path for pid, _, path in run.holders() if pid == proc.pid]
        check(any(path.endswith(".resume") for path in held),
              "%s: the installer's process (%d) does not hold the resume record: %s" % (run.name, proc.pid, held))
        # As a power cut: the installer's process is killed (SIGKILL, nothing cleaned up), then the
        # whole Windows session of the prefix goes with it (wineserver -k), so no object of the
        # killed run (its instance mutex, its open files) outlives it into the next start.
        proc.kill()
        proc.wait(30)
        subprocess.call(["wineserver", "-k"], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.call(["wineserver", "-w"], env=run.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        left = run.holders()
        check(not left, "%s: files of the prefix stay open after the session ended: %s" % (run.name, left))
        run.wait_window(MAIN, gone=True, what="the killed installer's window")
        check(resume_records(run), "%s: no resume record beside the partial package" % run.name)
        # The CDN logs a request when its answer ends: the cut connections show up a little later.
        cut_at, quiet = len(run.jsonl("cdn_requests.jsonl")), 0
        while quiet < 10:
            time.sleep(0.1)
            now = len(run.jsonl("cdn_requests.jsonl"))
            quiet, cut_at = (quiet + 1, now) if now == cut_at else (0, now)

        proc = run.start_installer()
        w = start_page(run, "start-page-again")
        click_install_on_start(run, w)
        progress_shot(run, "progress-resumed", after=1.0)
        w = wait_finish(run, timeout=120)
        ini = check_config(run, ctx)
        check_installed(run, expected_install_dir())
        check_package_record(run)
        check(not resume_records(run), "%s: a resume record stays after the installation" % run.name)
        run.click(w, ui_map.finish_page()["close"])
        check(run.wait_exit(proc) == 0, "%s: exit code" % run.name)
        time.sleep(1.0)  # the CDN logs a request when its answer has ended

        requests = run.jsonl("cdn_requests.jsonl")
        sent = sum(r.get("body_bytes") or 0 for r in requests if r["method"] == "GET")
        ratio = sent / package["size"]
        second = [r for r in requests[cut_at:] if r["method"] == "GET"]
        check(second and all(r.get("if_range") == sc["cdn"]["files"][path]["etag"] for r in second),
              "%s: the continued requests carry no If-Range: %s" % (run.name, second))
        check(all(r["range"] and r["range"][0] not in (0, package["size"] // 2) for r in second),
              "%s: the second run started a segment over: %s" % (run.name, [r["range"] for r in second]))
        check(ratio <= 1.15, "%s: the CDN sent %d bytes for a package of %d (%.3f x)"
              % (run.name, sent, package["size"], ratio))
        # The events stay as the catalogue says (the killed run may not have delivered all of its
        # own): the continued download ends in one result.
        recs = run.records(until_event="vSoftQuit")
        check_events(run, recs, ["vSoftDownloadStart", "pSoftDownloadResult", "vSoftInstallStart",
                                 "pSoftInstallResult", "vSoftQuit"])
        download = [e.get("soft_download_status") for e in events(recs, "pSoftDownloadResult")]
        check(download == ["下载成功"], "%s: pSoftDownloadResult %s" % (run.name, download))
        text = support_log_text(run)
        check("resuming the earlier run's transfer" in text,
              "%s: the second run's support log does not say it resumed:\n%s" % (run.name, text))
        earlier = support_log_text(run, "TavrinOrvikSetup.1.log")
        check("segment 0 attempt 1" in earlier, "%s: the killed run's log was not kept" % run.name)
        log("%s: cut at %d of %d bytes; the CDN sent %d bytes in all (%.3f x the package)"
            % (run.name, done, package["size"], sent, ratio))
        return run


SCENARIOS = {
    "first-install": scenario_first_install,
    "custom-folder-no-plan": scenario_custom_no_plan,
    "reinstall": scenario_reinstall,
    "download-fails": scenario_download_fails,
    "setup-fails-once": scenario_setup_fails_once,
    "local-package": scenario_local_package,
    "second-copy": scenario_second_copy,
    "small-drive": scenario_small_drive,
    "gateway-host-down": scenario_gateway_host_down,
    "own-dns": scenario_own_dns,
    "proxy": scenario_proxy,
    "channel-huawei00": scenario_channel,
    "quit-and-tray": scenario_quit_and_tray,
    "setup-fails-three-times": scenario_setup_fails_three_times,
    "relaunch-after-close": scenario_relaunch_after_close,
    "planted-libraries": scenario_planted_libraries,
    "restart-half-way": scenario_restart_half_way,
    "hostile-names": scenario_hostile_names,
}
for _name in REFUSED_PACKAGES:
    SCENARIOS[_name] = (lambda name: lambda ctx: scenario_refused_package(ctx, name))(_name)

MATRIX = ["winxp", "win7", "win10", "win32-prefix"]

#!/usr/bin/env python3
"""The Windows installer, silent, under Wine, in a fresh prefix of its own.

One run, in order: an install without a WebView2 runtime (files, shortcut with the
application id, uninstall record, the runtime message in the log before any file is copied);
which runtime records count; the installed program started against the stand-in runtime; an
install over the running program (closed, files replaced, started again hidden or shown as it
ran); an install that cannot close a program that refuses (nothing replaced, non-zero exit);
an uninstall that keeps the user's data and closes the program, and one with /REMOVEDATA that
does not keep the data.
"""
import argparse
import hashlib
import json
import os
import pathlib
import shutil
import struct
import subprocess
import sys
import tempfile
import time

EDGE_STABLE = r"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}"
RUNTIME_ADDRESS = "https://developer.microsoft.com/microsoft-edge/webview2/"
EDGE_CANARY = r"{65C35B14-6C1D-4122-AC46-7148CC9D6497}"
USER_UPDATER = r"HKCU\Software\Microsoft\EdgeUpdate"
MACHINE_UPDATER = r"HKLM\SOFTWARE\WOW6432Node\Microsoft\EdgeUpdate"
MACHINE_64BIT_UPDATER = r"HKLM\SOFTWARE\Microsoft\EdgeUpdate"
MINIMUM = "109.0.1518.0"

# Runtime records the installer must judge as the program does (an installed version "pv"
# under Clients; a preview channel also needs its folder under ClientState): (updater key,
# channel, pv type, pv, EBWebView folder or None, counts as an installed runtime).
RUNTIME_RECORDS = [
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210.91", None, True),
    (MACHINE_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210.91", "C:\\rt\\120.0.2210.91\\", True),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", MINIMUM, None, True),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "0109.0.1518.00", None, True),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210.4294967295", None, True),
    (USER_UPDATER, EDGE_CANARY, "REG_SZ", "120.0.2210.91", "C:/rt/120.0.2210.91", True),
    (USER_UPDATER, EDGE_CANARY, "REG_SZ", "120.0.2210.91", None, False),
    (USER_UPDATER, EDGE_CANARY, "REG_SZ", "120.0.2210.91", "C:\\rt\\latest", False),
    (USER_UPDATER, EDGE_CANARY, "REG_SZ", "120.0.2210.91", "C:\\rt\\108.0.1462.76", False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "0.0.0.0", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "109.0.1517.99", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210.91.1", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120..2210.91", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.22a0.91", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210.4294967296", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_SZ", "", None, False),
    (USER_UPDATER, EDGE_STABLE, "REG_DWORD", "120", None, False),
    # A folder record without the updater's version: what the program does not count either.
    (USER_UPDATER, EDGE_STABLE, None, None, "C:\\rt\\120.0.2210.91", False),
    (MACHINE_64BIT_UPDATER, EDGE_STABLE, "REG_SZ", "120.0.2210.91", None, False),
    (USER_UPDATER, "{00000000-0000-0000-0000-000000000000}", "REG_SZ", "120.0.2210.91", "C:\\rt\\120.0.2210.91",
     False),
]

# System.AppUserModel.ID: its property set and id, in a shell link's property store block.
APP_MODEL_FORMAT = bytes.fromhex("55284c9f799f394ba8d0e1d42de1d5f3")
APP_MODEL_ID = 5


def long_root(key):
    return key.replace("HKCU\\", "HKEY_CURRENT_USER\\", 1).replace("HKLM\\", "HKEY_LOCAL_MACHINE\\", 1)


def reg_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


def link_app_ids(link):
    """The AppUserModelIDs a shell link's property store blocks carry (the .lnk format:
    header, optional target list, link information and strings, then the extra data blocks)."""
    flags = struct.unpack_from("<I", link, 0x14)[0]
    at = 0x4C
    if flags & 0x1:
        at += 2 + struct.unpack_from("<H", link, at)[0]
    if flags & 0x2:
        at += struct.unpack_from("<I", link, at)[0]
    for bit in (0x4, 0x8, 0x10, 0x20, 0x40):
        if flags & bit:
            at += 2 + struct.unpack_from("<H", link, at)[0] * (2 if flags & 0x80 else 1)
    ids = []
    while at + 8 <= len(link):
        size, signature = struct.unpack_from("<II", link, at)
        if size < 8:
            break
        if signature == 0xA0000009:
            storage = at + 8
            while True:
                storage_size = struct.unpack_from("<I", link, storage)[0]
                if storage_size == 0:
                    break
                if link[storage + 8:storage + 24] == APP_MODEL_FORMAT:
                    value = storage + 24
                    while True:
                        value_size, value_id = struct.unpack_from("<II", link, value)
                        if value_size == 0:
                            break
                        kind, length = struct.unpack_from("<H2xI", link, value + 9)
                        if value_id == APP_MODEL_ID and kind == 0x1F:
                            ids.append(link[value + 17:value + 17 + 2 * length].decode("utf-16-le").rstrip("\0"))
                        value += value_size
                storage += storage_size
        at += size
    return ids


class Failure(Exception):
    pass


STARTED = time.monotonic()


def check(condition, message):
    if not condition:
        raise Failure(message)
    print(f"ok ({time.monotonic() - STARTED:.1f} s): {message}")


def wait_for(predicate, seconds, what):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if predicate():
            return
        time.sleep(0.2)
    raise Failure(f"not within {seconds} s: {what}")


def digest(path):
    return hashlib.sha256(pathlib.Path(path).read_bytes()).hexdigest()


def z_path(path):
    """A Linux path as Wine's programs see it, through drive Z:."""
    return "Z:" + str(path).replace("/", "\\")


class Wine:
    def __init__(self, prefix):
        self.prefix = pathlib.Path(prefix)
        self.env = dict(os.environ, WINEPREFIX=str(self.prefix), WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d")
        self.started = []

    def fresh(self):
        self.kill_server()
        shutil.rmtree(self.prefix, ignore_errors=True)
        self.prefix.mkdir(parents=True)
        subprocess.run(["wineboot", "-i"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=180, check=True)
        subprocess.run(["wineserver", "-w"], env=self.env, timeout=120, check=True)
        # A server that stays between the test's programs spares each a cold start.
        subprocess.run(["wineserver", "-p"], env=self.env, timeout=60, check=True)

    def kill_server(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stderr=subprocess.DEVNULL, timeout=60)

    def capture(self, *args, seconds=180, env=None):
        """Runs a command of the prefix; its output goes through a file, as Wine's own
        services, started along the way and kept by the persistent server, would hold a
        pipe open."""
        with tempfile.TemporaryFile() as out:
            done = subprocess.run(list(map(str, args)), env=dict(self.env, **(env or {})), stdout=out,
                                  stderr=subprocess.STDOUT, timeout=seconds)
            out.seek(0)
            return done.returncode, out.read().decode("utf-8", "replace")

    def run(self, *args, seconds=180, env=None):
        return self.capture("wine", *args, seconds=seconds, env=env)[0]

    def start(self, *args, env=None):
        log = tempfile.TemporaryFile()
        process = subprocess.Popen(["wine", *map(str, args)], env=dict(self.env, **(env or {})),
                                   stdout=log, stderr=subprocess.STDOUT)
        process.log = log
        self.started.append(process)
        return process

    def stop_started(self):
        for process in self.started:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)

    def cmd_echo(self, name):
        code, out = self.capture("wine", "cmd", "/c", f"echo %{name}%", seconds=60)
        if code != 0:
            raise Failure(f"cmd: {out}")
        return out.strip()

    def unix(self, windows_path):
        code, out = self.capture("winepath", "-u", windows_path, seconds=60)
        if code != 0:
            raise Failure(f"winepath: {out}")
        return pathlib.Path(out.strip())

    def reg(self, *args):
        return self.capture("wine", "reg", *args, seconds=60)

    def reg_values(self, key):
        """The values of a key as {name: (type, data)}, or None when the key is missing."""
        code, out = self.reg("query", key)
        if code != 0:
            return None
        values = {}
        for line in out.splitlines():
            if not line.startswith("    "):
                continue
            parts = line.strip().split("    ", 2)
            if len(parts) >= 2 and parts[1].startswith("REG_"):
                values[parts[0]] = (parts[1], parts[2] if len(parts) == 3 else "")
        return values

    def reg_add(self, key, name=None, data=None, kind="REG_SZ"):
        args = ["add", key, "/f"]
        if name is not None:
            args += ["/v", name, "/t", kind, "/d", data]
        check(self.reg(*args)[0] == 0, f"registry: {key} {name or ''} set")


def main():
    parser = argparse.ArgumentParser()
    for name in ("setup", "payload", "prefix", "runtime", "stuck", "helper", "product", "version", "identifier"):
        parser.add_argument(f"--{name}", required=True)
    a = parser.parse_args()
    wine = Wine(a.prefix)
    scratch = pathlib.Path(a.prefix).parent / "scratch"
    shutil.rmtree(scratch, ignore_errors=True)
    scratch.mkdir(parents=True)
    try:
        run(a, wine, scratch)
    except (Failure, subprocess.SubprocessError, OSError) as error:
        print(f"FAIL: {error}")
        return 1
    finally:
        wine.stop_started()
        wine.kill_server()
    print("all installer checks passed")
    return 0


def run(a, wine, scratch):
    wine.fresh()
    local = wine.cmd_echo("LOCALAPPDATA")
    roaming = wine.cmd_echo("APPDATA")
    inst_win = f"{local}\\Programs\\{a.product}"
    inst = wine.unix(inst_win)
    shortcut = wine.unix(f"{roaming}\\Microsoft\\Windows\\Start Menu\\Programs\\{a.product}.lnk")
    roaming_data = wine.unix(f"{roaming}\\{a.identifier}")
    local_data = wine.unix(f"{local}\\{a.identifier}")
    uninstall_key = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{a.identifier}"
    run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
    approved_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run"
    app_id_key = f"HKCU\\Software\\Classes\\AppUserModelId\\{a.identifier}"
    runtime_key = f"HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{EDGE_STABLE}"
    payload = pathlib.Path(a.payload)

    def log_text():
        return (inst / "install.log").read_bytes().decode("utf-16")

    def installed_as_built():
        return all((inst / name).is_file() and digest(inst / name) == digest(payload / name)
                   for name in ("norvo.exe", "icon.ico"))

    print("== install without a WebView2 runtime")
    check(wine.run(a.setup, "/S") == 0, "setup /S exits 0")
    check(installed_as_built(), "norvo.exe and icon.ico installed as built")
    check((inst / "Uninstall.exe").is_file(), "Uninstall.exe installed")
    check(shortcut.is_file(), f"Start-menu shortcut {shortcut.name}")
    link = shortcut.read_bytes()
    target = f"{inst_win}\\norvo.exe"
    check(target.encode("utf-16-le") in link or target.encode() in link, "the shortcut points at norvo.exe")
    check(link_app_ids(link) == [a.identifier], f"the shortcut names the application id {a.identifier} "
                                                f"(names {link_app_ids(link)})")
    record = wine.reg_values(uninstall_key) or {}
    size_kb = sum(p.stat().st_size for p in inst.iterdir() if p.name != "install.log") // 1024
    expected = {
        "DisplayName": ("REG_SZ", a.product),
        "DisplayVersion": ("REG_SZ", a.version),
        "Publisher": ("REG_SZ", a.product),
        "DisplayIcon": ("REG_SZ", f"{inst_win}\\norvo.exe,0"),
        "InstallLocation": ("REG_SZ", inst_win),
        "UninstallString": ("REG_SZ", f'"{inst_win}\\Uninstall.exe"'),
        "QuietUninstallString": ("REG_SZ", f'"{inst_win}\\Uninstall.exe" /S'),
        "NoModify": ("REG_DWORD", "0x1"),
        "NoRepair": ("REG_DWORD", "0x1"),
    }
    for name, value in expected.items():
        check(record.get(name) == value, f"uninstall record {name} = {value[1]} (is {record.get(name)})")
    kind, data = record.get("EstimatedSize", ("", "0x0"))
    check(kind == "REG_DWORD" and abs(int(data, 16) - size_kb) <= 4,
          f"uninstall record EstimatedSize {data} ≈ {size_kb} KB")
    app_id = wine.reg_values(app_id_key) or {}
    check(app_id.get("IconUri") == ("REG_SZ", f"{inst_win}\\icon.ico"), "toast id's icon is icon.ico")
    text = log_text()
    check("WebView2" in text and MINIMUM in text and RUNTIME_ADDRESS in text,
          "the log says the runtime is missing, which version is needed and where to get it")
    copying = text.find("Копирование файлов")
    check(0 <= text.find(RUNTIME_ADDRESS) < copying, "the runtime is looked for before any file is copied")

    print("== which runtime records count")
    for updater, channel, kind, version, folder, counts in RUNTIME_RECORDS:
        # One import for the case's records, as each program Wine starts takes a while.
        lines = ["Windows Registry Editor Version 5.00", ""]
        lines += [f"[-{long_root(place)}]" for place in (USER_UPDATER, MACHINE_UPDATER, MACHINE_64BIT_UPDATER)]
        if kind is not None:
            data = f"dword:{int(version):08x}" if kind == "REG_DWORD" else reg_string(version)
            lines += ["", f"[{long_root(updater)}\\Clients\\{channel}]", f'"pv"={data}']
        if folder is not None:
            lines += ["", f"[{long_root(updater)}\\ClientState\\{channel}]", f'"EBWebView"={reg_string(folder)}']
        records = scratch / "records.reg"
        records.write_text("\r\n".join(lines) + "\r\n", encoding="utf-8")
        code, out = wine.reg("import", z_path(records))
        if code != 0:  # seen once under a loaded machine with other Wine tests running; once more
            print(f"reg import: {code} {out.strip()}")
            code, out = wine.reg("import", z_path(records))
        check(code == 0, f"records imported ({code} {out.strip()})")
        check(wine.run(a.setup, "/S") == 0, "setup /S exits 0")
        check((RUNTIME_ADDRESS not in log_text()) == counts,
              f"{updater} {channel} pv {kind} {version!r} folder {folder!r}: {'a runtime' if counts else 'no runtime'}")
    for place in (USER_UPDATER, MACHINE_UPDATER, MACHINE_64BIT_UPDATER):
        wine.reg("delete", place, "/f")

    print("== the installed program against the stand-in runtime")
    wine.reg_add(runtime_key, "EBWebView", z_path(a.runtime))
    # The updater's record of the installed version, which the program looks for first.
    wine.reg_add(f"HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{EDGE_STABLE}", "pv",
                 pathlib.PurePath(a.runtime).name)
    wine.reg_add(approved_key)  # so the program also writes its start-up approval value
    journal = scratch / "journal.jsonl"
    script = scratch / "standin.json"
    script.write_text(json.dumps({"journal": z_path(journal)}))
    program = wine.start(inst / "norvo.exe", "--minimized", env={"NORVO_WEBVIEW2_STANDIN": z_path(script)})

    def journal_calls():
        if program.poll() is not None:
            program.log.seek(0)
            raise Failure(f"norvo.exe ended with {program.returncode}: "
                          f"{program.log.read().decode('utf-8', 'replace')}")
        if not journal.exists():
            return set()
        return {json.loads(line).get("call") for line in journal.read_text().splitlines() if line}

    wait_for(lambda: {"create_environment", "Navigate"} <= journal_calls(), 90,
             "the program creates the web view and navigates")
    check(True, "the installed program reached the web view (create_environment, Navigate)")
    wait_for(lambda: "Navigate" in journal_calls() and a.product in (wine.reg_values(run_key) or {}), 30,
             "the program writes its start-up value")
    check(a.product in (wine.reg_values(approved_key) or {}), "the program wrote its start-up approval value")
    started_installed = ("REG_SZ", f'"{inst_win}\\norvo.exe" --minimized')
    run_value = (wine.reg_values(run_key) or {}).get(a.product)
    check(run_value == started_installed, f"the start-up value starts the installed program (is {run_value})")

    def program_state():
        """0 when the installed program does not run, 1 when it runs without a visible window,
        2 when its window shows (the installer's helper, which judges by the process)."""
        return wine.run(a.helper, "state", f"{inst_win}\\norvo.exe", seconds=60)

    check(program_state() == 1, "the helper sees the program running hidden")

    print("== install over the running program: closed, replaced and started again as it ran")
    for shown in (False, True):
        how = "shown" if shown else "hidden"
        if shown:
            journal.unlink()
            program = wine.start(inst / "norvo.exe", env={"NORVO_WEBVIEW2_STANDIN": z_path(script)})
            wait_for(lambda: "Navigate" in journal_calls() and program_state() == 2, 90, "the program runs shown")
        (inst / "icon.ico").write_bytes(b"changed")
        journal.unlink()
        # The program the installer starts again inherits the stand-in's script.
        code = wine.run(a.setup, "/S", env={"NORVO_WEBVIEW2_STANDIN": z_path(script)})
        check(code == 0, f"setup /S exits 0 with the program running {how}")
        try:
            code = program.wait(timeout=15)
        except subprocess.TimeoutExpired:
            raise Failure("the running program was not closed")
        check(code == 0, f"the running program closed with exit code {code}")
        check(installed_as_built(), "files replaced")
        check(f"{a.product} закрыт." in log_text(), "the log says the installer closed the program")
        check((roaming_data / ".window-state.json").is_file(), "the program saved its window state on closing")
        check(RUNTIME_ADDRESS not in log_text(), "with the runtime registered the log has no runtime message")
        wait_for(lambda: journal.exists() and "Navigate" in {json.loads(line).get("call") for line in
                                                             journal.read_text().splitlines() if line}, 90,
                 "the silent update starts the program again")
        wait_for(lambda: program_state() == (2 if shown else 1), 30, f"the program runs {how} again")
        check(True, f"the silent update started the program again, {how} as before")
        check(wine.run("taskkill", "/F", "/IM", "norvo.exe", seconds=60) == 0, "the restarted program ended")
        wait_for(lambda: program_state() == 0, 30, "the restarted program is gone")

    print("== install over a program that will not close")
    ready = scratch / "stuck.ready"
    stuck = wine.start(a.stuck, z_path(ready))
    wait_for(ready.exists, 60, "the stand-in that will not close is up")
    (inst / "icon.ico").write_bytes(b"changed")
    code = wine.run(a.setup, "/S", seconds=120)
    check(code != 0, f"setup /S gives up with exit code {code}")
    check((inst / "icon.ico").read_bytes() == b"changed", "nothing replaced")
    check("всё ещё работает" in log_text(), "the log says the program still runs")
    stuck.kill()
    stuck.wait(timeout=30)
    check(wine.run(a.setup, "/S") == 0, "setup /S exits 0 once it is gone")
    check(installed_as_built(), "files replaced")

    print("== uninstall while the program runs, keeping the user's data")
    (local_data / "profile").mkdir(parents=True, exist_ok=True)
    (local_data / "profile" / "cookies").write_text("kept")
    check((roaming_data / "autostart-initialized").is_file(), "the program made its data folder")
    journal.unlink()
    # Another copy ran first and left its own path: the installed program takes the entry back.
    wine.reg_add(run_key, a.product, 'C:\\Users\\Public\\Downloads\\norvo.exe --minimized')
    program = wine.start(inst / "norvo.exe", "--minimized", env={"NORVO_WEBVIEW2_STANDIN": z_path(script)})
    wait_for(lambda: "Navigate" in journal_calls(), 90, "the program runs again")
    wait_for(lambda: (wine.reg_values(run_key) or {}).get(a.product) == started_installed, 30,
             "the installed program points a stale start-up value at itself")
    check(True, "a stale start-up value now starts the installed program")
    # The uninstaller copies itself to the temporary folder, starts that copy and returns.
    # Its last step removes the installation folder.
    check(wine.run(inst / "Uninstall.exe", "/S") == 0, "Uninstall.exe /S exits 0")
    wait_for(lambda: not inst.exists(), 120, "the installation folder is gone")
    check(True, "the installation folder is gone")
    try:
        code = program.wait(timeout=15)
    except subprocess.TimeoutExpired:
        raise Failure("the uninstaller did not close the running program")
    check(code == 0, f"the running program closed with exit code {code}")
    check(not shortcut.exists(), "the shortcut is gone")
    check(wine.reg_values(uninstall_key) is None, "the uninstall record is gone")
    check(a.product not in (wine.reg_values(run_key) or {}), "the start-up value is gone")
    check(a.product not in (wine.reg_values(approved_key) or {}), "the start-up approval value is gone")
    check(wine.reg_values(app_id_key) is None, "the toast id registration is gone")
    check(not (roaming_data / "autostart-initialized").exists(),
          "the first-run mark is gone, so a new installation switches start with Windows on again")
    check((roaming_data / ".window-state.json").is_file() and (local_data / "profile" / "cookies").is_file(),
          "the user's data folders stay")

    print("== uninstall with /REMOVEDATA")
    check(wine.run(a.setup, "/S") == 0, "setup /S exits 0")
    # _?= runs the uninstaller in place, so its exit code is the uninstall's.
    check(wine.run(inst / "Uninstall.exe", "/S", "/REMOVEDATA", f"_?={inst_win}") == 0, "uninstall exits 0")
    check(not roaming_data.exists() and not local_data.exists(), "the user's data folders are gone")
    left = sorted(p.name for p in inst.iterdir()) if inst.exists() else []
    check(left in ([], ["Uninstall.exe"]), f"only the uninstaller run in place is left ({left})")
    check(wine.reg_values(uninstall_key) is None and not shortcut.exists(), "record and shortcut are gone")


if __name__ == "__main__":
    sys.exit(main())

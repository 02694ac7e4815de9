#!/usr/bin/env python3
"""The installer's wizard and the uninstaller as a person meets them, under Wine on a display
of the test's own, driven with the keyboard (xdotool); each page is recognised by its texts.

A first installation without a WebView2 runtime: the welcome page, the runtime question
answered "No", the finish page with its launch option left unchecked. A second run with the
runtime: the welcome page of an update, no question, the launch option checked starts the
program. An update over the running program: closed, started again as the wizard closes. The
uninstaller: its confirmation, the question about the user's data answered with
its default (keep), its last page; the running program closed, files, shortcut, uninstall
record and start-up value gone, the user's data kept.
"""
import argparse
import json
import os
import pathlib
import select
import shutil
import subprocess
import sys
import time

from installer_test import EDGE_STABLE, Failure, Wine, check, wait_for, z_path

WIZARD = "Установка {product}"
UNINSTALLER = "Удаление {product}"


def start_display():
    """A private Xvfb, so that no other program's window takes the keyboard focus."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten",
                               "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + 60
    while not number.endswith(b"\n"):
        ready, _, _ = select.select([read_end], [], [], max(0.0, deadline - time.monotonic()))
        chunk = os.read(read_end, 16) if ready else b""
        if not chunk:
            server.kill()
            raise Failure("Xvfb did not start")
        number += chunk
    os.close(read_end)
    return server, ":" + number.decode().strip()


class Desktop:
    def __init__(self, wine, texts):
        self.wine = wine
        self.texts = texts
        self.last = ""

    def screen(self):
        """The visible windows and their controls' texts, one window a block."""
        code, out = self.wine.capture("wine", self.texts, seconds=60)
        self.last = out if code == 0 else ""
        return self.last

    def shows(self, *texts):
        screen = self.screen()
        return all(text in screen for text in texts)

    def wait(self, what, *texts, seconds=90):
        try:
            wait_for(lambda: self.shows(*texts), seconds, what)
        except Failure as error:
            raise Failure(f"{error}; on screen:\n{self.last}")
        check(True, what)
        return self.last

    def press(self, *keys, then, shown, leaving):
        """Keys for the page showing `leaving`, then waits for the texts `shown` (with none, for
        `leaving` to go); the keys once more if the page stays (they came before it had the
        keyboard focus)."""

        def arrived():
            return self.shows(*shown) and (shown or leaving not in self.last)

        for attempt in range(2):
            subprocess.run(["xdotool", "key", "--delay", "100", *keys], env=self.wine.env, check=True, timeout=30)
            deadline = time.monotonic() + (30 if attempt == 0 else 90)
            while time.monotonic() < deadline:
                if arrived():
                    check(True, then)
                    return self.last
                if leaving not in self.last:
                    break
                time.sleep(0.2)
            else:
                continue
            break
        try:
            wait_for(arrived, 60, then)
        except Failure as error:
            raise Failure(f"{error}; on screen:\n{self.last}")
        check(True, then)
        return self.last


def main():
    parser = argparse.ArgumentParser()
    for name in ("setup", "prefix", "runtime", "texts", "helper", "product", "version", "identifier"):
        parser.add_argument(f"--{name}", required=True)
    a = parser.parse_args()
    server, display = start_display()
    os.environ["DISPLAY"] = display
    wine = Wine(a.prefix)
    scratch = pathlib.Path(a.prefix).parent / "wizard-scratch"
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
        server.kill()
        server.wait(timeout=30)
    print("all wizard checks passed")
    return 0


def run(a, wine, scratch):
    wine.fresh()
    desktop = Desktop(wine, a.texts)
    local = wine.cmd_echo("LOCALAPPDATA")
    roaming = wine.cmd_echo("APPDATA")
    inst_win = f"{local}\\Programs\\{a.product}"
    inst = wine.unix(inst_win)
    shortcut = wine.unix(f"{roaming}\\Microsoft\\Windows\\Start Menu\\Programs\\{a.product}.lnk")
    roaming_data = wine.unix(f"{roaming}\\{a.identifier}")
    uninstall_key = f"HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\{a.identifier}"
    run_key = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Run"
    wizard = WIZARD.format(product=a.product)
    uninstaller = UNINSTALLER.format(product=a.product)
    launch = f"Запустить {a.product}"
    finish = f"Завершение работы мастера установки {a.product}"

    def program_state():
        return wine.run(a.helper, "state", f"{inst_win}\\norvo.exe", seconds=60)

    def finished(process, what):
        try:
            code = process.wait(timeout=60)
        except subprocess.TimeoutExpired:
            raise Failure(f"{what} did not end; on screen:\n{desktop.screen()}")
        check(code == 0, f"{what} exits 0 (is {code})")

    print("== first installation without a WebView2 runtime")
    setup = wine.start(a.setup)
    desktop.wait("the welcome page names the product, version and folder", f"window\t{wizard}",
                 f"установит {a.product} {a.version}", inst_win, "Установить")
    desktop.press("Return", then="the runtime question before anything is installed", shown=("WebView2", "«Нет»"),
                  leaving="Установить")
    check(not inst.exists(), "nothing installed while the question is open")
    desktop.press("Tab", "space", then="'No' goes on to the finish page", shown=(finish,), leaving="«Нет»")
    if f"[ ] {launch}" not in desktop.last:
        raise Failure(f"the launch option is not offered unchecked; on screen:\n{desktop.last}")
    check(True, "without the runtime the launch option is offered unchecked")
    desktop.press("Return", then="the wizard closes", shown=(), leaving=finish)
    finished(setup, "the installer")
    check((inst / "norvo.exe").is_file() and (inst / "Uninstall.exe").is_file() and shortcut.is_file(),
          "program, uninstaller and Start-menu shortcut installed")
    check((wine.reg_values(uninstall_key) or {}).get("DisplayVersion") == ("REG_SZ", a.version),
          "the uninstall record names the version")
    check(program_state() == 0, "the program was not started")

    print("== the same version again, with the runtime; the finish page starts the program")
    wine.reg_add(f"HKCU\\Software\\Microsoft\\EdgeUpdate\\ClientState\\{EDGE_STABLE}", "EBWebView", z_path(a.runtime))
    wine.reg_add(f"HKCU\\Software\\Microsoft\\EdgeUpdate\\Clients\\{EDGE_STABLE}", "pv",
                 pathlib.PurePath(a.runtime).name)
    journal = scratch / "journal.jsonl"
    script = scratch / "standin.json"
    script.write_text(json.dumps({"journal": z_path(journal)}))
    # The program the wizard starts inherits the stand-in's script.
    setup = wine.start(a.setup, env={"NORVO_WEBVIEW2_STANDIN": z_path(script)})
    desktop.wait("the welcome page says the product is installed", f"window\t{wizard}",
                 f"{a.product} {a.version} уже установлен")
    desktop.press("Return", then="no runtime question: straight to the finish page", shown=(f"[x] {launch}",),
                  leaving="уже установлен")
    check("WebView2" not in desktop.last, "no runtime question")
    desktop.press("Return", then="the wizard closes", shown=(), leaving=finish)
    finished(setup, "the installer")

    def navigated():
        return journal.exists() and "Navigate" in {json.loads(line).get("call") for line in
                                                   journal.read_text().splitlines() if line}

    wait_for(lambda: navigated() and program_state() == 2, 90, "the program started, its window shown")
    check(True, "the finish page started the program, its window shown")
    wait_for(lambda: a.product in (wine.reg_values(run_key) or {}), 30, "the program writes its start-up value")

    print("== an update over the running program")
    journal.unlink()
    setup = wine.start(a.setup, env={"NORVO_WEBVIEW2_STANDIN": z_path(script)})
    desktop.wait("the welcome page says a running program is closed and started again", f"window\t{wizard}",
                 "будет закрыт")
    desktop.press("Return", then="the finish page says the program starts again on closing",
                  shown=(finish, "снова запустится"), leaving="будет закрыт")
    check(launch not in desktop.last, "no launch option")
    check(program_state() == 0, "the program is closed while the finish page shows")
    desktop.press("Return", then="the wizard closes", shown=(), leaving=finish)
    finished(setup, "the installer")
    wait_for(lambda: navigated() and program_state() == 2, 90, "the program runs again, its window shown")
    check(True, "the wizard started the program again as it closed, its window shown")

    print("== the uninstaller, with the program running")
    wine.start(inst / "Uninstall.exe")
    desktop.wait("the confirmation page names the folder", f"window\t{uninstaller}", inst_win, "Удалить")
    desktop.press("Return", then="the question about the user's data", shown=("ваши данные",), leaving="Удалить")
    desktop.press("Return", then="its default keeps them; the last page", shown=("Удаление завершено",),
                  leaving="ваши данные")
    desktop.press("Return", then="the uninstaller closes", shown=(), leaving="Удаление завершено")
    wait_for(lambda: f"window\t{uninstaller}" not in desktop.screen(), 30, "the uninstaller's window is gone")
    check(program_state() == 0, "the running program was closed")
    check(not inst.exists(), "the installation folder is gone")
    check(not shortcut.exists(), "the shortcut is gone")
    check(wine.reg_values(uninstall_key) is None, "the uninstall record is gone")
    check(a.product not in (wine.reg_values(run_key) or {}), "the start-up value is gone")
    check((roaming_data / ".window-state.json").is_file(), "the user's data stay")


if __name__ == "__main__":
    sys.exit(main())

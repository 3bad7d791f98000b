#!/usr/bin/env python3
"""installer_test.py SETUP_EXE PRODUCT_NAME VERSION BANK_HOST

Runs in a fresh Wine prefix (WINEPREFIX, see tests/wine/run_script_suite.sh), whose server is
not kept running, so that `wineserver --wait` waits for every Windows process to end.
Consecutive Wine calls share one start of the prefix's system processes, so only the waits for
the uninstaller start them anew.

1. Installs silently (`SETUP_EXE /S`) and checks what the installer put in place: the program
   and the uninstaller in the 32-bit Program Files, both Start-menu shortcuts, and the entry of
   the installed programs list in the 32-bit registry view. Runs the installed program, which
   must answer --version with the version the entry shows, and which must ignore the test
   hooks of a test build: pointed at a port of this test by NESTORA_BANK_HOST it still asks
   the bank's own host, and NESTORA_JSON makes it write nothing.
2. Uninstalls silently the way Windows' own tools do, by the entry's QuietUninstallString (the
   uninstaller hands over to a copy of itself and returns at once; the copy is waited for), and
   checks that everything is gone, the old program file a self-update leaves included.
3. Installs again into a folder of the user's choice (/D=) that then also holds a file of the
   user's own: the uninstaller removes what it installed and leaves that file and its folder.

Exits 1 after the first step whose checks failed, naming every failed check.
"""
import os
import re
import socket
import subprocess
import sys
import tempfile
from pathlib import Path

UNINSTALL_KEY = r"HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\nestora"
COMMON_PROGRAMS = "ProgramData/Microsoft/Windows/Start Menu/Programs"
WINE_TIMEOUT = 120

PREFIX = Path(os.environ["WINEPREFIX"])


def unix_path(windows_path):
    """The prefix's file behind a path on drive C:."""
    assert windows_path[:3].upper() == "C:\\", windows_path
    return PREFIX / "drive_c" / windows_path[3:].replace("\\", "/")


def read_back(file):
    file.seek(0)
    return file.read().decode("utf-8", "replace")


def wine(*arguments, env=None):
    """Runs a Windows program and returns once it has ended, with its exit code and output.
    The output goes through files: the prefix's system processes, started by the first call,
    inherit the program's outputs and would hold a pipe open long after the program."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        result = subprocess.run(["wine", *arguments], stdin=subprocess.DEVNULL, stdout=out,
                                stderr=err, timeout=WINE_TIMEOUT, env=env)
        return subprocess.CompletedProcess(result.args, result.returncode, read_back(out),
                                           read_back(err))


def wait_for_prefix():
    """Waits until every Windows process of the prefix has ended."""
    subprocess.run(["wineserver", "--wait"], check=True, timeout=WINE_TIMEOUT)


def unescape(text):
    return re.sub(r"\\(.)", r"\1", text)


def parse_registry_export(text):
    """The values of a key in a .reg export: strings as str, DWORDs as int."""
    pattern = r'^"((?:[^"\\]|\\.)*)"=(?:"((?:[^"\\]|\\.)*)"|dword:([0-9a-f]{8}))$'
    values = {}
    for match in filter(None, (re.match(pattern, line) for line in text.splitlines())):
        name, string, dword = match.groups()
        values[unescape(name)] = unescape(string) if dword is None else int(dword, 16)
    return values


def read_uninstall_entry():
    """The entry's values in the 32-bit registry view, or None when there is no entry."""
    export = "C:\\uninstall-entry.reg"
    if wine("reg", "export", UNINSTALL_KEY, export, "/reg:32", "/y").returncode != 0:
        return None
    exported = unix_path(export)
    values = parse_registry_export(exported.read_bytes().decode("utf-16"))
    exported.unlink()
    return values


class Step:
    """Collects the failed checks of one step; ending the step with failures ends the test."""

    def __init__(self, title):
        self.title = title
        self.failures = []

    def check(self, condition, message):
        if not condition:
            self.failures.append(message)
        return condition

    def end(self):
        if self.failures:
            print(f"FAILED: {self.title}")
            for failure in self.failures:
                print(f"  - {failure}")
            sys.exit(1)
        print(f"ok: {self.title}")


class Installation:
    """Where an installation of the product puts its files and shortcuts."""

    def __init__(self, product, folder):
        self.folder = folder
        self.program = folder + "\\nestora.exe"
        self.uninstaller = folder + "\\uninstall.exe"
        menu = PREFIX / "drive_c" / COMMON_PROGRAMS / product
        self.menu_folder = menu
        self.shortcuts = {menu / f"{product}.lnk": self.program,
                          menu / f"卸载{product}.lnk": self.uninstaller}


def run_setup(setup, *arguments):
    """Installs; the installer starts no other process, so its end is the end of the install."""
    step = Step(f"silent install {' '.join(arguments)}")
    result = wine(setup, *arguments)
    step.check(result.returncode == 0,
               f"setup ended with {result.returncode}: {result.stdout}{result.stderr}")
    step.end()


def check_installed(installation, product, version):
    step = Step(f"installed into {installation.folder}")
    for path in (installation.program, installation.uninstaller):
        step.check(unix_path(path).is_file(), f"{path} is missing")
    for link, target in installation.shortcuts.items():
        if step.check(link.is_file(), f"shortcut {link.name} is missing"):
            data = link.read_bytes()
            for part in (installation.folder, target.rsplit("\\", 1)[1]):
                step.check(part.encode("utf-16-le") in data,
                           f"shortcut {link.name} does not lead to {target}")
    entry = read_uninstall_entry()
    if step.check(entry is not None, "no uninstall entry in the 32-bit registry view"):
        expected = {
            "DisplayName": product,
            "DisplayVersion": version,
            "DisplayIcon": installation.program,
            "InstallLocation": installation.folder,
            "UninstallString": f'"{installation.uninstaller}"',
            "QuietUninstallString": f'"{installation.uninstaller}" /S',
        }
        for name, value in expected.items():
            step.check(entry.get(name) == value,
                       f"entry value {name} is {entry.get(name)!r}, expected {value!r}")
        step.check(bool(entry.get("Publisher")), "entry has no Publisher")
    step.end()
    return entry


def check_program_runs(installation, product, version):
    step = Step("the installed program runs")
    result = wine(installation.program, "--version")
    step.check(result.returncode == 0, f"--version ended with {result.returncode}")
    lines = result.stdout.splitlines()
    step.check(lines[:1] == [f"nestora {version}"] and product in result.stdout,
               f"--version printed {result.stdout!r}{result.stderr!r}")
    step.end()


def check_program_ignores_test_hooks(installation, bank_host):
    """The installed program runs elevated with the user's environment, which any process of the
    user can set: the variables that steer a test build must not reach it. Each hook is given a
    value that would show: the bank's host at a port of this test that records connections, a
    report file, console mode, unattended answers and a page script."""
    step = Step("the installed program ignores the test hooks")
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(8)
    listener.setblocking(False)
    report = "C:\\hook-report.json"
    hooks = {
        "NESTORA_BANK_HOST": f"127.0.0.1:{listener.getsockname()[1]}",
        "NESTORA_JSON": report,
        "NESTORA_MODE": "console",
        "NESTORA_ANSWER": "yes",
        "NESTORA_USER_TYPE": "public",
        "NESTORA_TEST_SCRIPT": "external.install(0);",
    }
    result = wine(installation.program, "--console", env={**os.environ, **hooks})
    output = result.stdout + result.stderr
    try:
        listener.accept()
        connected = True
    except BlockingIOError:
        connected = False
    listener.close()
    step.check(not connected, "the program connected to the host NESTORA_BANK_HOST names")
    step.check(result.returncode == 2,
               f"the run without the bank's host ended with {result.returncode}: {output!r}")
    step.check(f"https://{bank_host}/cfg/item.xml" in output,
               f"the program did not ask the bank's own host: {output!r}")
    step.check(not unix_path(report).exists(), "the program wrote the report NESTORA_JSON names")
    step.end()


def uninstall_quietly(entry):
    """Runs the entry's QuietUninstallString and waits for the uninstaller's copy to end."""
    step = Step("silent uninstall")
    match = re.fullmatch(r'"([^"]+)"\s*(.*)', entry["QuietUninstallString"])
    result = wine(match.group(1), *match.group(2).split())
    wait_for_prefix()
    step.check(result.returncode == 0,
               f"uninstaller ended with {result.returncode}: {result.stdout}{result.stderr}")
    step.end()


def check_removed(installation, kept_files=()):
    step = Step("uninstalled" + (f", keeping {', '.join(kept_files)}" if kept_files else ""))
    folder = unix_path(installation.folder)
    if kept_files:
        left = sorted(p.name for p in folder.iterdir()) if folder.is_dir() else []
        step.check(left == sorted(kept_files), f"the install folder holds {left}")
    else:
        step.check(not folder.exists(), f"{installation.folder} is still there")
    step.check(not installation.menu_folder.exists(),
               f"the Start-menu folder {installation.menu_folder} is still there")
    step.check(read_uninstall_entry() is None, "the uninstall entry is still there")
    step.end()


def main():
    setup, product, version, bank_host = sys.argv[1:5]

    default = Installation(product, f"C:\\Program Files (x86)\\{product}")
    run_setup(setup, "/S")
    entry = check_installed(default, product, version)
    check_program_runs(default, product, version)
    check_program_ignores_test_hooks(default, bank_host)
    # What a self-update leaves beside the program goes with it.
    (unix_path(default.program).parent / "nestora.exe.old").write_bytes(b"old program")
    uninstall_quietly(entry)
    check_removed(default)

    # /D= takes the rest of the command line unquoted; a folder without blanks keeps it so
    # through Wine's quoting of arguments.
    chosen = Installation(product, f"C:\\银行工具\\{product}")
    run_setup(setup, "/S", f"/D={chosen.folder}")
    entry = check_installed(chosen, product, version)
    (unix_path(chosen.folder) / "notes.txt").write_text("the user's own file")
    uninstall_quietly(entry)
    check_removed(chosen, kept_files=["notes.txt"])


if __name__ == "__main__":
    main()

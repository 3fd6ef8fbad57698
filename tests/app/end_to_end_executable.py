#!/usr/bin/python3
"""Drives the real pelvar-ssh executable from outside, as a user would, through its accessibility
tree (AT-SPI) and the X keyboard (xdotool): add a server, approve its host key, browse, download
and upload, edit and save a remote text, run a command in an SSH terminal, take a screenshot; then
quit while a large upload runs (the program waits for it without a window, and a launch brings the
window back), while an upload runs whose connection then breaks (the window comes back with the
failed row) and while a large download runs (the program ends once it is complete).

Run by end_to_end_executable.sh, which sets up the X server, the folders and the environment:
    end_to_end_executable.py PELVAR_SSH GRAB_SCREEN SCREENSHOT
Needs PELVAR_E2E_REMOTE (the remote test folder, readable here), PELVAR_E2E_LOCAL (the local
folder the application starts in), PELVAR_E2E_LARGE (the size of the large files, in bytes: the
local "大文件.bin" and "断线.bin" and the remote "远程大文件.bin", all zeros), and the test hosts'
PELVAR_TEST_* variables.
"""

import os
import subprocess
import sys
import time
import traceback
import warnings

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi, Gio, GLib  # noqa: E402

STEP_TIMEOUT_S = 60

# libatspi marks its interface getters deprecated; they work and keep the driver plain.
warnings.filterwarnings("ignore", category=DeprecationWarning)


class Failure(Exception):
    pass


def log(text):
    print("e2e: " + text, file=sys.stderr, flush=True)


def wait_for(condition, what, timeout=STEP_TIMEOUT_S):
    deadline = time.monotonic() + timeout
    last_error = None
    while time.monotonic() < deadline:
        try:
            result = condition()
            if result:
                return result
        except (GLib.Error, OSError) as error:
            last_error = error
        # The accessibility library learns of new applications and changes through events.
        context = GLib.MainContext.default()
        while context.pending():
            context.iteration(False)
        # Each look walks the tree over D-Bus: not too often, the suite runs beside it.
        time.sleep(0.5)
    raise Failure("timed out waiting for " + what + (f" (last error: {last_error})" if last_error else ""))


def read_bytes(path):
    try:
        with open(path, "rb") as file:
            return file.read()
    except FileNotFoundError:
        return None


# --- the accessibility tree -------------------------------------------------------------------------

def showing(node):
    states = node.get_state_set()
    return states.contains(Atspi.StateType.SHOWING) and states.contains(Atspi.StateType.VISIBLE)


def walk(node, depth=0):
    yield node
    if depth > 40:
        return
    for index in range(node.get_child_count()):
        child = node.get_child_at_index(index)
        if child is not None:
            yield from walk(child, depth + 1)


def find_all(root, role, name, only_showing=True):
    return [node for node in walk(root)
            if node.get_role() == role and node.get_name() == name and (not only_showing or showing(node))]


def find(root, role, name, only_showing=True):
    found = find_all(root, role, name, only_showing)
    return found[0] if found else None


def describe(root):
    """The showing part of the tree, one line a node: what a failure report needs."""
    lines = []

    def visit(node, depth):
        if not showing(node) or depth > 40:
            return
        lines.append("  " * depth + f"{node.get_role_name()} {node.get_name()!r}")
        for index in range(node.get_child_count()):
            child = node.get_child_at_index(index)
            if child is not None:
                visit(child, depth + 1)
    visit(root, 0)
    return "\n".join(lines)


def find_near(node, role, name):
    """The nearest match around node: in its parent's subtree, else its grandparent's, and so on."""
    parent = node.get_parent()
    while parent is not None:
        found = find(parent, role, name)
        if found is not None:
            return found
        parent = parent.get_parent()
    return None


def text_of(node):
    text = node.get_text_iface()
    return text.get_text(0, text.get_character_count()) if text else None


def press(node, action="Press"):
    actions = node.get_action_iface()
    for index in range(actions.get_n_actions() if actions else 0):
        if actions.get_action_name(index) == action:
            actions.do_action(index)
            return
    raise Failure(f"{node.get_role_name()} {node.get_name()!r} has no action {action}")


def press_when_enabled(root, role, name, what):
    def ready():
        node = find(root, role, name)
        return node if node is not None and node.get_state_set().contains(Atspi.StateType.ENABLED) else None
    node = wait_for(ready, what)
    press(node)
    return node


def cell_names(table):
    return [cell.get_name() for cell in walk(table) if cell.get_role() == Atspi.Role.TABLE_CELL]


def row_of(table, name):
    def find_row():
        cells = table.get_table_iface()
        for row in range(cells.get_n_rows()):
            cell = cells.get_accessible_at(row, 0)
            if cell is not None and cell.get_name() == name:
                return row + 1  # truthy also for the first row
        return None
    return wait_for(find_row, f"the row {name!r} in {table.get_name()!r}") - 1


def select_row(table, name):
    """Selects the one row whose name cell reads name."""
    row = row_of(table, name)
    rows = table.get_table_iface()
    for selected in rows.get_selected_rows():
        if selected != row:
            rows.remove_row_selection(selected)
    rows.add_row_selection(row)
    wait_for(lambda: list(rows.get_selected_rows()) == [row], f"the row {name!r} alone selected")


def click_row(table, name):
    """Clicks the name cell of that row, as a user picks a row: the table takes the focus."""
    row = row_of(table, name)
    cell = table.get_table_iface().get_accessible_at(row, 0)
    box = cell.get_component_iface().get_extents(Atspi.CoordType.SCREEN)
    subprocess.run(["xdotool", "mousemove", "--sync", str(box.x + min(box.width // 2, 40)),
                    str(box.y + box.height // 2), "click", "1"], check=True)
    rows = table.get_table_iface()
    wait_for(lambda: list(rows.get_selected_rows()) == [row], f"the row {name!r} alone selected")
    wait_for(lambda: table.get_state_set().contains(Atspi.StateType.FOCUSED) or
             cell.get_state_set().contains(Atspi.StateType.FOCUSED), f"the focus on {table.get_name()!r}")


# --- the X keyboard ---------------------------------------------------------------------------------

class Keyboard:
    def __init__(self, pid):
        self.pid = pid

    def window_id(self, title):
        """The X window of the application's visible window of that title."""
        def window():
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(self.pid),
                                    "--name", "^" + title + "$"],
                                   capture_output=True, text=True, check=False)
            ids = found.stdout.split()
            return ids[-1] if ids else None
        return wait_for(window, f"the window {title!r}")

    def focus_window(self, title):
        """Gives the X focus to the application's window of that title (Xvfb has no window manager)."""
        window_id = self.window_id(title)
        subprocess.run(["xdotool", "windowraise", window_id], check=True)
        subprocess.run(["xdotool", "windowfocus", "--sync", window_id], check=True)
        time.sleep(0.2)

    @staticmethod
    def keys(*names):
        subprocess.run(["xdotool", "key", "--clearmodifiers", "--delay", "60", *names], check=True)

    @staticmethod
    def type(text):
        # Through stdin: a secret never shows on a command line.
        subprocess.run(["xdotool", "type", "--clearmodifiers", "--delay", "30", "--file", "-"],
                       input=text.encode(), check=True)


def fill(keyboard, field, text, secret=False):
    """Types into a line edit as a user does: focus, select all, type; checks what it shows."""
    for _ in range(3):
        field.get_component_iface().grab_focus()
        wait_for(lambda: field.get_state_set().contains(Atspi.StateType.FOCUSED),
                 f"the focus in {field.get_name()!r}")
        keyboard.keys("ctrl+a", "BackSpace")
        keyboard.type(text)
        if secret:
            return  # a password field shows nothing to the accessibility bus: the login checks it
        if text_of(field) == text:
            return
        time.sleep(0.5)
    raise Failure(f"the field {field.get_name()!r} does not take the typed text")


# --- the session --------------------------------------------------------------------------------------

def registry_running():
    """Whether the accessibility registry owns its name on the accessibility bus."""
    bus = Gio.DBusConnection.new_for_address_sync(
        os.environ["AT_SPI_BUS_ADDRESS"],
        Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    try:
        reply = bus.call_sync("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "NameHasOwner", GLib.Variant("(s)", ("org.a11y.atspi.Registry",)),
                              GLib.VariantType("(b)"), Gio.DBusCallFlags.NONE, 5000, None)
        return reply.unpack()[0]
    finally:
        bus.close_sync(None)


def find_application(pid):
    desktop = Atspi.get_desktop(0)
    for index in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(index)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def user_session(app, keyboard, remote, local, grab_screen, screenshot):
    user = os.environ["PELVAR_TEST_PW_USER"]
    wait_for(lambda: find(app, Atspi.Role.FRAME, "Pelvar SSH"), "the main window")

    log("add a server through the editor sheet")
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "添加服务器", "the add-server button")
    name = wait_for(lambda: find(app, Atspi.Role.TEXT, "名称"), "the server editor")
    keyboard.focus_window("SSH 服务器")
    fill(keyboard, name, "e2e server")
    fill(keyboard, find(app, Atspi.Role.TEXT, "主机地址"), os.environ["PELVAR_TEST_SSH_HOST"])
    fill(keyboard, find(app, Atspi.Role.TEXT, "端口"), os.environ["PELVAR_TEST_SSH_PORT"])
    fill(keyboard, find(app, Atspi.Role.TEXT, "用户名"), user)
    fill(keyboard, find(app, Atspi.Role.PASSWORD_TEXT, "密码"), os.environ["PELVAR_TEST_PW_PASSWORD"], secret=True)
    fill(keyboard, find(app, Atspi.Role.TEXT, "起始目录"), remote)
    press(find(app, Atspi.Role.PUSH_BUTTON, "保存"))
    wait_for(lambda: find(app, Atspi.Role.TEXT, "名称") is None, "the server editor to close")
    wait_for(lambda: find(app, Atspi.Role.LIST_ITEM, "e2e server"), "the new server in the sidebar")

    log("connect and approve the host key")
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "连接服务器", "the connect button")
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "信任并连接", "the host-key sheet")
    remote_table = wait_for(lambda: find(app, Atspi.Role.TABLE, "服务器文件"), "the remote table")
    wait_for(lambda: {"笔记.txt", "资料"} <= set(cell_names(remote_table)), "the remote folder's entries")
    keyboard.focus_window("Pelvar SSH")

    log("browse into a remote folder")
    click_row(remote_table, "资料")
    keyboard.keys("Return")
    wait_for(lambda: "download me.txt" in cell_names(remote_table), "the listing of 资料")

    log("download a file")
    select_row(remote_table, "download me.txt")
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "← 下载", "the download button")
    downloaded = os.path.join(local, "download me.txt")
    wait_for(lambda: read_bytes(downloaded) == b"from the server\n", "the downloaded file")

    log("upload a file")
    local_table = find(app, Atspi.Role.TABLE, "本机文件")
    select_row(local_table, "上传.txt")
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "上传 →", "the upload button")
    uploaded = os.path.join(remote, "资料", "上传.txt")
    wait_for(lambda: read_bytes(uploaded) == b"to the server\n", "the uploaded file")

    log("back up and open the remote text")
    wait_for(lambda: "上传.txt" in cell_names(remote_table), "the uploaded file listed")
    # Both panes have one: the remote pane's is the one next to the remote table.
    parent_button = wait_for(lambda: find_near(remote_table, Atspi.Role.PUSH_BUTTON, "上级目录"),
                             "the remote parent-folder button")
    press(parent_button)
    wait_for(lambda: "笔记.txt" in cell_names(remote_table), "the remote folder listed again")
    click_row(remote_table, "笔记.txt")
    keyboard.keys("Return")
    wait_for(lambda: find(app, Atspi.Role.PUSH_BUTTON, "保存到服务器"), "the remote text's page")

    log("edit and save it with Ctrl+S")
    time.sleep(0.5)  # the page gives its editor the focus on the next event-loop turn
    keyboard.focus_window("Pelvar SSH")
    keyboard.keys("ctrl+End")
    keyboard.type("second line")
    # The tab's dot for unsaved changes shows once the typing reached the editor.
    wait_for(lambda: any(node.get_name() == "未保存" and showing(node) for node in walk(app)),
             "the text marked modified")
    keyboard.keys("ctrl+s")
    note = os.path.join(remote, "笔记.txt")
    expected = "第一行\nsecond line".encode()
    wait_for(lambda: read_bytes(note) == expected, "the edited text on the server")

    log("close the text and open an SSH terminal")
    # A menu's items are there (not showing) while the menu is closed: the menu bar's command.
    press(find(app, Atspi.Role.MENU_ITEM, "关闭当前标签页", only_showing=False))
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "终端", "the terminal button")
    wait_for(lambda: find(app, Atspi.Role.PUSH_BUTTON, "连接服务器") is None, "the terminal page")
    made = os.path.join(remote, "terminal.txt")
    command = "echo e2e-$((6*7)) > " + remote + "/terminal.txt\n"
    for attempt in range(3):
        time.sleep(1.0)
        keyboard.focus_window("Pelvar SSH")
        if attempt:
            keyboard.keys("ctrl+u")  # a line half typed before the shell was up
        keyboard.type(command)
        try:
            wait_for(lambda: read_bytes(made) == b"e2e-42\n", "the terminal's command", timeout=15)
            break
        except Failure:
            if attempt == 2:
                raise
            log("the terminal has not run the command yet: typing it again")
    time.sleep(0.5)

    log("screenshot " + screenshot)
    subprocess.run([grab_screen, screenshot], check=True)


def all_zeros(path, size):
    """The file holds exactly size zero bytes."""
    return (os.path.getsize(path) == size and
            subprocess.run(["cmp", "-s", "-n", str(size), path, "/dev/zero"], check=False).returncode == 0)


def size_of(path):
    try:
        return os.path.getsize(path)
    except OSError:
        return -1


def tab_chip(app, title):
    """The tab chip's button: it holds the tab's icon and title."""
    for node in walk(app):
        if node.get_role() == Atspi.Role.PUSH_BUTTON and showing(node):
            for index in range(node.get_child_count()):
                child = node.get_child_at_index(index)
                if child is not None and child.get_name() == title:
                    return node
    return None


def show_workbench(app):
    press(wait_for(lambda: tab_chip(app, "文件工作台"), "the file workbench tab"))
    wait_for(lambda: find(app, Atspi.Role.TABLE, "本机文件"), "the file workbench page")


def transfer_and_quit(app, keyboard, table, name, button, destination, quit_key):
    """Starts the transfer of that row and asks the program to end once it has begun."""
    select_row(table, name)
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, button, f"the {button!r} button")
    wait_for(lambda: size_of(destination) > 0, f"the transfer of {name!r} to begin")
    keyboard.focus_window("Pelvar SSH")
    keyboard.keys(quit_key)


def break_transfer_connection(pid):
    """Kills the ssh under the program's sftp, as a connection that breaks."""
    def children(parent):
        found = subprocess.run(["pgrep", "-P", str(parent)], capture_output=True, text=True, check=False)
        return [int(child) for child in found.stdout.split()]

    def command(pid):
        with open(f"/proc/{pid}/comm", encoding="utf-8") as file:
            return file.read().strip()

    def connection():
        for sftp in children(pid):
            if command(sftp) == "sftp":
                for ssh in children(sftp):
                    if command(ssh) == "ssh":
                        return ssh
        return None
    os.kill(wait_for(connection, "the transfer's connection"), 9)


def failed_row(app, name):
    """The transfer row of that upload, when it shows its failure."""
    for node in walk(app):
        label = node.get_name() or ""
        if node.get_role() == Atspi.Role.LIST_ITEM and label.startswith("上传 · " + name) and " 失败：" in label:
            return label
    return None


def window_gone(app, process):
    wait_for(lambda: process.poll() is not None or find(app, Atspi.Role.FRAME, "Pelvar SSH") is None,
             "the window to go")
    if process.poll() is not None:
        raise Failure(f"the application ended with {process.returncode} while a transfer ran")


def ending(app, keyboard, process, launch, remote, local):
    size = int(os.environ["PELVAR_E2E_LARGE"])

    log("quit while an upload runs: the window goes, the program waits for the upload")
    show_workbench(app)
    remote_table = find(app, Atspi.Role.TABLE, "服务器文件")
    uploaded = os.path.join(remote, "大文件.bin")
    transfer_and_quit(app, keyboard, find(app, Atspi.Role.TABLE, "本机文件"), "大文件.bin", "上传 →", uploaded,
                      "ctrl+shift+q")
    # The SSH terminal still runs: the quit asks about it first.
    press_when_enabled(app, Atspi.Role.PUSH_BUTTON, "关闭会话", "the terminal question")
    window_gone(app, process)
    if size_of(uploaded) >= size:
        raise Failure("the upload was over before the window went: make PELVAR_E2E_LARGE larger")

    log("launch again while it waits: the window comes back and the program runs on")
    started = time.monotonic()
    second = launch()
    if second.returncode != 0 or second.stderr.strip():
        raise Failure(f"the launch ended with {second.returncode}: {second.stderr!r}")
    log(f"the launch handed over in {time.monotonic() - started:.2f} s")
    wait_for(lambda: find(app, Atspi.Role.FRAME, "Pelvar SSH"), "the window to come back")
    wait_for(lambda: all_zeros(uploaded, size), "the whole upload", timeout=300)
    time.sleep(2.0)
    if process.poll() is not None:
        raise Failure(f"the application ended with {process.returncode} after the window came back")

    log("quit while an upload runs, then break its connection: the window comes back with the failed row")
    cut = os.path.join(remote, "断线.bin")
    transfer_and_quit(app, keyboard, find(app, Atspi.Role.TABLE, "本机文件"), "断线.bin", "上传 →", cut, "ctrl+q")
    window_gone(app, process)
    started = time.monotonic()
    break_transfer_connection(process.pid)
    wait_for(lambda: find(app, Atspi.Role.FRAME, "Pelvar SSH"), "the window to come back")
    log(f"the window came back {time.monotonic() - started:.2f} s after the break")
    log("the row reads: " + wait_for(lambda: failed_row(app, "断线.bin"), "the failed row"))
    time.sleep(2.0)
    if process.poll() is not None:
        raise Failure(f"the application ended with {process.returncode} after the failure")

    log("quit while a download runs: the program ends once it is complete")
    downloaded = os.path.join(local, "远程大文件.bin")
    transfer_and_quit(app, keyboard, remote_table, "远程大文件.bin", "← 下载", downloaded, "ctrl+q")
    window_gone(app, process)
    try:
        status = process.wait(300)
    except subprocess.TimeoutExpired:
        raise Failure("the program did not end after the download") from None
    if status != 0:
        raise Failure(f"the program ended with {status}")
    if not all_zeros(downloaded, size):
        raise Failure(f"the download is cut: {size_of(downloaded)} of {size} bytes")


def main():
    executable, grab_screen, screenshot = sys.argv[1:4]
    remote = os.environ["PELVAR_E2E_REMOTE"]
    local = os.environ["PELVAR_E2E_LOCAL"]
    environment = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
    wait_for(registry_running, "the accessibility registry")
    process = subprocess.Popen([executable], cwd=local, env=environment)
    app = None
    try:
        keyboard = Keyboard(process.pid)
        # The first look at the desktop lists the applications then registered: only once the window
        # is up (the application registers before it shows its window).
        keyboard.window_id("Pelvar SSH")
        time.sleep(1.0)
        app = wait_for(lambda: find_application(process.pid), "the application on the accessibility bus")
        Atspi.Accessible.set_cache_mask(app, Atspi.Cache.NONE)
        user_session(app, keyboard, remote, local, grab_screen, screenshot)
        if process.poll() is not None:
            raise Failure(f"the application ended with {process.returncode}")

        def launch():
            return subprocess.run([executable], cwd=local, env=environment, capture_output=True, text=True,
                                  timeout=30, check=False)
        ending(app, keyboard, process, launch, remote, local)
    except Exception as failure:  # noqa: BLE001 (any failure ends the run with its screen and tree)
        log("FAIL: " + "".join(traceback.format_exception(failure)))
        if app is not None:
            try:
                log("the window's accessibility tree:\n" + describe(app))
            except GLib.Error as error:
                log(f"no accessibility tree: {error}")
        failed = screenshot.replace(".png", "-failed.png")
        subprocess.run([grab_screen, failed], check=False)
        log("screen at the failure: " + failed)
        return 1
    finally:
        process.terminate()
        try:
            process.wait(10)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    log("PASS")
    return 0


if __name__ == "__main__":
    sys.exit(main())

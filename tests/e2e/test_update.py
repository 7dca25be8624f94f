"""The update commands from the panel page: an installer streamed in base64 chunks with its
progress events, started by its kind through stand-ins, the shell ending 0.9 s later; the
refusals; and an update folder that another user could reach is never used."""

import base64
import json
import os
import stat
import subprocess
import time
import unittest
import urllib.parse

import harness

BEGIN, CHUNK, INSTALL = "movri_update_begin", "movri_update_chunk", "movri_update_install"
EVENT = "movri://update-progress"
QUIT_DELAY = 0.9


def b64(data):
    return base64.b64encode(data).decode()


def percent(received, total):
    """Half away from zero, at most 100; -1 while the total is unknown."""
    if total == 0:
        return -1
    return min(100, (200 * received + total) // (2 * total))


def recorder(record, installer):
    """A stand-in installer (a shell script) at `installer`: writes its arguments and the
    file's permission bits into `record` (renamed into place when complete), and ends before
    anything that follows it in the file."""
    return (f"#!/bin/sh\n"
            f"{{ echo \"$#\"; for a in \"$@\"; do echo \"$a\"; done; stat -c %a '{installer}'; }}"
            f" > '{record}.part'\n"
            f"mv '{record}.part' '{record}'\n"
            f"exit 0\n").encode()


def read_record(path):
    """(arguments, octal mode) from a recorder's file."""
    with open(path) as f:
        lines = f.read().splitlines()
    count = int(lines[0])
    return lines[1:1 + count], lines[1 + count]


# Runs in the page: listens for the progress events, then begins and sends every chunk, and
# waits (bounded) for one event per accepted chunk. Answers every call and every event, each
# event also as the text JSON.stringify makes of it.
STREAM_JS = """
const events = [], texts = [];
await __MV_SHELL__.event.listen(%(event)s, e => { events.push(e.payload); texts.push(JSON.stringify(e.payload)); });
const call = async (key, args) => {
  try { return ['ok', await __MV_SHELL__.core.invoke(key, args)]; } catch (e) { return ['error', e]; }
};
const answers = [await call(%(begin)s, %(args)s)];
for (const data of %(chunks)s) answers.push(await call(%(chunk)s, {data}));
const accepted = answers.slice(1).filter(a => a[0] === 'ok').length;
for (let i = 0; i < 200 && events.length < accepted; i++) await __t.sleep(25);
await __t.sleep(150);  // nothing more may come
return {answers, events, texts};
"""


ALREADY_STARTED = ("error", "update: the installer has already been started")
NOT_OWN_PAGE = ("error", "update: not the application's own page")


def panel_on_channel(req):
    """The panel page, its agent on the channel its query names ("?ch=..."), else "main"."""
    return harness.page(channel=urllib.parse.parse_qs(req.query).get("ch", ["main"])[0])


class Update(harness.TestCase):
    def setUp(self):
        super().setUp()
        self.h.serve("/app/field-inventory", panel_on_channel)
        self.folder = os.path.join(self.h.tmp, "movri-update")

    def start(self, exits=False):
        self.shell = self.h.start_shell(watch=not exits)
        self.assertEqual(self.h.call("movri_app_ready"), ("ok", None))

    def stream(self, filename, total, chunks):
        return self.h.js(STREAM_JS % {
            "event": json.dumps(EVENT), "begin": json.dumps(BEGIN), "chunk": json.dumps(CHUNK),
            "args": json.dumps({"filename": filename, "total": total}),
            "chunks": json.dumps(chunks)}, timeout=60)

    def wait_record(self, path):
        harness.timing.wait_until(lambda: os.path.exists(path), 10, f"the installer's record {path}")
        return read_record(path)

    def install_and_see_exit(self):
        """Installs; answers the install's answer and checks the shell ends with 0 about 0.9 s
        after the command ran (not before it was sent, not long after its answer came)."""
        sent = time.monotonic()
        answer = self.h.call(INSTALL)
        answered = time.monotonic()
        self.assertEqual(answer[0], "ok", answer)
        self.assertEqual(self.shell.wait_exit(10), 0)
        ended = time.monotonic()
        self.assertGreaterEqual(ended - sent, QUIT_DELAY)
        self.assertLess(ended - answered, QUIT_DELAY + harness.timing.scaled(3))
        return answer[1]

    def test_appimage_streams_with_progress_starts_and_the_shell_exits(self):
        self.start(exits=True)
        path = os.path.join(self.folder, "Tool.AppImage")
        record = os.path.join(self.h.dir, "appimage.record")
        content = recorder(record, path) + b"#" + bytes(range(256)) * 4 + b"\n"
        parts = [content[:100], content[100:101], b"", content[101:700], content[700:]]
        chunks = [b64(p) for p in parts]
        chunks[3] = "\n".join(chunks[3][i:i + 76] for i in range(0, len(chunks[3]), 76))  # MIME lines
        total = len(content)

        got = self.stream("...Tool.AppImage...", total, chunks)

        received, expected_events = 0, []
        for p in parts:
            received += len(p)
            expected_events.append({"received": received, "total": total,
                                    "percent": percent(received, total)})
        self.assertEqual(got["answers"], [["ok", path]] + [["ok", e["received"]] for e in expected_events])
        self.assertEqual(got["events"], expected_events)
        self.assertEqual(stat.S_IMODE(os.stat(self.folder).st_mode), 0o700)
        with open(path, "rb") as f:
            self.assertEqual(f.read(), content)

        self.assertEqual(self.install_and_see_exit(), path)
        self.assertEqual(self.wait_record(record), ([], "755"))

    def test_progress_payload_keeps_its_key_order(self):
        self.start()
        got = self.stream("x.deb", 4096, [b64(b"x" * 1024)])
        self.assertEqual(got["texts"], ['{"received":1024,"total":4096,"percent":25}'])

    def test_deb_is_handed_to_xdg_open(self):
        self.h.fake_program("xdg-open")
        self.start(exits=True)
        got = self.stream("../../pkg.deb", 0, [b64(b"!<arch>\n")])
        path = os.path.join(self.folder, "pkg.deb")
        self.assertEqual(got["answers"], [["ok", path], ["ok", 8]])
        self.assertEqual(got["events"], [{"received": 8, "total": 0, "percent": -1}])
        self.assertEqual(self.install_and_see_exit(), path)
        harness.timing.wait_until(lambda: self.h.program_calls("xdg-open"), 10, "xdg-open's call")
        self.assertEqual(self.h.program_calls("xdg-open"), [[path]])

    def test_windows_installer_gets_its_switches_once_it_can_start(self):
        self.start(exits=True)
        record = os.path.join(self.h.dir, "exe.record")
        path = os.path.join(self.folder, "Setup2.0.EXE")
        got = self.stream("C:\\Users\\x\\Setup 2.0.EXE", 0, [b64(recorder(record, path))])
        self.assertEqual(got["answers"][0], ["ok", path])

        # The shell does not make it executable; the failed start leaves everything as it was.
        self.assertEqual(self.h.call(INSTALL), ("error", "Failed to start installer: Permission denied"))
        time.sleep(QUIT_DELAY + 0.5)
        self.assertTrue(self.shell.alive(), "the shell exited after a failed start")
        self.assertEqual(self.h.call("plugin:app|version"), ("ok", "1.0.0"))

        os.chmod(path, 0o700)
        self.assertEqual(self.install_and_see_exit(), path)
        self.assertEqual(self.wait_record(record)[0], ["/S", "/UPDATE", "/R"])

    def test_refusals_leave_the_download_as_it_was(self):
        h = self.h
        self.start()
        h.js(f"window.__events = []; await __MV_SHELL__.event.listen({json.dumps(EVENT)}, "
             "e => window.__events.push(e.payload));")
        invalid_total = "invalid args `total` for command `movri_update_begin`: "
        a_deb = os.path.join(self.folder, "a.deb")
        steps = [
            # key, arguments, answer (a text ending in "…" is a prefix)
            (CHUNK, {"data": "QUJD"}, ("error", "no download in progress")),
            (INSTALL, {}, ("error", "no download in progress")),
            (BEGIN, {"filename": "update.zip"}, ("error", "unsupported installer kind")),
            (BEGIN, {"filename": "///"}, ("error", "bad installer name")),
            (BEGIN, {"filename": "a" * 125 + ".deb"}, ("error", "bad installer name")),
            (BEGIN, {"filename": "a.deb", "total": -5}, ("error", invalid_total + "…")),
            (BEGIN, {"filename": "a.deb", "total": 12.5}, ("error", invalid_total + "…")),
            (BEGIN, {"filename": "a.deb", "total": 6}, ("ok", a_deb)),
            (INSTALL, {}, ("error", "incomplete download")),
            (CHUNK, {"data": "QU*D"}, ("error", "bad base64")),
            (CHUNK, {"data": "QUJD-"}, ("error", "bad base64")),
            (CHUNK, {"data": 7}, ("error", "invalid args `data` for command `movri_update_chunk`: …")),
            (CHUNK, {"data": "QUJD"}, ("ok", 3)),
            (INSTALL, {}, ("error", "size mismatch")),
            (BEGIN, {"filename": "a.deb"}, ("ok", a_deb)),  # truncates, counts from 0 again
            (CHUNK, {"data": "QQ==QUJD"}, ("ok", 1)),
        ]
        for key, args, answer in steps:
            with self.subTest(key=key, args=args):
                got = h.call(key, args)
                if isinstance(answer[1], str) and answer[1].endswith("…"):
                    self.assertEqual(got[0], answer[0], got)
                    self.assertTrue(got[1].startswith(answer[1][:-1]), got)
                else:
                    self.assertEqual(got, answer)
        with open(a_deb, "rb") as f:
            self.assertEqual(f.read(), b"A")
        with open(a_deb, "ab") as f:  # the file grows behind the shell's back
            f.write(b"B")
        self.assertEqual(h.call(INSTALL), ("error", "incomplete download"))

        events = h.js("for (let i = 0; i < 100 && window.__events.length < 2; i++) await __t.sleep(25);"
                      "await __t.sleep(150); return window.__events;")
        self.assertEqual(events, [{"received": 3, "total": 6, "percent": 50},
                                  {"received": 1, "total": 0, "percent": -1}])
        self.assertTrue(self.shell.alive())

    def test_a_chunk_cut_short_by_a_full_disk_is_sent_again(self):
        self.h.fake_program("xdg-open")
        os.mkdir(self.folder, 0o700)
        mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k,mode=0700", "tmpfs",
                                  self.folder], capture_output=True, text=True)
        if mounted.returncode != 0:
            self.skipTest(f"cannot mount a small tmpfs here: {mounted.stderr.strip()}")
        self.addCleanup(subprocess.run, ["umount", "-l", self.folder], capture_output=True)
        filler = os.path.join(self.folder, "filler")
        with open(filler, "wb") as f:
            f.write(b"f" * 40 * 1024)  # 16 KiB left once the first chunk is in
        self.start(exits=True)
        first, second = b"a" * 8 * 1024, b"b" * 32 * 1024
        path = os.path.join(self.folder, "x.deb")

        got = self.stream("x.deb", len(first) + len(second), [b64(first), b64(second)])
        self.assertEqual(got["answers"], [["ok", path], ["ok", len(first)],
                                          ["error", "No space left on device"]])
        self.assertEqual(os.path.getsize(path), len(first), "the part that fitted stayed in")

        os.unlink(filler)
        self.assertEqual(self.h.call(CHUNK, {"data": b64(second)}), ("ok", len(first) + len(second)))
        with open(path, "rb") as f:
            self.assertTrue(f.read() == first + second, "the file is not the installer sent")
        self.assertEqual(self.install_and_see_exit(), path)

    def test_a_started_installer_takes_no_more_calls(self):
        h = self.h
        h.fake_program("xdg-open")
        self.start(exits=True)
        path = os.path.join(self.folder, "x.deb")
        self.stream("x.deb", 3, [b64(b"ABC")])
        # Two clicks in a row, and a chunk after the launch: one start, the file untouched.
        got = h.js(f"""
            const call = async (key, args) => {{
              try {{ return ['ok', await __MV_SHELL__.core.invoke(key, args)]; }}
              catch (e) {{ return ['error', e]; }}
            }};
            return [await call({json.dumps(INSTALL)}, {{}}), await call({json.dumps(INSTALL)}, {{}}),
                    await call({json.dumps(CHUNK)}, {{data: 'REVG'}})];""")
        self.assertEqual(got, [["ok", path], list(ALREADY_STARTED), list(ALREADY_STARTED)])
        self.assertEqual(self.shell.wait_exit(10), 0)
        self.assertEqual(h.program_calls("xdg-open"), [[path]])
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"ABC")

    def test_two_instances_never_stream_into_one_file(self):
        h = self.h
        h.fake_program("xdg-open")
        self.start(exits=True)
        second = h.start_shell(args=[f"https://{harness.APP_HOST}/app/field-inventory?ch=second"],
                               name="second")
        self.assertEqual(h.call("movri_app_ready", channel="second"), ("ok", None))
        path = os.path.join(self.folder, "x.deb")

        self.assertEqual(h.call(BEGIN, {"filename": "x.deb"}), ("ok", path))
        self.assertEqual(h.call(CHUNK, {"data": "QUJD"}), ("ok", 3))
        self.assertEqual(h.call(BEGIN, {"filename": "x.deb"}, channel="second"),
                         ("error", "update: another instance is downloading this file"))
        self.assertEqual(h.call(CHUNK, {"data": "WFla"}, channel="second"),
                         ("error", "no download in progress"))
        self.assertEqual(h.call(CHUNK, {"data": "REVG"}), ("ok", 6))
        with open(path, "rb") as f:
            self.assertEqual(f.read(), b"ABCDEF")
        self.assertEqual(self.install_and_see_exit(), path)

        # The first instance is gone, and its hold with it.
        self.assertEqual(h.call(BEGIN, {"filename": "x.deb"}, channel="second"), ("ok", path))
        self.assertTrue(second.alive())

    def test_only_the_own_page_may_update(self):
        h = self.h
        self.start()
        h.serve("https://zefo.movri.io/away", harness.origin_page)
        h.navigate("https://zefo.movri.io/away")
        other = "https://zefo.movri.io:443"
        for key, args in [(BEGIN, {"filename": "x.deb"}), (CHUNK, {"data": "QUJD"}), (INSTALL, {})]:
            with self.subTest(key=key):
                self.assertEqual(h.call(key, args, channel=other), NOT_OWN_PAGE)
        self.assertFalse(os.path.exists(self.folder), "an update call from elsewhere made files")

    def test_an_update_folder_of_another_user_is_refused(self):
        h = self.h
        self.start()
        os.mkdir(self.folder, 0o700)
        try:
            os.chown(self.folder, 4242, 4242)
        except OSError as e:  # a user namespace maps no other uid
            self.skipTest(f"cannot give a folder to another user here: {e}")
        self.assertEqual(h.call(BEGIN, {"filename": "x.deb"}), ("error", "unsafe update folder"))
        self.assertEqual(os.listdir(self.folder), [])

    def test_an_update_folder_others_could_reach_is_refused(self):
        h = self.h
        self.start()
        elsewhere = os.path.join(h.dir, "elsewhere")
        os.makedirs(elsewhere)
        unsafe = ("error", "unsafe update folder")

        os.symlink(elsewhere, self.folder)
        self.assertEqual(h.call(BEGIN, {"filename": "x.deb"}), unsafe)
        self.assertEqual(os.listdir(elsewhere), [])
        os.unlink(self.folder)

        # A folder of ours; then the installer is swapped for a link after begin.
        path = os.path.join(self.folder, "x.deb")
        self.assertEqual(h.call(BEGIN, {"filename": "x.deb"}), ("ok", path))
        self.assertEqual(stat.S_IMODE(os.lstat(self.folder).st_mode), 0o700)
        self.assertEqual(h.call(CHUNK, {"data": "QUJD"}), ("ok", 3))
        target = os.path.join(h.dir, "target")
        with open(target, "wb") as f:
            f.write(b"ABC")
        os.unlink(path)
        os.symlink(target, path)
        self.assertEqual(h.call(CHUNK, {"data": "REVG"}), ("error", "Too many levels of symbolic links"))
        self.assertEqual(h.call(INSTALL), ("error", "incomplete download"))
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"ABC")
        self.assertTrue(self.shell.alive())


if __name__ == "__main__":
    unittest.main()

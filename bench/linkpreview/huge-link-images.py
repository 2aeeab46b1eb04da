#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""The peak resident memory of the built program while it fetches four link pages whose picture
and icon are one small PNG file of a huge grey image (10,500 x 10,500 pixels, about 100 KB).

Serves the pages from a loopback HTTP server, runs the program on the display in DISPLAY (Xvfb
with a window manager) in fresh XDG folders, copies the four links with xclip one after the
other, lets the program work for 20 s after the last one and prints the peak (VmHWM) and the
resident memory at the end.

Usage: huge-link-images.py PATH/TO/mopsel
"""
import http.server
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

SIDE = 10500


def huge_png():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    compressor = zlib.compressobj(9)
    row = b"\x00" + b"\x80" * SIDE
    data = b"".join(compressor.compress(row) for _ in range(SIDE)) + compressor.flush()
    header = struct.pack(">IIBBBBB", SIDE, SIDE, 8, 0, 0, 0, 0)  # 8-bit grey
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", data)
            + chunk(b"IEND", b""))


def status_mib(pid, key):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(key + ":"):
                return int(line.split()[1]) // 1024
    return 0


def main():
    program = sys.argv[1]
    png = huge_png()

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            if self.path.startswith("/page-"):
                number = self.path.rsplit("-", 1)[1]
                body = (f'<html><head><title>Page {number}</title>'
                        f'<meta property="og:image" content="/huge-{number}.png">'
                        f'<link rel="icon" href="/huge-{number}.png"></head></html>').encode()
                kind = "text/html"
            elif self.path.startswith("/huge-"):
                body, kind = png, "image/png"
            else:
                self.send_error(404)
                return
            self.send_response(200)
            self.send_header("Content-Type", kind)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    port = server.server_address[1]

    home = tempfile.mkdtemp()
    for folder in ("data", "config/Mopsel", "runtime"):
        os.makedirs(os.path.join(home, folder))
    os.chmod(os.path.join(home, "runtime"), 0o700)
    with open(os.path.join(home, "config/Mopsel/Mopsel.conf"), "w") as settings:
        settings.write("[General]\nhasCompletedOnboarding=true\ninterfaceAnimations=false\n"
                       "soundEffects=false\n")
    env = dict(os.environ, XDG_DATA_HOME=f"{home}/data", XDG_CONFIG_HOME=f"{home}/config",
               XDG_RUNTIME_DIR=f"{home}/runtime", QT_QPA_PLATFORM="xcb", MOPSEL_LOG="stderr",
               MOPSEL_DEBUG="1")
    log = open(os.path.join(home, "log"), "wb")
    process = subprocess.Popen([program], env=env, stderr=log)
    try:
        deadline = time.time() + 30
        while b"launch finished" not in open(os.path.join(home, "log"), "rb").read():
            if time.time() > deadline:
                sys.exit("the program did not start")
            time.sleep(0.2)
        rest = status_mib(process.pid, "VmRSS")
        owners = []
        for number in range(1, 5):
            link = f"http://127.0.0.1:{port}/page-{number}"
            owner = subprocess.Popen(["xclip", "-quiet", "-selection", "clipboard", "-i"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)
            owner.stdin.write(link.encode())
            owner.stdin.close()
            owners.append(owner)
            time.sleep(1)
        time.sleep(20)
        print(f"resident {rest} MiB at rest; peak {status_mib(process.pid, 'VmHWM')} MiB while "
              f"four pages with a {SIDE} x {SIDE} PNG ({len(png)} bytes) as picture and icon "
              f"were fetched; {status_mib(process.pid, 'VmRSS')} MiB 20 s after the last copy")
        for owner in owners:
            owner.kill()
    finally:
        process.terminate()
        process.wait(30)
        server.shutdown()
        shutil.rmtree(home)


if __name__ == "__main__":
    main()

# A small site to try the whole task on by hand: 120 pages with cross
# links, 301 redirects, pages that take 200 ms, links to missing pages, an
# image and an outside link; and a push interface on a second port that
# answers in 0-20 ms and appends every pushed body to PUSHED_FILE.
#   python3 scripts/sample_site.py PORTS_FILE PUSHED_FILE
# writes "SITE_PORT PUSH_PORT" to PORTS_FILE, then serves until killed.
import http.server, socketserver, threading, time, json, sys, random
random.seed(7)
N = 120
links = {i: sorted(random.sample(range(N), 5)) for i in range(N)}
class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def send(self, code, body, ctype="text/html; charset=utf-8", extra=()):
        b = body.encode()
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(b)))
        for k, v in extra: self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD": self.wfile.write(b)
    def do_HEAD(self): self.do_GET()
    def do_GET(self):
        p = self.path
        if p == "/" or p.startswith("/p"):
            i = 0 if p == "/" else int(p[2:].split(".")[0])
            if i % 17 == 5: time.sleep(0.2)           # slow pages
            if i % 13 == 3 and p != "/":               # redirects to another page
                return self.send(301, "", extra=[("Location", "/p%d.html" % ((i + 1) % N))])
            body = "".join('<a href="/p%d.html">x</a>\n' % j for j in links[i])
            body += '<a href="/missing%d.html">m</a>\n<img src="/logo.png">\n<a href="/logo.png">i</a>\n' % i
            body += '<a href="http://elsewhere.example/">o</a>\n'
            return self.send(200, body)
        if p == "/logo.png": return self.send(200, "PNG", "image/png")
        return self.send(404, "no")
class Push(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    remain = 500
    lock = threading.Lock()
    def log_message(self, *a): pass
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0")); body = self.rfile.read(n).decode()
        time.sleep(random.random() * 0.02)
        with Push.lock:
            Push.remain -= 1; r = Push.remain
        with open(sys.argv[2], "a") as f: f.write(body + "\n")
        out = json.dumps({"remain": r, "success": 1}).encode()
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out))); self.end_headers(); self.wfile.write(out)
class T(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
s = T(("127.0.0.1", 0), Site); q = T(("127.0.0.1", 0), Push)
open(sys.argv[1], "w").write("%d %d\n" % (s.server_address[1], q.server_address[1]))
threading.Thread(target=q.serve_forever, daemon=True).start()
s.serve_forever()

# Hostile sites for the memory and time figures of bench/hostile_rss.sh,
# one per MODE, and a push interface on a second port:
#   links1    "/" holds 1,000,000 links to /pN.html (small pages)
#   links12   "/" links twelve pages of 1,000,000 links each
#   hugepage  "/" links /huge.html, a page of 1 GiB sent as fast as read
#   batch40   a small site of 200 pages; the push interface answers every
#             request with a 40 MB JSON reply
#   slowmaps  "/sitemap.xml" is an index of 1,000 sitemaps that each send a
#             byte a second and never finish
#   longurls  "/" links six pages of 9,001 links of about 1 KB each (small
#             pages): the --write-sitemap output of those 54,006 URLs passes
#             50 MB before 50,000 URLs
#   python3 bench/hostile_site.py MODE PORTS_FILE
# writes "SITE_PORT PUSH_PORT" to PORTS_FILE, then serves until killed.
import http.server, socketserver, threading, time, json, sys

MODE = sys.argv[1]
MILLION = 1000000
_cache = {}

def million_links(tag):
    if tag not in _cache:
        _cache[tag] = "".join('<a href="/p%s-%d.html">x</a>\n' % (tag, i) for i in range(MILLION)).encode()
    return _cache[tag]

class Site(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def head(self, code, ctype, length=None):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        if length is not None: self.send_header("Content-Length", str(length))
        self.end_headers()
    def send(self, code, body, ctype="text/html; charset=utf-8"):
        b = body if isinstance(body, bytes) else body.encode()
        self.head(code, ctype, len(b))
        if self.command != "HEAD": self.wfile.write(b)
    def do_HEAD(self): self.do_GET()
    def do_GET(self):
        p = self.path
        try:
            return self.route(p)
        except (BrokenPipeError, ConnectionResetError):
            pass
    def route(self, p):
        if MODE == "links1" and p == "/": return self.send(200, million_links("0"))
        if MODE == "links12":
            if p == "/": return self.send(200, "".join('<a href="/big%d.html">b</a>\n' % i for i in range(12)))
            if p.startswith("/big"): return self.send(200, million_links(p[4:].split(".")[0]))
        if MODE == "hugepage":
            if p == "/": return self.send(200, '<a href="/huge.html">h</a>\n<a href="/ok.html">o</a>\n')
            if p == "/huge.html":
                size = 1 << 30
                self.head(200, "text/html", size)
                if self.command == "HEAD": return
                chunk = (b'<a href="/q.html">q</a>\n' * 43690)[:1 << 20]
                for _ in range(size >> 20): self.wfile.write(chunk)
                return
        if MODE == "longurls":
            if p == "/": return self.send(200, "".join('<a href="/hub%d.html">h</a>\n' % i for i in range(6)))
            if p.startswith("/hub"):
                hub = int(p[4:].split(".")[0])
                return self.send(200, "".join('<a href="/p%d-%s.html">x</a>\n' % (hub * 9001 + i, "l" * 1000)
                                              for i in range(9001)))
        if MODE == "batch40" and p == "/":
            return self.send(200, "".join('<a href="/p%d.html">x</a>\n' % i for i in range(200)))
        if MODE == "slowmaps":
            if p == "/": return self.send(200, '<a href="/ok.html">o</a>\n')
            if p == "/sitemap.xml":
                body = '<?xml version="1.0"?><sitemapindex xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">'
                body += "".join("<sitemap><loc>http://127.0.0.1:%d/slow%d.xml</loc></sitemap>" % (self.server.server_address[1], i) for i in range(1000))
                return self.send(200, body + "</sitemapindex>", "application/xml")
            if p.startswith("/slow"):
                self.head(200, "application/xml", 1 << 20)
                self.wfile.write(b'<?xml version="1.0"?><urlset xmlns="http://www.sitemaps.org/schemas/sitemap/0.9">')
                while True:
                    time.sleep(1); self.wfile.write(b" "); self.wfile.flush()
        if p.startswith("/p") or p in ("/ok.html", "/q.html"): return self.send(200, "<p>page</p>")
        return self.send(404, "no")

class Push(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def do_POST(self):
        n = int(self.headers.get("Content-Length", "0")); body = self.rfile.read(n).decode()
        count = body.count("\n") + 1
        if MODE == "batch40":
            padding = ["http://127.0.0.1/%040d" % i for i in range(40 * 1024 * 1024 // 60)]
            out = json.dumps({"remain": 100000, "success": count, "not_valid": padding}).encode()
        else:
            out = json.dumps({"remain": 100000, "success": count}).encode()
        self.send_response(200); self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(out))); self.end_headers()
        try:
            self.wfile.write(out)
        except (BrokenPipeError, ConnectionResetError):
            pass

class T(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    request_queue_size = 64
s = T(("127.0.0.1", 0), Site); q = T(("127.0.0.1", 0), Push)
open(sys.argv[2], "w").write("%d %d\n" % (s.server_address[1], q.server_address[1]))
threading.Thread(target=q.serve_forever, daemon=True).start()
s.serve_forever()

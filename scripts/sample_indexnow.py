# An IndexNow endpoint to try the second push target by hand, beside
# scripts/sample_site.py: it serves the key file at /KEY.txt (on 127.0.0.1,
# the sample site's host) and takes POST /indexnow, answering STATUS
# (default 200, with "Retry-After: RETRY_AFTER" when given) and appending
# each request's URL count and body to LOG_FILE.
#   python3 scripts/sample_indexnow.py PORT_FILE KEY LOG_FILE [STATUS [RETRY_AFTER]]
# writes the port to PORT_FILE, then serves until killed.
import http.server, json, socketserver, sys
port_file, key, log_file = sys.argv[1:4]
status = int(sys.argv[4]) if len(sys.argv) > 4 else 200
retry_after = sys.argv[5] if len(sys.argv) > 5 else None
class Endpoint(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    def log_message(self, *a): pass
    def reply(self, code, body=b"", ctype="text/plain"):
        self.send_response(code)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        if retry_after is not None and code == status: self.send_header("Retry-After", retry_after)
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == "/%s.txt" % key: return self.reply(200, key.encode())
        return self.reply(404, b"no")
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        urls = json.loads(body).get("urlList", [])
        with open(log_file, "a") as f:
            f.write("%s %d URLs %s\n" % (self.headers.get("Content-Type"), len(urls), body.decode()[:200]))
        self.reply(status)
class T(socketserver.ThreadingMixIn, http.server.HTTPServer): daemon_threads = True
s = T(("127.0.0.1", 0), Endpoint)
open(port_file, "w").write("%d\n" % s.server_address[1])
s.serve_forever()

#!/usr/bin/env python3
# A stand-in for the account service's settings API on loopback: str/long set load and save,
# with every request counted and logged. /control/... lets a test stall or fail the service.
# Values are bytes: the query is decoded byte for byte (latin-1) and answered the same way.
import json, sys, threading, time, urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

store = {"str": {}, "long": {}}
log = []
state = {"stall_ms": 0, "fail": 0}
lock = threading.Lock()

class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"
    def log_message(self, *args):
        pass
    def answer(self, code, body):
        data = body.encode("latin-1")
        self.send_response(code)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
    def do_GET(self):
        url = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(url.query, keep_blank_values=True, encoding="latin-1"))
        if url.path == "/control/stats":
            with lock:
                return self.answer(200, json.dumps({"log": log, "store": store}))
        if url.path == "/control/set":
            with lock:
                for k in ("stall_ms", "fail"):
                    if k in query:
                        state[k] = int(query[k])
            return self.answer(200, "ok")
        with lock:
            log.append(url.path + "?" + url.query)
            stall, failing = state["stall_ms"], state["fail"] > 0
            if failing:
                state["fail"] -= 1
        if stall:
            time.sleep(stall / 1000.0)
        if failing:
            return self.answer(503, "unavailable")
        kind = "str" if "/str_set_" in url.path else "long"
        key = query.get("key", "")
        if url.path.endswith("_save"):
            with lock:
                store[kind][key] = query.get("value", "")
            return self.answer(200, "ok")
        if url.path.endswith("_load"):
            with lock:
                value = store[kind].get(key)
            return self.answer(200, value) if value is not None else self.answer(404, "")
        return self.answer(404, "")

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
print(server.server_address[1], flush=True)
threading.Thread(target=server.serve_forever, daemon=True).start()
sys.stdin.read()  # ends when the test closes our input
server.shutdown()

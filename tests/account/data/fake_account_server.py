"""A fake account service for the account tests: HTTPS (and plain HTTP for outside hosts'
login pages) on the loopback ports of a private network namespace, answering the login page,
the sign-in, the session check, the presence pulse and a "whoami" page of the API. What it
answers is steered by <state>/control.json, read afresh for every request; every request is
appended to <state>/requests.jsonl.

    fake_account_server.py <state folder> <certificate> <key> <https port> <http port>
"""
import http.server
import json
import os
import secrets
import socketserver
import ssl
import sys
import threading
import urllib.parse

STATE = sys.argv[1]
lock = threading.Lock()
counters = {}
prelogin = {}        # pre-login session id -> the host that issued it
signed_in = {}       # session id -> login


def control():
    try:
        with open(os.path.join(STATE, 'control.json')) as f:
            return json.load(f)
    except (OSError, ValueError):
        return {}


def count(key):
    with lock:
        counters[key] = counters.get(key, 0) + 1
        return counters[key]


def record(entry):
    with lock:
        with open(os.path.join(STATE, 'requests.jsonl'), 'a') as f:
            f.write(json.dumps(entry) + '\n')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = 'HTTP/1.1'

    def log_message(self, *args):
        pass

    def send(self, code, body, kind='text/xml'):
        data = body.encode()
        self.send_response(code)
        self.send_header('Content-Type', kind)
        self.send_header('Content-Length', str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def handle_any(self, method):
        parts = urllib.parse.urlsplit(self.path)
        query = dict(urllib.parse.parse_qsl(parts.query, keep_blank_values=True))
        length = int(self.headers.get('Content-Length') or 0)
        body = self.rfile.read(length).decode('utf-8', 'replace') if length > 0 else ''
        form = dict(urllib.parse.parse_qsl(body, keep_blank_values=True)) if body else {}
        host = (self.headers.get('Host') or '').split(':')[0].lower()
        scheme = 'https' if isinstance(self.connection, ssl.SSLSocket) else 'http'
        cookie = self.headers.get('Cookie') or ''
        sessid = query.get('sessid', '')
        record({'scheme': scheme, 'host': host, 'method': method, 'path': parts.path, 'query': query,
                'form': form, 'cookie': cookie})
        c = control()
        failing = c.get('fail', {}).get(parts.path, 0)
        if failing and count('fail ' + parts.path) <= failing:
            return self.send(500, '<html>busy</html>', 'text/html')
        if parts.path == '/get_vantorp_login':
            page = c.get('pages', {}).get(host, {})
            sessid_issued = 'PRE' + secrets.token_hex(12)
            with lock:
                prelogin[sessid_issued] = host
            attributes = {'sessid': sessid_issued, 'rsa_modulus': 'AB' * 64,
                          'vantorp_server': page.get('server', ''),
                          'some_brothers_and_sisters': page.get('brothers', '')}
            attributes.update(page.get('attributes', {}))
            text = '<login ' + ' '.join('%s="%s"' % (k, v) for k, v in attributes.items()) + '>'
            text += '<form email="email" senha="senha" abrir="abrir"/></login>'
            return self.send(200, text)
        if parts.path == '/api/account/auth3':
            login = form.get('entered_login', '')
            secret = form.get('entered_passhash', '')
            account = c.get('accounts', {}).get(login)
            if sessid not in prelogin:
                return self.send(200, '<response id="not_auth" detail="no_session"/>')
            if account is None:
                return self.send(200, '<response id="not_auth" detail="wrong_password_or_login"/>')
            answer = account.get('answer', 'auth')
            if answer == 'status500':
                return self.send(500, '<html>broken</html>', 'text/html')
            if answer == 'not_response':
                return self.send(200, '<html>maintenance</html>', 'text/html')
            if answer != 'auth':
                return self.send(200, answer)
            if secret not in (account.get('password'), account.get('passhash')):
                return self.send(200, '<response id="not_auth" detail="wrong_password_or_login"/>')
            with lock:
                signed_in[sessid] = login
            passhash = account.get('passhash', '')
            extra = ' passhash="%s"' % passhash if passhash else ''
            return self.send(200, '<response id="auth" sessid="%s" secureuserid="SU-%s" stats="visits=1"%s/>'
                             % (sessid, login.split('@')[0], extra))
        if parts.path == '/api/account/get_basic_info':
            login = signed_in.get(sessid) or c.get('handed', {}).get(sessid, '')
            return self.send(200, '<response login="%s"/>' % login)
        if parts.path == '/trelk/pulse_user_presence':
            return self.send(200, '<response id="ok"/>')
        if parts.path == '/whoami':
            return self.send(200, '<response login="%s"/>' % signed_in.get(sessid, ''))
        if parts.path == '/follow-up':
            return self.send(200, 'follow-up answer for %s' % signed_in.get(sessid, 'nobody'), 'text/plain')
        return self.send(404, '<html>none</html>', 'text/html')

    def do_GET(self):
        self.handle_any('GET')

    def do_POST(self):
        self.handle_any('POST')


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def main():
    certificate, key, https_port, http_port = sys.argv[2], sys.argv[3], int(sys.argv[4]), int(sys.argv[5])
    secure = Server(('127.0.0.1', https_port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(certificate, key)
    secure.socket = context.wrap_socket(secure.socket, server_side=True)
    plain = Server(('127.0.0.1', http_port), Handler)
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    print('ready', flush=True)
    secure.serve_forever()


main()

# A POP3 server over TLS that answers RETR with one header line every <interval> seconds and
# never ends the message: pop3_trickle.py <cert> <key> <interval> <seconds>. It prints its port,
# serves one connection after the other and closes each after <seconds> in all.
import socket, ssl, sys, time

cert, key, interval, seconds = sys.argv[1], sys.argv[2], float(sys.argv[3]), float(sys.argv[4])
tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
tls.load_cert_chain(cert, key)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
sys.stdout.close()


def serve(conn, end):
    conn.sendall(b'+OK ready\r\n')
    buffer = b''
    while time.time() < end:
        while b'\r\n' not in buffer:
            data = conn.recv(4096)
            if not data:
                return
            buffer += data
        command, buffer = buffer.split(b'\r\n', 1)
        if command.upper().startswith(b'RETR'):
            conn.sendall(b'+OK message follows\r\n')
            n = 0
            while time.time() < end:
                n += 1
                conn.sendall(b'X-Trickle-%d: one more line\r\n' % n)
                time.sleep(interval)
            return
        if command.upper().startswith(b'QUIT'):
            conn.sendall(b'+OK bye\r\n')
            return
        conn.sendall(b'+OK\r\n')


while True:
    raw, _ = listener.accept()
    try:
        raw.settimeout(seconds)
        conn = tls.wrap_socket(raw, server_side=True)
        serve(conn, time.time() + seconds)
        conn.close()
    except (OSError, ssl.SSLError):
        raw.close()

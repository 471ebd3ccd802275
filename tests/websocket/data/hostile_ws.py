# A raw WebSocket server for the client's tests: hostile_ws.py. It prints "port N", then serves
# each connection on a thread by its path, and prints what it saw, a line each:
#   /frames/<row>   sends the frames of the row (below), then reads the client's frames and
#                   prints "<row> close <code>" for its close frame ("<row> ended" without one).
#   /flood/<secs>   sends 125-byte pings for that many seconds without reading a byte, then a text
#                   message and a close 1000; then reads again and prints "flood pongs <n>" and
#                   "flood close <code>" (the pongs counted are those that came before the close).
import base64, hashlib, socket, struct, sys, threading, time

GUID = b'258EAFA5-E914-47DA-95CA-C5AB0DC85B11'


def frame(opcode, payload=b'', fin=True):
    head = bytes([(0x80 if fin else 0) | opcode])
    if len(payload) < 126:
        head += bytes([len(payload)])
    else:
        head += bytes([126]) + struct.pack('>H', len(payload))
    return head + payload


CLOSE_1000 = frame(8, struct.pack('>H', 1000))
ROWS = {
    'good': frame(1, b'caf\xc3', False) + frame(0, b'\xa9') + CLOSE_1000,
    'utf8': frame(1, b'ab\xc3\x28'),
    'utf8-fragments': frame(1, b'ok', False) + frame(9, b'p') + frame(0, b'\xed\xa0\x80'),
    'orphan': frame(0, b'x'),
    'nested': frame(1, b'one', False) + frame(1, b'two'),
}


def handshake(conn):
    head = b''
    while b'\r\n\r\n' not in head:
        data = conn.recv(4096)
        if not data:
            return None
        head += data
    lines = head.split(b'\r\n')
    path = lines[0].split(b' ')[1].decode()
    key = b''
    for line in lines[1:]:
        name, _, value = line.partition(b':')
        if name.strip().lower() == b'sec-websocket-key':
            key = value.strip()
    accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
    conn.sendall(b'HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n'
                 b'Sec-WebSocket-Accept: ' + accept + b'\r\n\r\n')
    return path


def client_frames(conn, deadline):
    # The client's frames, unmasked, as (opcode, payload), until the connection ends.
    buffer = b''
    while time.time() < deadline:
        while True:
            if len(buffer) < 2:
                break
            length = buffer[1] & 0x7F
            at = 2
            if length == 126:
                if len(buffer) < 4:
                    break
                length = struct.unpack('>H', buffer[2:4])[0]
                at = 4
            elif length == 127:
                if len(buffer) < 10:
                    break
                length = struct.unpack('>Q', buffer[2:10])[0]
                at = 10
            if len(buffer) < at + 4 + length:
                break
            key = buffer[at:at + 4]
            payload = bytes(b ^ key[i % 4] for i, b in enumerate(buffer[at + 4:at + 4 + length]))
            opcode = buffer[0] & 0x0F
            buffer = buffer[at + 4 + length:]
            yield opcode, payload
        try:
            data = conn.recv(1 << 20)
        except OSError:
            return
        if not data:
            return
        buffer += data


def close_code(payload):
    return struct.unpack('>H', payload[:2])[0] if len(payload) >= 2 else 1005


def serve(conn):
    conn.settimeout(10)
    path = handshake(conn)
    if path is None:
        return
    if path.startswith('/frames/'):
        row = path[len('/frames/'):]
        conn.sendall(ROWS[row])
        for opcode, payload in client_frames(conn, time.time() + 10):
            if opcode == 8:
                print(row, 'close', close_code(payload), flush=True)
                return
        print(row, 'ended', flush=True)
    elif path.startswith('/flood/'):
        seconds = float(path[len('/flood/'):])
        burst = frame(9, b'p' * 125) * 256
        pending = memoryview(burst)
        end = time.time() + seconds
        conn.settimeout(0.05)
        while time.time() < end:
            try:
                pending = pending[conn.send(pending):]
            except socket.timeout:
                pass
            if not pending:
                pending = memoryview(burst)
        conn.settimeout(10)
        conn.sendall(pending.tobytes() + frame(1, b'after the flood') + CLOSE_1000)
        pongs = 0
        for opcode, payload in client_frames(conn, time.time() + 10):
            if opcode == 10:
                pongs += 1
            elif opcode == 8:
                print('flood pongs', pongs, flush=True)
                print('flood close', close_code(payload), flush=True)
                return
        print('flood ended', flush=True)


def run(conn):
    try:
        serve(conn)
    except OSError:
        pass
    conn.close()


listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
# A small window: what the client writes stays with the client once this fills.
listener.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
listener.bind(('127.0.0.1', 0))
listener.listen(16)
print('port', listener.getsockname()[1], flush=True)
while True:
    c, _ = listener.accept()
    threading.Thread(target=run, args=(c,), daemon=True).start()

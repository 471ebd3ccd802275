# A scripted SMTP server whose every reply comes in several lines, the last one a while after the
# others: smtp_multiline.py <folder> [--endless]. It prints its port, serves one connection after
# the other, and appends to <folder>/log each command line, "data <n>" for a mail of n bytes, and
# "early" when the client sent something before a reply's last line (commands sent without
# waiting for the answer). With --endless the reply to EHLO never ends.
import os, select, socket, sys, time

folder = sys.argv[1]
endless = '--endless' in sys.argv[2:]
log = open(os.path.join(folder, 'log'), 'a', buffering=1)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
sys.stdout.close()


def reply(conn, code, *lines):
    for text in lines[:-1]:
        conn.sendall(b'%d-%s\r\n' % (code, text.encode()))
    # The client is given the time to answer too early.
    time.sleep(0.3)
    if select.select([conn], [], [], 0)[0]:
        log.write('early\n')
    conn.sendall(b'%d %s\r\n' % (code, lines[-1].encode()))


def serve(conn):
    buffer = b''

    def line():
        nonlocal buffer
        while b'\r\n' not in buffer:
            data = conn.recv(65536)
            if not data:
                return None
            buffer += data
        text, buffer = buffer.split(b'\r\n', 1)
        return text.decode('latin-1')

    reply(conn, 220, 'peer.test ESMTP', 'in several lines')
    while True:
        command = line()
        if command is None:
            return
        log.write(command + '\n')
        word = command.split(' ')[0].upper()
        if word == 'EHLO':
            if endless:
                try:
                    for _ in range(5000000):
                        conn.sendall(b'250-' + b'x' * 200 + b'\r\n')
                except OSError:
                    pass
                return
            reply(conn, 250, 'peer.test', '8BITMIME', 'SIZE 1000000')
        elif word == 'MAIL':
            reply(conn, 250, 'sender', 'is fine')
        elif word == 'RCPT':
            reply(conn, 250, 'recipient', 'is fine too')
        elif word == 'DATA':
            reply(conn, 354, 'go on', 'end with a dot')
            while b'\r\n.\r\n' not in buffer:
                data = conn.recv(65536)
                if not data:
                    return
                buffer += data
            mail, buffer = buffer.split(b'\r\n.\r\n', 1)
            log.write('data %d\n' % len(mail))
            reply(conn, 250, 'queued', 'as 1')
        elif word == 'QUIT':
            reply(conn, 221, 'closing', 'bye')
            return
        else:
            reply(conn, 502, 'not', 'here')


while True:
    conn, _ = listener.accept()
    try:
        serve(conn)
    except OSError:
        pass
    conn.close()

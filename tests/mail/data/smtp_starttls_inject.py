# A man in the middle of STARTTLS: smtp_starttls_inject.py <folder> <cert> <key> refusal|dialogue.
# It prints its port and serves one connection after the other. The STARTTLS command is answered
# "220" with more replies behind it in the same packet: "refusal" puts a 554 there and then
# takes the TLS handshake, noting every command that comes over TLS; "dialogue" puts the replies
# of a whole accepted mail there (554, 250, 250, 354, 250, 221) and closes without TLS once the
# client closes (or after two seconds); "split" sends no injection but the 220's CR and LF in two
# packets, then takes the handshake. Every line read in clear, and "tls" for a finished
# handshake, are appended to <folder>/log.
import os, socket, ssl, sys, time

folder, cert, key, mode = sys.argv[1:5]
log = open(os.path.join(folder, 'log'), 'a', buffering=1)
tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
tls.load_cert_chain(cert, key)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(('127.0.0.1', 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
sys.stdout.close()


def lines(conn):
    buffer = b''
    while True:
        while b'\r\n' not in buffer:
            data = conn.recv(65536)
            if not data:
                return
            buffer += data
        text, buffer = buffer.split(b'\r\n', 1)
        yield text.decode('latin-1')


def over_tls(conn):
    conn.settimeout(5)
    try:
        secure = tls.wrap_socket(conn, server_side=True)
    except (OSError, ssl.SSLError):
        return
    log.write('tls\n')
    commands = lines(secure)
    for command in commands:
        log.write('tls: ' + command + '\n')
        word = command.split(' ')[0].upper()
        if word == 'EHLO':
            secure.sendall(b'250 mitm.test\r\n')
        elif word == 'DATA':
            secure.sendall(b'354 go on\r\n')
            for text in commands:
                if text == '.':
                    break
            secure.sendall(b'250 queued\r\n')
        elif word == 'QUIT':
            secure.sendall(b'221 bye\r\n')
            return
        else:
            secure.sendall(b'250 ok\r\n')


def serve(conn):
    conn.sendall(b'220 mitm.test ESMTP\r\n')
    for command in lines(conn):
        log.write(command + '\n')
        word = command.split(' ')[0].upper()
        if word == 'EHLO':
            conn.sendall(b'250-mitm.test\r\n250 STARTTLS\r\n')
        elif word == 'STARTTLS':
            if mode == 'split':
                # An honest server whose "220" line end comes in two packets.
                conn.sendall(b'220 go ahead\r')
                time.sleep(0.3)
                conn.sendall(b'\n')
                over_tls(conn)
            elif mode == 'refusal':
                conn.sendall(b'220 go ahead\r\n554 no service\r\n')
                over_tls(conn)
            else:
                conn.sendall(b'220 go ahead\r\n554 no service\r\n250 sender ok\r\n250 recipient ok\r\n'
                             b'354 go on\r\n250 queued\r\n221 bye\r\n')
                # The connection closes once the client is done with it.
                conn.settimeout(2)
                while conn.recv(65536):
                    pass
            return
        else:
            conn.sendall(b'502 not here\r\n')


while True:
    conn, _ = listener.accept()
    try:
        serve(conn)
    except OSError:
        pass
    conn.close()

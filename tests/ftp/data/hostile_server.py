# A hostile FTP peer: hostile_server.py <file> <cert> <key> [<answer to AUTH TLS>].
# It prints two ports on one line: the first speaks plain FTP and takes AUTH TLS, the second
# speaks TLS from the first byte. It serves one file, /file.bin (the bytes of <file>), to any
# password; the user name picks the fault:
#   refuse   PASV and PORT are refused
#   drop     RETR sends half of what was asked, ends the data connection and closes the control
#            connection without a final reply
#   reset    RETR sends half of what was asked, resets the data connection and answers 426
#   clear    RETR sends bytes in clear on the data connection before its 150 and its handshake
# Any other user is served well. Data connections are TLS after PROT P, the handshake after 150.
# The fourth argument plays a man in the middle of AUTH TLS, who puts replies in clear where the
# client might take them for the server's, and then lets the real handshake through:
#   inject   "234" with a whole logon's replies behind it in the same packet
#   partial  "234" with the start of a reply behind it in the same packet
#   early    the greeting with "234" and a logon's replies behind it; AUTH gets no clear answer
#   split    no attack: "234" whose CR and LF come in two packets
#   several  no attack: "234" in two lines in one packet
import socket, ssl, struct, sys, threading, time

content = open(sys.argv[1], "rb").read()
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(sys.argv[2], sys.argv[3])
auth_answer = sys.argv[4] if len(sys.argv) > 4 else ""
injected = b"230 logged in\r\n250 here you are\r\n"


class control:
    def __init__(self, conn):
        self.conn, self.buffer = conn, b""

    def read(self):
        while b"\r\n" not in self.buffer:
            data = self.conn.recv(65536)
            if not data:
                return None
            self.buffer += data
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        return line.decode("utf-8", "replace")

    def send(self, text):
        self.conn.sendall(text.encode() + b"\r\n")


def reset(sock):
    sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
    sock.close()


def serve(conn, implicit):
    c = control(context.wrap_socket(conn, server_side=True) if implicit else conn)
    if auth_answer == "early" and not implicit:
        c.conn.sendall(b"220 hostile peer\r\n234 go ahead\r\n" + injected)
    else:
        c.send("220 hostile peer")
    user, protect, offset, listener, target = "", False, 0, None, None
    while True:
        line = c.read()
        if line is None:
            return
        word, _, arg = line.partition(" ")
        word = word.upper()
        if word == "AUTH":
            if auth_answer == "inject":
                c.conn.sendall(b"234 go ahead\r\n" + injected)
            elif auth_answer == "partial":
                c.conn.sendall(b"234 go ahead\r\n230 logg")
            elif auth_answer == "split":
                c.conn.sendall(b"234 go ahead\r")
                time.sleep(0.1)
                c.conn.sendall(b"\n")
            elif auth_answer == "several":
                c.conn.sendall(b"234-TLS it is\r\n234 go ahead\r\n")
            elif auth_answer != "early":
                c.send("234 go ahead")
            c = control(context.wrap_socket(c.conn, server_side=True))
        elif word == "USER":
            user = arg
            c.send("331 password")
        elif word == "PASS":
            c.send("230 in")
        elif word in ("CWD", "TYPE", "PBSZ", "NOOP"):
            c.send("200 ok")
        elif word == "PROT":
            protect = arg.upper() == "P"
            c.send("200 ok")
        elif word == "SIZE":
            c.send("213 %d" % len(content) if arg == "/file.bin" else "550 no such file")
        elif word == "REST":
            offset = int(arg)
            c.send("350 from %d" % offset)
        elif word == "PASV":
            if user == "refuse":
                c.send("425 no passive connections here")
                continue
            listener = socket.socket()
            listener.bind(("127.0.0.1", 0))
            listener.listen(1)
            port = listener.getsockname()[1]
            c.send("227 Entering Passive Mode (127,0,0,1,%d,%d)" % (port >> 8, port & 255))
        elif word == "PORT":
            if user == "refuse":
                c.send("500 no active connections here")
                continue
            n = [int(x) for x in arg.split(",")]
            target = ("%d.%d.%d.%d" % tuple(n[:4]), n[4] * 256 + n[5])
            c.send("200 port ok")
        elif word == "RETR":
            if arg != "/file.bin":
                c.send("550 no such file")
                continue
            if listener is not None:
                listener.settimeout(5)
                data, _ = listener.accept()
                listener.close()
                listener = None
            else:
                data = socket.create_connection(target, timeout=5)
            if user == "clear":
                # In clear before the reply that lets the client's handshake start: bytes the
                # client has read by then.
                data.sendall(b"NOT THE FILE, IN CLEAR")
                time.sleep(0.02)
            c.send("150 here it comes")
            if protect:
                try:
                    data = context.wrap_socket(data, server_side=True)
                except (OSError, ssl.SSLError):
                    data.close()
                    c.send("425 no TLS on the data connection")
                    continue
            body = content[offset:]
            offset = 0
            if user in ("drop", "reset"):
                data.sendall(body[: len(body) // 2])
                if user == "drop":
                    data.close()
                    c.conn.close()
                    return
                reset(data)
                c.send("426 connection lost; transfer aborted")
                continue
            data.sendall(body)
            data.close()
            c.send("226 done")
        elif word == "QUIT":
            c.send("221 bye")
            return
        else:
            c.send("502 not here")


def accept(listener, implicit):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=run, args=(conn, implicit), daemon=True).start()


def run(conn, implicit):
    try:
        serve(conn, implicit)
    except (OSError, ValueError, ssl.SSLError):
        pass
    try:
        conn.close()
    except OSError:
        pass


listeners = []
for implicit in (False, True):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", 0))
    s.listen(16)
    listeners.append(s)
print(listeners[0].getsockname()[1], listeners[1].getsockname()[1], flush=True)
sys.stdout.close()
threading.Thread(target=accept, args=(listeners[1], True), daemon=True).start()
accept(listeners[0], False)

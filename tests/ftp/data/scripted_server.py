# A scripted FTP peer for the dialogue tests: scripted_server.py <script> <log>.
# It prints its port, then serves one control connection after the other; connection k follows
# section k of the script (sections are separated by a line "---"). Steps, one a line:
#   S <text>     send the text and CR LF
#   B <text>     send the text without a line end
#   R            read one command line and append it to the log
#   P [h,h,h,h]  listen for a data connection and answer "227 ... (h,h,h,h,p,p)" (the listening
#                address when no host is given)
#   A            accept the data connection of P
#   D <text>     send the text and CR LF on the data connection
#   X <text>     send the text without a line end on the data connection
#   E            close the data connection
#   Z            reset the data connection (RST, not FIN)
#   K            reset the control connection
#   G            read the data connection to its end and log "DATA <bytes>"
#   O <h> <p>    connect a data connection to h:p (for PORT)
#   W <ms>       wait
#   C            close the control connection
#   F <n>        send n lines "220-flood"
# After its section the connection logs and answers "502 no script" to every line.
import socket, struct, sys, time

script_path, log_path = sys.argv[1], sys.argv[2]
sections = open(script_path).read().split("\n---\n")
log = open(log_path, "a", buffering=1)

listener = socket.socket()
listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
listener.bind(("127.0.0.1", 0))
listener.listen(4)
print(listener.getsockname()[1], flush=True)
sys.stdout.close()


class lines:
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


def serve(conn, steps):
    reader = lines(conn)
    data_listener = data = None
    for step in steps:
        if not step:
            continue
        kind, _, arg = step.partition(" ")
        if kind == "S":
            conn.sendall(arg.encode() + b"\r\n")
        elif kind == "B":
            conn.sendall(arg.encode())
        elif kind == "R":
            line = reader.read()
            if line is None:
                return
            log.write(line + "\n")
        elif kind == "P":
            data_listener = socket.socket()
            data_listener.bind(("127.0.0.1", 0))
            data_listener.listen(1)
            port = data_listener.getsockname()[1]
            host = arg if arg else "127,0,0,1"
            conn.sendall(("227 Entering Passive Mode (%s,%d,%d)\r\n" % (host, port >> 8, port & 255)).encode())
        elif kind == "A":
            data_listener.settimeout(10)
            data, _ = data_listener.accept()
        elif kind == "D":
            data.sendall(arg.encode() + b"\r\n")
        elif kind == "X":
            data.sendall(arg.encode())
        elif kind == "E":
            data.close()
        elif kind in ("Z", "K"):
            victim = data if kind == "Z" else conn
            victim.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            victim.close()
            if kind == "K":
                return
        elif kind == "G":
            got = b""
            while True:
                chunk = data.recv(65536)
                if not chunk:
                    break
                got += chunk
            log.write("DATA " + got.decode("utf-8", "replace") + "\n")
            data.close()
        elif kind == "O":
            h, p = arg.split()
            data = socket.create_connection((h, int(p)))
        elif kind == "W":
            time.sleep(int(arg) / 1000.0)
        elif kind == "C":
            conn.close()
            return
        elif kind == "F":
            for _ in range(int(arg)):
                conn.sendall(b"220-flood\r\n")
    while True:
        line = reader.read()
        if line is None:
            return
        log.write(line + "\n")
        conn.sendall(b"502 no script\r\n")


index = 0
while True:
    conn, _ = listener.accept()
    steps = sections[index].split("\n") if index < len(sections) else []
    index += 1
    try:
        serve(conn, steps)
    except OSError:
        pass
    try:
        conn.close()
    except OSError:
        pass

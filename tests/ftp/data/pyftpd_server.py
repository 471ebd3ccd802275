# pyftpdlib on 127.0.0.1 for the client tests: pyftpd_server.py <root> [options]; prints its port.
#   --user NAME:PASSWORD   a user with every permission (else anonymous with every permission)
#   --msdos                LIST answers in the MS-DOS form of IIS
#   --fixture FILE         LIST answers with the lines of the file, whatever the folder
#   --tls CERT KEY         logons and data only over TLS (AUTH TLS), with that certificate
import logging, os, sys, time
from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.filesystems import AbstractedFS
from pyftpdlib.handlers import FTPHandler
from pyftpdlib.servers import FTPServer

args = sys.argv[1:]
root = args.pop(0)
user = fixture = tls = None
msdos = False
while args:
    a = args.pop(0)
    if a == "--user":
        user = args.pop(0).split(":", 1)
    elif a == "--msdos":
        msdos = True
    elif a == "--fixture":
        fixture = args.pop(0)
    elif a == "--tls":
        tls = (args.pop(0), args.pop(0))

logging.basicConfig(level=logging.CRITICAL)


class listing_fs(AbstractedFS):
    def format_list(self, basedir, listing, ignore_err=True):
        if fixture:
            with open(fixture, "rb") as f:
                for line in f.read().splitlines():
                    yield line + b"\r\n"
            return
        if not msdos:
            yield from AbstractedFS.format_list(self, basedir, listing, ignore_err)
            return
        for name in listing:
            st = os.lstat(os.path.join(basedir, name))
            t = time.gmtime(st.st_mtime)
            hour = t.tm_hour % 12 or 12
            stamp = "%02d-%02d-%02d  %02d:%02d%s" % (t.tm_mon, t.tm_mday, t.tm_year % 100, hour, t.tm_min,
                                                   "PM" if t.tm_hour >= 12 else "AM")
            size = "<DIR>         " if os.path.isdir(os.path.join(basedir, name)) else "%14d" % st.st_size
            yield ("%s       %s %s\r\n" % (stamp, size, name)).encode("utf-8", self.cmd_channel.unicode_errors)


authorizer = DummyAuthorizer()
if user:
    authorizer.add_user(user[0], user[1], root, perm="elradfmwMT")
else:
    authorizer.add_anonymous(root, perm="elradfmwMT")

handler = FTPHandler
if tls:
    from pyftpdlib.handlers import TLS_FTPHandler
    handler = TLS_FTPHandler
    handler.certfile, handler.keyfile = tls
    handler.tls_control_required = True
    handler.tls_data_required = True
handler.authorizer = authorizer
handler.abstracted_fs = listing_fs
handler.permit_foreign_addresses = False
handler.auth_failed_timeout = 0.1

server = FTPServer(("127.0.0.1", 0), handler)
print(server.socket.getsockname()[1], flush=True)
sys.stdout.close()
server.serve_forever()

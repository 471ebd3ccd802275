# An SMTP server for the mail client's tests, on aiosmtpd: 127.0.0.1 on a port the system picks
# (printed as the first line), STARTTLS with the given certificate, AUTH LOGIN for one user.
# Every mail accepted becomes <folder>/<n>.eml (its bytes as received, dot-stuffing removed)
# and <folder>/<n>.env (its envelope); every command line the server reads is appended to
# <folder>/commands, and "tls" is written there when a STARTTLS handshake completes.
# With --multiline MAIL, RCPT and the end of DATA are answered in two lines, the second a while
# after the first, and "early" is noted when the client sent something in between.
#   smtp_peer.py <folder> [--tls CERT KEY] [--auth USER PASSWORD] [--refuse RCPT|DATA] [--no-ehlo]
#                [--multiline]
import asyncio, logging, os, ssl, sys
from aiosmtpd.smtp import SMTP, AuthResult, LoginPassword

args = sys.argv[1:]
folder = args.pop(0)
tls = None
auth = None
refuse = None
no_ehlo = False
multiline = False
while args:
    a = args.pop(0)
    if a == '--tls':
        tls = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        tls.load_cert_chain(args.pop(0), args.pop(0))
    elif a == '--auth':
        auth = (args.pop(0).encode(), args.pop(0).encode())
    elif a == '--refuse':
        refuse = args.pop(0).upper()
    elif a == '--no-ehlo':
        no_ehlo = True
    elif a == '--multiline':
        multiline = True

def note(text):
    with open(os.path.join(folder, 'commands'), 'a') as f:
        f.write(text + '\n')

class CommandLog(logging.Handler):
    def emit(self, record):
        if record.msg == '_handle_client readline: %r':
            note(record.args[0].decode('latin-1').rstrip('\r\n'))

log = logging.getLogger('mail.log')
log.setLevel(logging.DEBUG)
log.addHandler(CommandLog())
log.propagate = False

count = 0

def authenticator(server, session, envelope, mechanism, data):
    ok = auth is not None and isinstance(data, LoginPassword) and (data.login, data.password) == auth
    if ok:
        session.test_login = data.login.decode()
    return AuthResult(success=ok, handled=False)

async def first_line(server, text):
    # The reply's first line now, its last one (the handler's answer) a while later; a client
    # that waits for the whole reply has nothing buffered in between.
    if not multiline:
        return
    await server.push(text)
    await asyncio.sleep(0.3)
    if len(server._reader._buffer) > 0:
        note('early')

class Handler:
    async def handle_MAIL(self, server, session, envelope, address, options):
        await first_line(server, '250-sender')
        envelope.mail_from = address
        envelope.mail_options.extend(options)
        return '250 OK'

    def handle_STARTTLS(self, server, session, envelope):
        note('tls')
        return True

    async def handle_RCPT(self, server, session, envelope, address, options):
        if refuse == 'RCPT':
            return '550 5.1.1 no such user here'
        await first_line(server, '250-recipient')
        envelope.rcpt_tos.append(address)
        return '250 OK'

    async def handle_DATA(self, server, session, envelope):
        global count
        if refuse == 'DATA':
            return '554 5.6.0 not today'
        await first_line(server, '250-queued')
        count += 1
        with open(os.path.join(folder, '%d.eml' % count), 'wb') as f:
            f.write(envelope.original_content)
        login = getattr(session, 'test_login', '-')
        with open(os.path.join(folder, '%d.env' % count), 'w') as f:
            f.write('from %s\nto %s\nauth %s\n' % (envelope.mail_from, ' '.join(envelope.rcpt_tos), login))
        return '250 OK accepted'

class Server(SMTP):
    async def smtp_EHLO(self, hostname):
        if no_ehlo:
            await self.push('502 5.5.1 say HELO')
            return
        await super().smtp_EHLO(hostname)

def factory():
    return Server(Handler(), hostname='peer.test', tls_context=tls, authenticator=authenticator if auth else None,
                  auth_require_tls=True, decode_data=False)

async def main():
    loop = asyncio.get_running_loop()
    server = await loop.create_server(factory, '127.0.0.1', 0)
    print(server.sockets[0].getsockname()[1], flush=True)
    sys.stdout.close()
    await server.serve_forever()

asyncio.run(main())

#!/usr/bin/env python3
"""FTP test server on 127.0.0.1 (a free port) for the FTP module's tests.

A user with a password, chrooted to ROOT; anonymous users chrooted to
ROOT/anon. Transfers are throttled so that a large one can be aborted while it
runs. A folder holding a file ".listing" answers LIST with that file's bytes,
so tests can feed listings of other servers. The port goes to PORTFILE.
"""
import os
import sys

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import BufferedIteratorProducer, FTPHandler, ThrottledDTPHandler
from pyftpdlib.servers import FTPServer

ROOT, USER, PASSWORD, PORTFILE = sys.argv[1:5]


class Handler(FTPHandler):
    def ftp_LIST(self, path):
        canned = os.path.join(path, ".listing")
        if self.fs.isdir(path) and os.path.isfile(canned):
            with open(canned, "rb") as f:
                data = f.read()
            self.push_dtp_data(BufferedIteratorProducer(iter([data])), isproducer=True, cmd="LIST")
            return path
        return super().ftp_LIST(path)


class Throttled(ThrottledDTPHandler):
    read_limit = 8 * 1024 * 1024
    write_limit = 8 * 1024 * 1024


os.makedirs(os.path.join(ROOT, "anon"), exist_ok=True)
auth = DummyAuthorizer()
auth.add_user(USER, PASSWORD, ROOT, perm="elradfmwMT")
auth.add_anonymous(os.path.join(ROOT, "anon"), perm="elradfmw")
Handler.authorizer = auth
Handler.dtp_handler = Throttled
Handler.banner = "kro test FTP server"
Handler.auth_failed_timeout = 0.1
Handler.passive_ports = None
server = FTPServer(("127.0.0.1", 0), Handler)
tmp = PORTFILE + ".tmp"
with open(tmp, "w") as f:
    f.write("KRO_FTP_PORT=%d\n" % server.address[1])
os.rename(tmp, PORTFILE)
server.serve_forever()

#!/usr/bin/python3
# The TLS tests' certificates, made with openssl in DIR, which the test made:
# a CA and what it issued the server (for 127.0.0.1, for another name,
# expired), the server's self-signed one, all on one key, and two client
# certificates for the user "tester", each on a key of its own, with
# ser2net's folder of the one it accepts (auth/tester/allowed_certs).
# Every key is its owner's alone. Prints "made", or what failed.
#
# usage: tls_certificates.py DIR
import os
import shutil
import subprocess
import sys

folder = sys.argv[1]
SERVER_NAMES = "subjectAltName=IP:127.0.0.1,DNS:localhost"
NEW_KEY = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes"]


def openssl(*arguments):
    subprocess.run(["openssl", *arguments], cwd=folder, check=True, capture_output=True)


def extensions_file(certificate, extensions):
    """The file of a certificate's extensions, as openssl's -extfile takes it."""
    name = certificate + ".ext"
    with open(os.path.join(folder, name), "w") as file:
        file.write(extensions + "\n")
    return name


def issue(certificate, request, days, extensions):
    openssl("x509", "-req", "-in", request, "-CA", "ca.crt", "-CAkey", "ca.key", "-CAcreateserial",
            "-out", certificate, "-days", days, "-extfile", extensions_file(certificate, extensions))


def expire(certificate, request, extensions):
    """Issued by the CA for a day that is over: openssl ca takes the dates,
    where openssl x509 takes only a count of days, no longer below zero."""
    with open(os.path.join(folder, "ca.cnf"), "w") as file:
        file.write("[ca]\ndefault_ca = test\n"
                   "[test]\ndatabase = index.txt\nnew_certs_dir = .\ncertificate = ca.crt\n"
                   "private_key = ca.key\nserial = ca.srl\ndefault_md = sha256\npolicy = any\n"
                   "[any]\ncommonName = supplied\n")
    open(os.path.join(folder, "index.txt"), "w").close()
    openssl("ca", "-batch", "-config", "ca.cnf", "-notext", "-startdate", "20200101000000Z",
            "-enddate", "20200102000000Z", "-in", request, "-out", certificate,
            "-extfile", extensions_file(certificate, extensions))


try:
    openssl("req", "-x509", *NEW_KEY, "-keyout", "ca.key", "-out", "ca.crt", "-days", "2",
            "-subj", "/CN=dovirar test CA")
    openssl("req", *NEW_KEY, "-keyout", "server.key", "-out", "server.csr", "-subj", "/CN=127.0.0.1")
    issue("server.crt", "server.csr", "2", SERVER_NAMES)
    expire("expired.crt", "server.csr", SERVER_NAMES)
    openssl("req", "-new", "-key", "server.key", "-out", "elsewhere.csr", "-subj", "/CN=elsewhere.example")
    issue("elsewhere.crt", "elsewhere.csr", "2", "subjectAltName=DNS:elsewhere.example")
    openssl("req", "-x509", "-key", "server.key", "-out", "selfsigned.crt", "-days", "2",
            "-subj", "/CN=127.0.0.1", "-addext", SERVER_NAMES)
    for client in ("client", "stranger"):
        openssl("req", "-x509", *NEW_KEY, "-keyout", client + ".key", "-out", client + ".crt", "-days", "2",
                "-subj", "/CN=tester")
    # As openssl rehash names it, but a copy rather than a link: wine, which
    # removes the folder at the end of a run under it, cannot remove a link.
    allowed = os.path.join(folder, "auth", "tester", "allowed_certs")
    os.makedirs(allowed)
    name = subprocess.run(["openssl", "x509", "-hash", "-noout", "-in", os.path.join(folder, "client.crt")],
                          check=True, capture_output=True, text=True).stdout.strip()
    shutil.copy(os.path.join(folder, "client.crt"), os.path.join(allowed, name + ".0"))
    for key in ("ca.key", "server.key", "client.key", "stranger.key"):
        os.chmod(os.path.join(folder, key), 0o600)
    print("made", flush=True)
except (subprocess.CalledProcessError, OSError) as error:
    print("failed:", error, getattr(error, "stderr", b"").decode(errors="replace").strip(), flush=True)

#!/usr/bin/env python3
"""Stand-in for the wire service's delta web service, for tests.

Serves HTTPS on 127.0.0.1 only, with a certificate made by the test. Each
request is checked against what the client must send (path, Host, headers,
envelope, credentials, book, year, ResultCount) and answered from a scenario
table keyed by kind and last sequence received. One line per request goes to
the log file:

    <n> <kind> last=<seq> host=<host> <outcome>

where outcome is "deltas <first>-<last>", "status <s>", "fault", "truncated",
"closed", "unexpected" or "REJECTED <reasons>". The body of every reply that
carried deltas is also written to <served-dir>/<kind>-<last>.xml so that the
test can compare the repository with what was served.

The server stops by itself after --max-requests requests or --time-limit
seconds, whichever comes first.

Scenario (JSON):
  {"service_base_uri": "...", "portal_domain": "localhost:PORT",
   "data_contract_base": "...", "host_prefix": "" or "stg.",
   "username": "...", "password": "...", "book": "ndj", "year": 2013,
   "replies": [
     {"kind": "directory", "last": 0, "status": 1,
      "deltas": [{"type": "Citys", "seq": 1, "xml": "<City>...</City>"}]},
     {"kind": "product", "last": 0, "status": 2},
     {"kind": "directory", "last": 5, "fault": "soap" | "truncate" | "close"}]}
"""

import argparse
import http.server
import json
import os
import re
import ssl
import sys
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

SOAP12 = "http://www.w3.org/2003/05/soap-envelope"
WSA = "http://www.w3.org/2005/08/addressing"
WSU = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd"
WSSE = "http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd"
XSI = "http://www.w3.org/2001/XMLSchema-instance"
UUID_RE = re.compile(r"^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$")
CONTENT_TYPE = "application/soap+xml; charset=utf-8"


def kind_words(kind):
    return ("Directory", "directory") if kind == "directory" else ("Product", "product")


def entity_ns(scenario, kind):
    entity = "Directory.Entity" if kind == "directory" else "Directory.Products.Entity"
    return scenario["data_contract_base"] + "Quarnelle." + entity


def service_ns(scenario, kind):
    return scenario["service_base_uri"] + "webservices/" + kind_words(kind)[0] + "Service/"


def check_request(scenario, path, headers, body):
    """Returns (kind, last, problems)."""
    problems = []
    kind = {"/DirectoryService.svc/ch": "directory", "/ProductService.svc/ch": "product"}.get(path)
    if kind is None:
        return None, None, ["path " + path]
    Kind, lower = kind_words(kind)
    host = scenario["host_prefix"] + lower + "." + scenario["portal_domain"]
    if headers.get("Host") != host:
        problems.append("Host %r" % headers.get("Host"))
    if headers.get("Content-Type") != CONTENT_TYPE:
        problems.append("Content-Type %r" % headers.get("Content-Type"))
    action = scenario["service_base_uri"] + "webservices/" + Kind + "Service/Get" + Kind + "DeltaUpdates"
    if headers.get("SOAPAction") != '"' + action + '"':
        problems.append("SOAPAction %r" % headers.get("SOAPAction"))
    try:
        root = ET.fromstring(body)
    except ET.ParseError as e:
        return kind, None, problems + ["body not XML: %s" % e]

    def text(path_):
        node = root.find(path_, {"s": SOAP12, "a": WSA, "o": WSSE, "u": WSU,
                                 "g": service_ns(scenario, kind), "b": entity_ns(scenario, kind)})
        return None if node is None else (node.text or "")

    expect = {
        "s:Header/a:Action": scenario["service_base_uri"] + "webservices/" + Kind
        + "Service/IDelta/Get" + Kind + "DeltaUpdates",
        "s:Header/a:ReplyTo/a:Address": WSA + "/anonymous",
        "s:Header/a:To": "https://" + host + "/" + Kind + "Service.svc/ch",
        "s:Header/o:Security/o:UsernameToken/o:Username": scenario["username"],
        "s:Header/o:Security/o:UsernameToken/o:Password": scenario["password"],
        "s:Body/g:Get%sDeltaUpdates/g:deltaSearch/b:Book" % Kind: scenario["book"],
        "s:Body/g:Get%sDeltaUpdates/g:deltaSearch/b:Year" % Kind: str(scenario["year"]),
        "s:Body/g:Get%sDeltaUpdates/g:deltaSearch/b:ResultCount" % Kind: "200",
    }
    if root.tag != "{%s}Envelope" % SOAP12:
        problems.append("root " + root.tag)
    for p, want in expect.items():
        got = text(p)
        if got != want:
            problems.append("%s=%r" % (p.rsplit("/", 1)[-1], got))
    token = root.find("s:Header/o:Security/o:UsernameToken", {"s": SOAP12, "o": WSSE})
    if token is None or not UUID_RE.match(token.get("{%s}Id" % WSU, "")):
        problems.append("wsu:Id")
    last = text("s:Body/g:Get%sDeltaUpdates/g:deltaSearch/b:LastSequenceReceived" % Kind)
    try:
        last = int(last)
    except (TypeError, ValueError):
        problems.append("LastSequenceReceived %r" % last)
        last = None
    return kind, last, problems


def response_document(scenario, kind, reply):
    Kind, _ = kind_words(kind)
    element = "b:Delta" if kind == "directory" else "b:ProductDelta"
    lines = [
        '<s:Envelope xmlns:s="%s" xmlns:a="%s">' % (SOAP12, WSA),
        "<s:Header><a:Action>%sIDelta/Get%sDeltaUpdatesResponse</a:Action></s:Header>"
        % (service_ns(scenario, kind), Kind),
        "<s:Body>",
        '<Get%sDeltaUpdatesResponse xmlns="%s">' % (Kind, service_ns(scenario, kind)),
        '<Get%sDeltaUpdatesResult xmlns:b="%s" xmlns:i="%s">' % (Kind, entity_ns(scenario, kind), XSI),
        "<b:Deltas>",
    ]
    for d in reply.get("deltas", []):
        lines.append("<%s>" % element)
        if "action" in d:
            lines.append("<b:Action>%s</b:Action>" % escape(d["action"]))
        lines.append("<b:Book>%s</b:Book>" % escape(scenario["book"]))
        lines.append("<b:Date>%s</b:Date>" % escape(d.get("date", "3/15/2013 10:22:01 AM")))
        lines.append("<b:DeltaType>%s</b:DeltaType>" % escape(d["type"]))
        lines.append("<b:DeltaXml>%s</b:DeltaXml>" % escape(d["xml"]))
        lines.append("<b:SequenceID>%d</b:SequenceID>" % d["seq"])
        lines.append("<b:Year>%s</b:Year>" % scenario["year"])
        lines.append("</%s>" % element)
    lines += [
        "</b:Deltas>",
        "<b:Status>%d</b:Status>" % reply.get("status", 1),
        "</Get%sDeltaUpdatesResult>" % Kind,
        "</Get%sDeltaUpdatesResponse>" % Kind,
        "</s:Body>",
        "</s:Envelope>",
    ]
    return ("\r\n".join(lines) + "\r\n").encode("utf-8")


def fault_document(reason):
    return (
        '<s:Envelope xmlns:s="%s"><s:Body><s:Fault>'
        "<s:Code><s:Value>s:Sender</s:Value></s:Code>"
        '<s:Reason><s:Text xml:lang="en-US">%s</s:Text></s:Reason>'
        "</s:Fault></s:Body></s:Envelope>" % (SOAP12, escape(reason))
    ).encode("utf-8")


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "standin"

    def log_message(self, *args):  # the request log is ours
        pass

    def send_body(self, code, body, length=None):
        self.send_response(code)
        self.send_header("Content-Type", CONTENT_TYPE)
        self.send_header("Content-Length", str(len(body) if length is None else length))
        self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)
        self.wfile.flush()

    def do_POST(self):
        srv = self.server
        srv.count += 1
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        kind, last, problems = check_request(srv.scenario, self.path, self.headers, body)
        line = "%d %s last=%s host=%s " % (srv.count, kind, last, self.headers.get("Host"))
        reply = None
        if not problems:
            reply = next((r for r in srv.scenario["replies"]
                          if r["kind"] == kind and r["last"] == last), None)
        if problems:
            outcome = "REJECTED " + "; ".join(problems)
            self.send_body(400, fault_document("request rejected"))
        elif reply is None:
            outcome = "unexpected"
            self.send_body(500, fault_document("no scenario entry"))
        elif reply.get("fault") == "soap":
            outcome = "fault"
            self.send_body(500, fault_document("The security token could not be authenticated"))
        elif reply.get("fault") == "close":
            outcome = "closed"
            self.close_connection = True
        elif reply.get("fault") == "truncate":
            outcome = "truncated"
            whole = response_document(srv.scenario, kind, reply)
            self.send_body(200, whole[: len(whole) // 2])
        else:
            body = response_document(srv.scenario, kind, reply)
            seqs = [d["seq"] for d in reply.get("deltas", [])]
            if seqs:
                outcome = "deltas %d-%d" % (min(seqs), max(seqs))
                with open(os.path.join(srv.served_dir, "%s-%d.xml" % (kind, last)), "wb") as f:
                    f.write(body)
            else:
                outcome = "status %d" % reply.get("status", 1)
            self.send_body(200, body)
        with open(srv.log_path, "a") as log:
            log.write(line + outcome + "\n")


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--cert", required=True)
    ap.add_argument("--key", required=True)
    ap.add_argument("--scenario", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--served-dir", required=True)
    ap.add_argument("--ready", help="file created once the server listens")
    ap.add_argument("--max-requests", type=int, default=10)
    ap.add_argument("--time-limit", type=float, default=60.0)
    args = ap.parse_args()

    with open(args.scenario) as f:
        scenario = json.load(f)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)

    http.server.HTTPServer.allow_reuse_address = True
    server = http.server.HTTPServer(("127.0.0.1", args.port), Handler)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.timeout = 0.2
    server.scenario = scenario
    server.count = 0
    server.log_path = args.log
    server.served_dir = args.served_dir
    os.makedirs(args.served_dir, exist_ok=True)
    open(args.log, "a").close()
    if args.ready:
        with open(args.ready, "w") as f:
            f.write(str(os.getpid()))
    deadline = time.monotonic() + args.time_limit
    try:
        while server.count < args.max_requests and time.monotonic() < deadline:
            server.handle_request()  # a failed TLS handshake is dropped here
    finally:
        server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())

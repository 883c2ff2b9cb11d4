"""DNS server role: UDP port 53 on each public resolver address of deploy/local.json.

Answers the installer's own DNS query. Scenario key "dns" (all optional):
  "addresses": list of loopback addresses to serve (default: the six public resolvers)
  "answers":   {name: [answer, ...]}; an answer is a dotted 127.x address (an address record) or
               {"cname": "target"} (a CNAME record)
  "faults":    {name: kind}; kind is one of
               "silent"       no reply at all
               "nxdomain"     name error, no answers
               "many"         25 address records 127.30.0.0 to 127.30.0.24
               "truncate"     two address records, the datagram cut inside the second
               "pointer_loop" one address record, then a record whose owner points at itself
               "compressed"   a CNAME whose data is a pointer to the question, then the address
               replies that do not answer the query (each carries the address 127.30.9.9):
               "other_address" sent from 127.20.0.59 port 53 instead of the address asked
               "other_port"    sent from the address asked, but from port 5353
               "wrong_id"      another identifier
               "not_a_reply"   the reply flag cleared
               "other_question" the question of the name "evil.tavrin.test"
               "forged_first"  first each of the forgeries above, then (50 ms later) the real
                               answer, the address 127.30.4.1
A name without an entry that is itself a dotted 127.x address is answered with that address;
any other name gets a name error. Every query is appended to <state>/dns.jsonl as
{"server", "name", "type", "id"}. Answers never name an address outside 127.0.0.0/8.
"""
import socket
import struct
import time

from roles.loopback import RecordingServer, is_loopback as _loopback


FORGERIES = {"other_address", "other_port", "wrong_id", "not_a_reply", "other_question"}


def _encode_name(name):
    out = b""
    for label in name.split("."):
        if label:
            out += bytes([len(label)]) + label.encode("ascii", "replace")
    return out + b"\0"


def _parse_question(packet):
    """Returns (identifier, name, type, offset after the question) or None."""
    if len(packet) < 12:
        return None
    ident = struct.unpack(">H", packet[0:2])[0]
    labels, at = [], 12
    while at < len(packet) and packet[at] != 0:
        length = packet[at]
        labels.append(packet[at + 1:at + 1 + length].decode("ascii", "replace"))
        at += 1 + length
    at += 1
    if at + 4 > len(packet):
        return None
    qtype = struct.unpack(">H", packet[at:at + 2])[0]
    return ident, ".".join(labels), qtype, at + 4


def _record(owner, rtype, data):
    return owner + struct.pack(">HHIH", rtype, 1, 3600, len(data)) + data


def _a(owner, address):
    return _record(owner, 1, socket.inet_aton(address))


class DnsServer(RecordingServer):
    def __init__(self, address, settings, state_dir):
        super().__init__(state_dir, "dns.jsonl")
        self.address = address
        self.answers = settings.get("answers", {})
        self.faults = settings.get("faults", {})
        for name, answers in self.answers.items():
            for answer in answers:
                if isinstance(answer, str) and not _loopback(answer):
                    raise ValueError(f"dns answer {answer} for {name} is outside 127.0.0.0/8")
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.sock.bind((address, 53))
        self.sock.settimeout(0.2)
        self.start_thread()

    def serve_once(self):
        try:
            packet, peer = self.sock.recvfrom(65536)
        except socket.timeout:
            return True
        except OSError:
            return False
        question = _parse_question(packet)
        fault = self.faults.get(question[1]) if question else None
        if fault in FORGERIES or fault == "forged_first":
            self._forge(packet, peer, [fault] if fault in FORGERIES else sorted(FORGERIES))
            if fault in FORGERIES:
                return True
            time.sleep(0.05)
        reply = self._answer(packet)
        if reply:
            self.sock.sendto(reply, peer)
        return True

    def _forge(self, packet, peer, kinds):
        """Sends replies that carry 127.30.9.9 but do not answer the query."""
        ident, name, _, end = _parse_question(packet)
        self.record({"server": self.address, "name": name, "type": 1, "id": ident,
                     "forged": kinds})
        for kind in kinds:
            reply_id = ident ^ 0x0101 if kind == "wrong_id" else ident
            flags = 0x0100 if kind == "not_a_reply" else 0x8180
            question = packet[12:end]
            if kind == "other_question":
                question = _encode_name("evil.tavrin.test") + struct.pack(">HH", 1, 1)
            reply = struct.pack(">HHHHHH", reply_id, flags, 1, 1, 0, 0) + question
            reply += _a(b"\xc0\x0c", "127.30.9.9")
            if kind in ("other_address", "other_port"):
                source = ("127.20.0.59", 53) if kind == "other_address" else (self.address, 5353)
                with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
                    other.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
                    other.bind(source)
                    other.sendto(reply, peer)
            else:
                self.sock.sendto(reply, peer)

    def _answer(self, packet):
        question = _parse_question(packet)
        if question is None:
            return b""
        ident, name, qtype, end = question
        self.record({"server": self.address, "name": name, "type": qtype, "id": ident})
        header_flags = 0x8180
        records = []
        owner = b"\xc0\x0c"
        fault = self.faults.get(name)
        cut = 0
        if fault == "silent":
            return b""
        if fault == "nxdomain":
            header_flags = 0x8183
        elif fault == "forged_first":
            records = [_a(owner, "127.30.4.1")]
        elif fault == "many":
            records = [_a(owner, f"127.30.0.{i}") for i in range(25)]
        elif fault == "truncate":
            records = [_a(owner, "127.30.1.1"), _a(owner, "127.30.1.2")]
            cut = 3
        elif fault == "pointer_loop":
            first = _a(owner, "127.30.2.1")
            at = end + len(first)
            records = [first, _record(struct.pack(">H", 0xC000 | at), 1, socket.inet_aton("127.30.2.2"))]
        elif fault == "compressed":
            records = [_record(owner, 5, b"\xc0\x0c"), _a(owner, "127.30.3.1")]
        elif name in self.answers:
            for answer in self.answers[name]:
                if isinstance(answer, dict) and "cname" in answer:
                    records.append(_record(owner, 5, _encode_name(answer["cname"])))
                else:
                    records.append(_a(owner, answer))
        elif _loopback(name):
            records = [_a(owner, name)]
        else:
            header_flags = 0x8183
        reply = struct.pack(">HHHHHH", ident, header_flags, 1, len(records), 0, 0)
        reply += packet[12:end] + b"".join(records)
        return reply[:len(reply) - cut] if cut else reply


def start(config, state_dir):
    settings = config.get("scenario", {}).get("dns", {})
    addresses = settings.get("addresses", config["deployment"]["public_resolvers"])
    for address in addresses:
        if not _loopback(address):
            raise ValueError(f"dns address {address} is outside 127.0.0.0/8")
    return [DnsServer(address, settings, state_dir) for address in addresses]

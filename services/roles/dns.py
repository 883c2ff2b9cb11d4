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
A name without an entry that is itself a dotted 127.x address is answered with that address;
any other name gets a name error. Every query is appended to <state>/dns.jsonl as
{"server", "name", "type", "id"}. Answers never name an address outside 127.0.0.0/8.
"""
import socket
import struct

from roles.loopback import RecordingServer, is_loopback as _loopback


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
        reply = self._answer(packet)
        if reply:
            self.sock.sendto(reply, peer)
        return True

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

"""Standard MIDI Files for the end-to-end scripts: format 0, one track, 480 ticks per quarter
(960 ticks a second at the default 120 bpm)."""
import struct


def _number(v):
    out = [v & 0x7F]
    v >>= 7
    while v:
        out.insert(0, (v & 0x7F) | 0x80)
        v >>= 7
    return bytes(out)


def write(path, events):
    """events: (absolute tick, message bytes) in time order; the end of track follows the last."""
    body, now = b"", 0
    for tick, message in events:
        body += _number(tick - now) + message
        now = tick
    body += b"\x00\xff\x2f\x00"
    with open(path, "wb") as f:
        f.write(b"MThd" + struct.pack(">IHHH", 6, 0, 1, 480) + b"MTrk" + struct.pack(">I", len(body)) + body)


def note(path, key, ticks, channel=0, velocity=100, release=0):
    """One note from tick 0 to `ticks`."""
    write(path, [(0, bytes([0x90 | channel, key, velocity])), (ticks, bytes([0x80 | channel, key, release]))])

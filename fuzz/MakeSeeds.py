#!/usr/bin/env python3
"""Writes the seed inputs under fuzz/seeds. Each seed is a small, sound use of its target, laid out as the
target's FuzzedDataProvider takes it apart: bytes from the front, numbers and choices from the back."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))


class Input:
    def __init__(self):
        self.front = bytearray()
        self.back = []  # In the order of the draws; the provider reads them from the end.

    def number(self, value, low, high):
        """A ConsumeIntegralInRange(low, high) that yields value."""
        span, offset, chunk = high - low, 0, []
        while offset < 64 and span >> offset > 0:
            chunk.append(0)
            offset += 8
        v = value - low
        for i in range(len(chunk)):
            chunk[len(chunk) - 1 - i] = (v >> (8 * i)) & 0xFF
        self.back.extend(chunk)

    def flag(self, value):
        self.back.append(1 if value else 0)

    def bytes(self, data, length_low=None, length_high=None):
        if length_high is not None:
            self.number(len(data), length_low, length_high)
        self.front.extend(data)

    def build(self):
        return bytes(self.front) + bytes(reversed(self.back))


def word(value):
    return struct.pack('<Q', value & 0xFFFFFFFFFFFFFFFF)


def pad(data):
    return data + bytes((0x0D, 0xF0, 0xAD, 0x0B, 0x0D, 0xF0, 0xAD, 0x0B)[: (-len(data)) % 8])


def null():
    return word(0) + word(0)


def boolean(value):
    return word(1) + word(1 if value else 0)


def integer(value):
    return word(2) + word(value)


def uinteger(value):
    return word(3) + word(value)


def number(value):
    return word(4) + struct.pack('<d', value)


def string(text):
    data = text.encode() if isinstance(text, str) else text
    return word(5) + word(len(data)) + pad(data)


def wide(text):
    data = text.encode('utf-16-le')
    return word(9) + word(len(text)) + pad(data)


def byte(value, tag=10):
    return word(tag) + word(value)


def sequence(tag, values, count=None):
    body = b''.join(values)
    return word(tag) + word(16 + len(body)) + word(len(values) if count is None else count) + body


def array(*values):
    return sequence(6, values)


def obj(*pairs):
    return sequence(7, [string(k) + v for k, v in pairs], len(pairs))


def write(target, name, data):
    folder = os.path.join(HERE, 'seeds', target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as out:
        out.write(data)


EVERY_KIND = [null(), boolean(True), integer(-5), uinteger(0xFFFFFFFF), number(-3.9), string('abc'), wide('hé'),
              byte(-1 & 0xFF), byte(200, 11), array(integer(1), string('x')),
              obj(('__Type', string('Point')), ('x', number(1.5)), ('y', array(boolean(False))))]


def sound_queue():
    # A tail written segment first and polled half-written, polled again once whole, and then a segment reused:
    # the traffic that a host may send when it copies its descriptor field by field.
    seed = Input()
    seed.flag(True)
    big = lambda: (seed.number(1, 0, 7), seed.number(0x20000, 0x1000, 0x24000))
    seed.number(0, 0, 5), big(), seed.number(3, 0, 5), seed.flag(False), seed.number(5, 0, 5)
    seed.number(0, 0, 5), big(), seed.number(3, 0, 5), seed.flag(True)
    for i, j in ((4, 4), (3, 3), (2, 2), (1, 0)):
        seed.number(j, 0, i)
    seed.flag(True), seed.number(1, 1, 3)
    for last in (False, False, False, True):
        seed.flag(last)
    seed.number(1, 1, 3)
    seed.number(0, 0, 5), big(), seed.number(3, 0, 5), seed.flag(False), seed.number(5, 0, 5)
    write('sound_queue', 'torn-tail-polled-then-reuse', seed.build())

    # Small and grown messages, some abandoned, the consumer now behind and now level.
    seed = Input()
    seed.flag(True)
    for size, grow, commit in ((10, 0, True), (300, 40, True), (0, 0, False), (5, 0x23000, True), (64, 0, True)):
        seed.number(0, 0, 5), seed.number(3, 0, 7), seed.number(size, 0, 600)
        if grow:
            seed.number(2, 0, 5), seed.number(1, 0, 7), seed.number(grow, 0x1000, 0x24000)
        if commit:
            seed.number(3, 0, 5), seed.flag(False), seed.number(4, 0, 5), seed.number(1, 1, 4)
    write('sound_queue', 'grown-and-abandoned', seed.build())


if __name__ == '__main__':
    sound_queue()

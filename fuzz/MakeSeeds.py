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


def blob_reader():
    stream = [boolean(True), integer(-5), uinteger(7), byte(200, 11), string('abc'), wide('hé'),
              array(integer(1), string('x')), integer(2), string('y')]
    program = bytes([0, 1, 2, 3, 4, 5, 6, 1, 4, 7])
    seed = Input()
    seed.bytes(program, 0, 32)
    seed.bytes(b''.join(stream))
    write('blob_reader', 'every-kind', seed.build())
    seed = Input()
    seed.bytes(bytes([7]), 0, 32)
    seed.bytes(b''.join(EVERY_KIND))
    write('blob_reader', 'walk', seed.build())


def script_values():
    for name, budget in (('every-kind-nested', None), ('little-memory', 3)):
        seed = Input()
        if budget is None:
            seed.number(1, 0, 3)
        else:
            seed.number(0, 0, 3), seed.number(budget, 0, 16)
        seed.flag(True), seed.number(len(EVERY_KIND), 0, 12), seed.bytes(b''.join(EVERY_KIND), 0, 512)
        seed.flag(True)
        seed.flag(True), seed.number(2, 0, 12), seed.bytes(obj(('a', null())) + array(), 0, 512)
        write('script_values', name, seed.build())


def add_handler(seed, is_call, name, target, program, longest):
    seed.flag(is_call), seed.number(name, 0, 255), seed.number(target, 0, 255), seed.bytes(bytes(program), 0, longest)


def script_message(seed, is_call, name, call_id, values, count):
    seed.flag(is_call), seed.number(1, 0, 3), seed.number(name, 0, 3)
    if is_call:
        seed.flag(True), seed.number(call_id, 0, 3)
    seed.bytes(b''.join(values), 0, 400), seed.number(count, 0, 10), seed.number(1, 0, 15)


CALL_PROGRAM = [0, 8, 1, 1, 8, 1, 2, 0, 11, 8, 0, 5 * 8 + 2]
EVENT_PROGRAM = [1, 0, 11, 8, 3, 0, 7, 5, 9, 3]
POINT = obj(('__Type', string('Point')), ('x', number(1.5)), ('y', array(boolean(False), byte(3))))


def script_dispatch():
    seed = Input()
    seed.number(3, 0, 6)
    add_handler(seed, True, 0, 0, CALL_PROGRAM, 32)
    add_handler(seed, False, 2, 1, EVENT_PROGRAM, 32)
    add_handler(seed, False, 2, 2, [0, 7 * 8, 4, 0, 10, 0, 12, 200], 32)
    script_message(seed, True, 0, 1, EVERY_KIND, len(EVERY_KIND))
    script_message(seed, False, 2, 0, [POINT, string('tick')], 2)
    script_message(seed, False, 2, 0, [integer(4)], 1)
    script_message(seed, True, 1, 2, [], 0)
    write('script_dispatch', 'calls-and-events', seed.build())


IDS = [1, 2, 3, 4, 5, 6, 34, 35, 17, -1]


def frame(seed, message_id, values, count):
    seed.number(1, 0, 3), seed.bytes(b''.join(values), 0, 600)
    seed.number(IDS.index(message_id), 0, len(IDS) - 1), seed.number(count, 0, 8), seed.number(1, 0, 7)
    seed.number(16, 0, 300), seed.flag(True), seed.flag(True)


def message_frames():
    seed = Input()
    seed.number(2, 0, 4)
    add_handler(seed, True, 0, 0, CALL_PROGRAM[:16], 16)
    add_handler(seed, False, 2, 1, EVENT_PROGRAM, 16)
    frame(seed, 1, [uinteger(1), boolean(True), integer(-2), byte(9, 11), string('text'), string('more')], 6)
    frame(seed, 2, [array(string('a'), string('b')), array(uinteger(1), uinteger(2))], 2)
    frame(seed, 3, [sequence(6, [string('k'), string('v')], 1), array(*[uinteger(i) for i in range(5)])], 2)
    frame(seed, 4, [array(array(integer(1), integer(2)), array())], 1)
    frame(seed, 5, EVERY_KIND, len(EVERY_KIND))
    frame(seed, 6, [wide('wide'), wide('')], 2)
    call = string('f') + uinteger(5) + array(integer(3), POINT, string('s'))
    frame(seed, 34, [uinteger(1), string(call)], 2)
    frame(seed, 35, [uinteger(1), string(string('onTick') + array(POINT))], 2)
    write('message_frames', 'every-handler', seed.build())


def damaged_queue():
    seed = Input()
    seed.flag(False)
    send = lambda size: (seed.number(0, 0, 6), seed.flag(True), seed.number(size, 0, 300), seed.flag(True))
    send(40), send(0), seed.number(1, 0, 6), seed.number(1, 1, 8)
    seed.number(2, 0, 6), seed.flag(True), seed.number(20, 0, 72), seed.number(2, 0, 5)
    for value in (0x10, 0x00, 0x00, 0x00):
        seed.number(value, 0, 255)
    send(100), seed.number(6, 0, 6)
    seed.number(4, 0, 6), seed.number(1, 0, 2), seed.number(3, 0, 4), seed.number(4, 0, 5)
    for value in (0x00, 0x00, 0x04, 0x00):
        seed.number(value, 0, 255)
    send(8), seed.number(6, 0, 6)
    write('damaged_queue', 'traffic-and-damage', seed.build())


if __name__ == '__main__':
    blob_reader()
    script_values()
    script_dispatch()
    message_frames()
    damaged_queue()
    sound_queue()

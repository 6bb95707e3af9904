"""Damage done to one old data file, drawn from a seeded random source so
that the same seed always gives the same bytes.

Each kind of old file has the places where damage matters most: a table its
header (record count, header length, record length, the field descriptors),
the index its header (first and last record, key length, record count) and
the links of its nodes, a memo file its next-free-block number. Beside those,
every file gets the blind kinds of damage an old disk gives: bytes changed
anywhere, the file cut short, garbage after its end, a block of zeros.
"""

import struct

from formats import HEADER, NODE

KINDS = ('table', 'memo', 'steward', 'index')


def kind_of(name):
    """The kind of an old data file by its name, None for files no run reads."""
    ext = name.rsplit('.', 1)[-1].upper() if '.' in name else ''
    return {'DBF': 'table', 'DBT': 'memo', 'DBG': 'steward', 'IND': 'index'}.get(ext)


def _u32_extremes(rnd, now, near):
    return rnd.choice([0, 1, 2, near - 1, near + 1, near * 2 + 7, 0x7FFFFFFF, 0x80000000,
                       0xFFFFFFFF, 0xFFFFFFFE, now ^ (1 << rnd.randrange(32)),
                       rnd.randrange(1 << 32)]) & 0xFFFFFFFF


def _i32_extremes(rnd, now, near):
    v = _u32_extremes(rnd, now, near)
    return v - (1 << 32) if v >= 1 << 31 else v


def _u16_extremes(rnd, now):
    return rnd.choice([0, 1, 31, 32, 33, 65, now - 32, now - 1, now + 1, now + 32, 0x7FFF, 0x8000,
                       0xFFFF, rnd.randrange(1 << 16)]) & 0xFFFF


def _u8_extremes(rnd, now):
    return rnd.choice([0, 1, now - 1, now + 1, 99, 100, 101, 127, 128, 254, 255,
                       rnd.randrange(256)]) & 0xFF


def _table_field(data, rnd):
    """A header field of a table set to an extreme value."""
    if len(data) < 32:
        return _cut(data, rnd)
    count, hlen, rlen = struct.unpack_from('<IHH', data, 4)
    fields = max(0, (min(hlen, len(data)) - 33) // 32)
    which = rnd.choice(['record count'] * 3 + ['header length'] * 2 + ['record length'] * 2 +
                       ['field width', 'field type', 'field decimals', 'terminator'])
    out = bytearray(data)
    if which == 'record count':
        v = _u32_extremes(rnd, count, count)
        struct.pack_into('<I', out, 4, v)
        return bytes(out), 'record count %d set to %d' % (count, v)
    if which == 'header length':
        v = _u16_extremes(rnd, hlen)
        struct.pack_into('<H', out, 8, v)
        return bytes(out), 'header length %d set to %d' % (hlen, v)
    if which == 'record length':
        v = _u16_extremes(rnd, rlen)
        struct.pack_into('<H', out, 10, v)
        return bytes(out), 'record length %d set to %d' % (rlen, v)
    if fields == 0:
        return _cut(data, rnd)
    f = rnd.randrange(fields)
    at = 32 + 32 * f
    if which == 'field width':
        v = _u8_extremes(rnd, data[at + 16])
        out[at + 16] = v
        return bytes(out), 'field %d width %d set to %d' % (f + 1, data[at + 16], v)
    if which == 'field decimals':
        v = _u8_extremes(rnd, data[at + 17])
        out[at + 17] = v
        return bytes(out), 'field %d decimals %d set to %d' % (f + 1, data[at + 17], v)
    if which == 'field type':
        v = ord(rnd.choice('CNDLMFX\0 ?'))
        out[at + 11] = v
        return bytes(out), 'field %d type %r set to %r' % (f + 1, chr(data[at + 11]), chr(v))
    # The terminator byte moved into, or taken out of, the descriptors.
    end = 32 + 32 * fields
    if end < len(out) and rnd.random() < 0.5:
        out[end] = rnd.choice([0x00, 0x20, 0xFF])
        return bytes(out), 'header terminator at %d overwritten' % end
    pos = 32 + 32 * rnd.randrange(fields)
    out[pos] = 0x0D
    return bytes(out), 'header terminator written at %d' % pos


def _index_nodes(data):
    if len(data) < HEADER.size:
        return 0, 0
    L = data[10]
    if L == 0:
        return 0, 0
    S = L + 21
    return S, len(data) // S - 1


def _index_field(data, rnd):
    """A header field or a node link of the index set to an extreme value."""
    S, nodes = _index_nodes(data)
    if S == 0 or nodes < 1:
        return _cut(data, rnd)
    out = bytearray(data)
    if rnd.random() < 0.4:
        _, first, last, L, count = HEADER.unpack_from(data, 0)
        which = rnd.choice(['first record', 'last record', 'key length', 'record count',
                            'version mark'])
        if which == 'key length':
            v = _u8_extremes(rnd, L)
            out[10] = v
            return bytes(out), 'key length %d set to %d' % (L, v)
        if which == 'version mark':
            v = rnd.randrange(1 << 16)
            struct.pack_into('<H', out, 0, v)
            return bytes(out), 'version mark set to %04Xh' % v
        at, now = {'first record': (2, first), 'last record': (6, last),
                   'record count': (13, count)}[which]
        v = _i32_extremes(rnd, now, count)
        struct.pack_into('<i', out, at, v)
        return bytes(out), '%s %d set to %d' % (which, now, v)
    # A node's field: which node, and which of its numbers.
    n = rnd.randrange(1, nodes + 1)
    names = ['record number', 'own number', 'right link', 'left link', 'parent link',
             'key length byte']
    f = rnd.choice([0, 1, 2, 2, 3, 3, 4, 4, 5])
    at = n * S + [0, 4, 8, 12, 16, 20][f]
    values = NODE.unpack_from(data, n * S)
    if f == 5:
        v = _u8_extremes(rnd, values[5])
        out[at] = v
    else:
        v = rnd.choice([0, -1, 1, n, nodes, nodes + 1, rnd.randrange(1, nodes + 1),
                        rnd.randrange(1, nodes + 1), 0x7FFFFFFF, -0x80000000])
        struct.pack_into('<i', out, at, v)
    return bytes(out), 'node %d %s %d set to %d' % (n, names[f], values[f], v)


def _memo_field(data, rnd):
    if len(data) < 4:
        return _cut(data, rnd)
    now = struct.unpack_from('<I', data, 0)[0]
    v = _u32_extremes(rnd, now, len(data) // 512)
    out = bytearray(data)
    struct.pack_into('<I', out, 0, v)
    return bytes(out), 'next free block %d set to %d' % (now, v)


def _structure_end(data, kind):
    """Where the bytes that steer a reader end: the header of a table or memo,
    the nodes' number fields of an index are chosen by _bytes directly."""
    if kind in ('table', 'steward') and len(data) >= 12:
        return max(32, min(len(data), struct.unpack_from('<H', data, 8)[0]))
    if kind == 'memo':
        return min(len(data), 512)
    return len(data)


def _bytes(data, rnd, kind):
    """A few bytes changed, half of the time where they steer the reader."""
    if not data:
        return _append(data, rnd)
    out = bytearray(data)
    k = rnd.choice([1, 1, 1, 2, 3, 4, 8, 16])
    at = []
    S, nodes = _index_nodes(data) if kind == 'index' else (0, 0)
    for _ in range(k):
        if rnd.random() < 0.5:
            if kind == 'index' and S and nodes:
                p = rnd.randrange(nodes + 1) * S + rnd.randrange(21)
            else:
                p = rnd.randrange(_structure_end(data, kind))
        else:
            p = rnd.randrange(len(data))
        p = min(p, len(data) - 1)
        out[p] = rnd.randrange(256)
        at.append(p)
    return bytes(out), '%d byte(s) changed at %s' % (k, ','.join(map(str, sorted(at))))


def _cut(data, rnd):
    n = rnd.randrange(len(data)) if data else 0
    if data and rnd.random() < 0.3:
        n = max(0, len(data) - rnd.randrange(1, 40))  # only the end lost
    return data[:n], 'cut to %d of %d bytes' % (n, len(data))


def _append(data, rnd):
    n = rnd.choice([1, 2, 7, 33, 512, rnd.randrange(1, 5000)])
    fill = rnd.choice(['random', 'zeros', 'copy'])
    if fill == 'zeros':
        extra = bytes(n)
    elif fill == 'copy' and data:
        start = rnd.randrange(len(data))
        extra = (data[start:] * (n // max(1, len(data) - start) + 1))[:n]
    else:
        extra = bytes(rnd.randrange(256) for _ in range(n))
    return data + extra, '%d %s byte(s) appended' % (n, fill)


def _zero(data, rnd):
    if not data:
        return _append(data, rnd)
    n = rnd.choice([1, 4, 16, 32, 100, 512, 4096])
    at = 0 if rnd.random() < 0.15 else rnd.randrange(len(data))
    n = min(n, len(data) - at)
    return data[:at] + bytes(n) + data[at + n:], '%d byte(s) zeroed at %d' % (n, at)


def _field(data, rnd, kind):
    if kind == 'index':
        return _index_field(data, rnd)
    if kind == 'memo':
        return _memo_field(data, rnd)
    return _table_field(data, rnd)


def damage(data, kind, rnd):
    """One to three damages of the file's bytes; returns (bytes, description,
    the names of the kinds of damage done)."""
    steps = 1 if rnd.random() < 0.85 else rnd.choice([2, 3])
    what = []
    ops = []
    for _ in range(steps):
        op = rnd.choice(['bytes', 'bytes', 'cut', 'append', 'zero', 'field', 'field', 'field'])
        if op == 'bytes':
            data, w = _bytes(data, rnd, kind)
        elif op == 'cut':
            data, w = _cut(data, rnd)
        elif op == 'append':
            data, w = _append(data, rnd)
        elif op == 'zero':
            data, w = _zero(data, rnd)
        else:
            data, w = _field(data, rnd, kind)
        what.append(w)
        ops.append(op)
    return data, '; '.join(what), ops

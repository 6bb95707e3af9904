"""Readers of the old and new data files, written apart from the programs'
own engine so that they judge its output and are not fooled by its faults.

dBASE III table (.DBF, .DBG, .DBN):

    0   1  version byte (03h, or 83h with a memo file)
    1   3  date of the last update, YY MM DD
    4   4  record count                       (unsigned, little-endian)
    8   2  header length: 32 + 32 per field + 1 terminator (0Dh)
   10   2  record length: 1 deletion byte + the field widths
   12  20  not used
   32  32  one descriptor per field: name (11, NUL padded), type (1),
           4 bytes not used, width (1), decimals (1), 14 bytes not used
    .   1  0Dh, then the records from the header length on, each a
           deletion byte ('*' deleted, anything else live) and the fields;
           an end-of-file byte 1Ah may follow the last record.

IND index: records of S = L + 21 bytes, record 0 the header, records 1 and
up the nodes of an unbalanced search tree whose root is node 1:

    header   0  2  version mark 31h 54h          node  0  4  table record number
             2  4  first record (in key order)         4  4  own node number
             6  4  last record                          8  4  right link (keys >=)
            10  1  key length L (1..100)              12  4  left link (keys <)
            13  4  the table's record count           16  4  parent link (0 at the root)
                                                      20  1  key length byte (= L)
                                                      21  L  the key

All 32-bit fields are signed little-endian; a link is present when > 0.
Over an empty table the index holds the header and a placeholder root of
record number 0 with zero links and an all-zero key.
"""

import struct

# --- tables -----------------------------------------------------------------


class TableError(Exception):
    """The file cannot be read as a table; the text says why."""


class Field:
    def __init__(self, name, type_, width, decimals, offset):
        self.name, self.type, self.width, self.decimals, self.offset = (
            name, type_, width, decimals, offset)


class Table:
    """One table read whole: fields, and the stored rows as bytes.

    `count` is the number of rows a reader can take: the header's record
    count, or fewer when the file holds fewer whole rows."""

    def __init__(self, path):
        with open(path, 'rb') as f:
            data = f.read()
        self.path = path
        self.size = len(data)
        if len(data) < 32:
            raise TableError('header shorter than 32 bytes')
        self.version = data[0]
        self.header_count, self.header_length, self.row_length = struct.unpack_from(
            '<IHH', data, 4)
        if self.header_length < 32 + 32 + 1 or self.header_length > len(data):
            raise TableError('header length %d out of range' % self.header_length)
        self.fields = []
        offset = 1
        at = 32
        while at < self.header_length and data[at] != 0x0D:
            if at + 32 > self.header_length:
                raise TableError('field descriptor cut by the header length')
            d = data[at:at + 32]
            name = d[:11].split(b'\0', 1)[0].decode('latin-1')
            self.fields.append(Field(name, chr(d[11]), d[16], d[17], offset))
            offset += d[16]
            at += 32
        if offset != self.row_length or self.row_length == 0:
            raise TableError('record length %d does not match the fields (%d)' %
                             (self.row_length, offset))
        held = (len(data) - self.header_length) // self.row_length
        self.count = min(self.header_count, held)
        self.rows = [
            data[self.header_length + n * self.row_length:
                 self.header_length + (n + 1) * self.row_length] for n in range(self.count)
        ]
        self.tail = data[self.header_length + self.count * self.row_length:]
        self.by_name = {f.name: f for f in self.fields}

    def raw(self, row, name):
        f = self.by_name[name]
        return row[f.offset:f.offset + f.width]

    def raw_at(self, row, number):
        """Field `number` (from 1) by position, as the conversion reads old
        tables: their field names play no part."""
        f = self.fields[number - 1]
        return row[f.offset:f.offset + f.width]

    @staticmethod
    def live(row):
        return row[:1] != b'*'

    def live_rows(self):
        return [r for r in self.rows if self.live(r)]


# --- the keys of the new database's indexes ----------------------------------

# Upper case of the system: a-z, and eight code page 437 letters.
_UPPER = bytes(range(256)).translate(
    bytes.maketrans(b'abcdefghijklmnopqrstuvwxyz' + bytes([129, 130, 132, 134, 135, 145, 148, 164]),
                    b'ABCDEFGHIJKLMNOPQRSTUVWXYZ' + bytes([154, 144, 142, 143, 128, 146, 153, 165])))


def upper(b):
    return b.translate(_UPPER)


def number(table, row, name, width):
    """An N field's whole value, right-aligned in `width` characters."""
    text = table.raw(row, name).strip()
    try:
        value = int(float(text)) if text else 0
    except ValueError:
        return b'?' * width  # no key maker can give this: the check reports it
    return str(value).rjust(width).encode()


def sort_date(table, row, name):
    """The date sort key YY.MM.DD of a D field, from its stored YYYYMMDD."""
    d = table.raw(row, name)
    return d[2:4] + b'.' + d[4:6] + b'.' + d[6:8]


def recno(n):
    return str(n).rjust(6).encode()


def _postal(t, r, n):
    goes = t.raw(r, 'MAILGOESTO')[:1]
    zipf = {b'M': 'MAIL_ZIP', b'R': 'RES_ZIP', b'A': 'ALT_ZIP'}.get(goes)
    if zipf is None:
        return b' ' * 30 + recno(n)
    return t.raw(r, zipf) + t.raw(r, 'SORTNAME') + recno(n)


# index file -> (table file, key of (table, row, record number)).
CATALOGUE = {
    'ATTEND_G.IND': ('ATTEND.DBF', lambda t, r, n: t.raw(r, 'GROUPCODE') + t.raw(r, 'SORTCODE') +
                     recno(n)),
    'ATTEND_M.IND': ('ATTEND.DBF', lambda t, r, n: number(t, r, 'MEMBERKEY', 7) +
                     t.raw(r, 'GROUPCODE')),
    'CH_STAT.IND': ('CH_STAT.DBF', lambda t, r, n: upper(t.raw(r, 'CODE'))),
    'DATE_C.IND': ('DATEDATA.DBF', lambda t, r, n: t.raw(r, 'DATECODE') + recno(n)),
    'DATE_M.IND': ('DATEDATA.DBF', lambda t, r, n: number(t, r, 'MEMBERKEY', 7) +
                   t.raw(r, 'DATECODE') + recno(n)),
    'DATES.IND': ('DATES.DBF', lambda t, r, n: t.raw(r, 'DATENAME')),
    'DATECODE.IND': ('DATES.DBF', lambda t, r, n: t.raw(r, 'DATECODE')),
    'FAMILY_S.IND': ('FAMILY.DBF', lambda t, r, n: t.raw(r, 'SHEPCODE') +
                     upper(t.raw(r, 'SORTNAME')) + recno(n)),
    'FAMILY_C.IND': ('FAMILY.DBF', lambda t, r, n: number(t, r, 'FAMILYKEY', 7)),
    'FAMILY_A.IND': ('FAMILY.DBF', lambda t, r, n: upper(t.raw(r, 'SORTNAME')) + recno(n)),
    'FAMILY_Z.IND': ('FAMILY.DBF', _postal),
    'FUNDS.IND': ('FUNDS.DBF', lambda t, r, n: t.raw(r, 'CODE')),
    'MEM_C.IND': ('MEMBERS.DBF', lambda t, r, n: number(t, r, 'MEMBERKEY', 7)),
    'MEM_F.IND': ('MEMBERS.DBF', lambda t, r, n: number(t, r, 'FAMILYKEY', 7) + recno(n)),
    'MEM_A.IND': ('MEMBERS.DBF', lambda t, r, n: upper(
        t.raw(r, 'LASTNAME') + t.raw(r, 'FIRSTNAME') + t.raw(r, 'SUBTITLE')) + recno(n)),
    'MEM_S.IND': ('MEMBERS.DBF', lambda t, r, n: t.raw(r, 'CHSTATUS') + recno(n)),
    'MEM_E.IND': ('MEMBERS.DBF', lambda t, r, n: number(t, r, 'ENVELOPE', 6) + recno(n)),
    'ORGS.IND': ('ORGS.DBF', lambda t, r, n: upper(t.raw(r, 'GROUPNAME'))),
    'PLEDGE_C.IND': ('PLEDGES.DBF', lambda t, r, n: t.raw(r, 'FUNDCODE') + recno(n)),
    'PLEDGE_M.IND': ('PLEDGES.DBF', lambda t, r, n: number(t, r, 'MEMBERKEY', 7) + recno(n)),
    'PLEDGE_D.IND': ('PLEDGES.DBF', lambda t, r, n: sort_date(t, r, 'DATEPLEDGE') + recno(n)),
    'SHEP_C.IND': ('SHEPHERD.DBF', lambda t, r, n: t.raw(r, 'SHEPCODE')),
    'SHEP_M.IND': ('SHEPHERD.DBF', lambda t, r, n: number(t, r, 'MEMBERKEY', 7)),
    'SHEP_A.IND': ('SHEPHERD.DBF', lambda t, r, n: upper(t.raw(r, 'SHEPNAME'))),
    'SIGS.IND': ('SIGS.DBF', lambda t, r, n: upper(t.raw(r, 'SIGNAME'))),
    'STW_WORK.IND': ('STW_WORK.DBF', lambda t, r, n: upper(t.raw(r, 'MEMBERNAME')) +
                     t.raw(r, 'FUNDCODE') + recno(n)),
    'STW_WRK2.IND': ('STW_WORK.DBF', lambda t, r, n: recno(n)),
    'STW_WRK3.IND': ('STW_WORK.DBF', lambda t, r, n: t.raw(r, 'FUNDCODE') + recno(n)),
    'REPORTS.IND': ('REPORTS.DWX', lambda t, r, n: upper(t.raw(r, t.fields[0].name))),
}

# The three indexes of every stewardship table stem.DBN.
STEWARD_INDEXES = {
    '.FUN': lambda t, r, n: t.raw(r, 'FUNDCODE') + number(t, r, 'MEMBERKEY', 7) + recno(n),
    '.MEM': lambda t, r, n: number(t, r, 'MEMBERKEY', 7) + t.raw(r, 'FUNDCODE') + sort_date(
        t, r, 'DATE') + recno(n),
    '.DTE': lambda t, r, n: sort_date(t, r, 'DATE') + recno(n),
}

# --- indexes ----------------------------------------------------------------

HEADER = struct.Struct('<HiiB2xi4x')  # mark, first, last, L, record count
NODE = struct.Struct('<iiiiiB')  # record, own, right, left, parent, key length
MARK = 0x5431


def check_index(path, table, key_of=None):
    """Every fault of the index file against its table, as texts ([] when
    sound): the header, the tree reached from node 1 (each node once, links
    and parents in range and consistent, left keys smaller and right keys not
    smaller), every table record in exactly one node, first and last record,
    and, given `key_of`, each stored key equal to its record's key."""
    with open(path, 'rb') as f:
        data = f.read()
    name = path.rsplit('/', 1)[-1]
    if len(data) < HEADER.size:
        return ['%s: %d bytes, shorter than a header' % (name, len(data))]
    mark, first, last, L, count = HEADER.unpack_from(data, 0)
    if mark != MARK:
        return ['%s: version mark %04Xh' % (name, mark)]
    if not 1 <= L <= 100:
        return ['%s: key length %d' % (name, L)]
    S = L + 21
    faults = []
    if len(data) % S:
        faults.append('%s: size %d is not a whole number of %d-byte nodes' % (name, len(data), S))
    nodes = len(data) // S - 1
    if nodes < 1:
        return faults + ['%s: no root node' % name]
    if count != table.header_count:
        faults.append('%s: header record count %d, the table has %d' %
                      (name, count, table.header_count))

    def node(n):
        rec, own, right, left, parent, klen = NODE.unpack_from(data, n * S)
        return rec, own, right, left, parent, klen, data[n * S + 21:n * S + S]

    if table.count == 0:
        rec, own, right, left, parent, klen, key = node(1)
        if (first, last) != (0, 0):
            faults.append('%s: empty table, first/last %d/%d' % (name, first, last))
        if (rec, own, right, left, parent) != (0, 1, 0, 0, 0) or klen != L or key.strip(b'\0'):
            faults.append('%s: empty table, root is not the placeholder' % name)
        return faults

    seen_nodes = set()
    seen_records = {}
    order = []  # record numbers in key order
    last_key = None
    # Iterative in-order walk: (node, parent, lower bound, upper bound, lower is inclusive).
    stack = []
    current = (1, 0, None, None)
    steps = 0
    while stack or current is not None:
        while current is not None:
            n, parent, low, high = current
            steps += 1
            if not 1 <= n <= nodes:
                faults.append('%s: link to node %d outside 1..%d' % (name, n, nodes))
                return faults
            if n in seen_nodes:
                faults.append('%s: node %d reached twice' % (name, n))
                return faults
            seen_nodes.add(n)
            rec, own, right, left, up, klen, key = node(n)
            if own != n:
                faults.append('%s: node %d holds own number %d' % (name, n, own))
            if up != parent:
                faults.append('%s: node %d has parent %d, reached from %d' % (name, n, up, parent))
            if klen != L:
                faults.append('%s: node %d key length byte %d' % (name, n, klen))
            if low is not None and key < low:
                faults.append('%s: node %d key below its subtree bound' % (name, n))
            if high is not None and key >= high:
                faults.append('%s: node %d key not below its left-subtree bound' % (name, n))
            if len(faults) > 20:
                return faults
            stack.append((n, rec, key, right, low, high))
            current = (left, n, low, key) if left > 0 else None
        n, rec, key, right, low, high = stack.pop()
        if last_key is not None and key < last_key:
            faults.append('%s: keys out of order at node %d' % (name, n))
        last_key = key
        order.append(rec)
        if not 1 <= rec <= table.count:
            faults.append('%s: node %d names record %d of %d' % (name, n, rec, table.count))
        elif rec in seen_records:
            faults.append('%s: record %d in nodes %d and %d' % (name, rec, seen_records[rec], n))
        else:
            seen_records[rec] = n
            if key_of is not None:
                want = key_of(table, table.rows[rec - 1], rec)
                if want != key:
                    faults.append('%s: record %d stored key %r, its key is %r' %
                                  (name, rec, key, want))
        current = (right, n, key, high) if right > 0 else None
    missing = table.count - len(seen_records)
    if missing > 0:
        lost = [r for r in range(1, table.count + 1) if r not in seen_records]
        faults.append('%s: %d record(s) in no node, first %s' % (name, missing, lost[:5]))
    if order and (first, last) != (order[0], order[-1]):
        faults.append('%s: header first/last %d/%d, the walk gives %d/%d' %
                      (name, first, last, order[0], order[-1]))
    return faults[:20]

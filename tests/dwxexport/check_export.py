"""Checks an export against the database it was made from, knowing nothing
of the exporting program: the tables are read here byte by byte, each value
is rendered by the rules the export promises, and the SQLite database (read
with sqlite3) and the CSV files (read with csv) must hold exactly those rows.

    check_export.py DATABASE_DIR SQLITE_FILE CSV_DIR

Prints one line per difference and exits 1 when there is any.
"""
import csv
import datetime
import os
import re
import sqlite3
import struct
import sys

CATALOGUE = ["ATTEND", "CH_STAT", "CONFIG", "DATEDATA", "DATES", "FAMILY", "FUNDS",
             "MEMBERS", "MEMKEYS", "ORGS", "PLEDGES", "SHEPHERD", "SIGS", "STW_WORK"]
SET_FIELDS = {("MEMBERS", "ORGS"), ("MEMBERS", "SIGS"), ("ATTEND", "ATTENDANCE")}
FREE_MARK = 254

problems = []


def problem(text):
    problems.append(text)
    if len(problems) <= 50:
        print(text)


def find(directory, name):
    for entry in sorted(os.listdir(directory)):
        if entry.upper() == name.upper():
            return os.path.join(directory, entry)
    return None


def read_table(path):
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 4)[0]
    header, row_length = struct.unpack_from("<HH", data, 8)
    fields, offset, at = [], 1, 32
    while data[at] != 0x0D:
        name = data[at:at + 11].split(b"\0")[0].decode("ascii")
        fields.append((name, chr(data[at + 11]), data[at + 16], data[at + 17], offset))
        offset += data[at + 16]
        at += 32
    rows = []
    for n in range(count):
        row = data[header + n * row_length: header + (n + 1) * row_length]
        rows.append((n + 1, row))
    return fields, rows


def text(raw):
    return raw.decode("cp437").rstrip(" ")


def number(raw, decimals):
    t = raw.strip(b" \0")
    if t.startswith(b"+") and t[1:2] != b"-":
        t = t[1:]
    if not t:
        return None
    s = t.decode("ascii", "replace")
    if decimals == 0 and re.fullmatch(r"-?[0-9]+", s):
        return int(s)
    if decimals > 0 and re.fullmatch(r"-?([0-9]+\.?[0-9]*|\.[0-9]+)", s):
        return float(s)
    return text(raw)


def date(raw):
    if not raw.strip(b" "):
        return None
    s = raw.decode("cp437")
    if re.fullmatch(r"[0-9]{8}", s):
        try:
            return datetime.date(int(s[:4]), int(s[4:6]), int(s[6:])).isoformat()
        except ValueError:
            pass
    return text(raw)


def logical(raw):
    c = chr(raw[0])
    if c in "TtYy":
        return 1
    if c in "FfNn":
        return 0
    if c in " ?":
        return None
    return text(raw)


def memo(raw, dbt):
    block = number(raw, 0)
    if block in (None, 0):
        return None
    data = open(dbt, "rb").read()
    body = data[block * 512:]
    return body[:body.index(26)].decode("cp437") if 26 in body else body.decode("cp437")


def expected_rows(table, path):
    fields, rows = read_table(path)
    dbt = path[:-4] + ".DBT"
    out = []
    for recno, row in rows:
        if row[0:1] == b"*":
            continue
        values = [recno]
        for name, kind, width, decimals, offset in fields:
            raw = row[offset:offset + width]
            if (table, name) in SET_FIELDS:
                values.append(bytes(raw))
            elif kind == "C":
                values.append(text(raw))
            elif kind == "N":
                values.append(number(raw, decimals))
            elif kind == "D":
                values.append(date(raw))
            elif kind == "L":
                values.append(logical(raw))
            elif kind == "M":
                values.append(memo(raw, find(os.path.dirname(path), os.path.basename(dbt))))
        out.append(tuple(values))
    return ["RECNO"] + [f[0] for f in fields], out


def elements(raw):
    return [n for n in range(256) if raw[n // 8] >> (n % 8) & 1]


def code(n):
    return "%3d" % n


def pool_names(path, field):
    names = {}
    if path is None:
        return names
    fields, rows = read_table(path)
    f = next(f for f in fields if f[0] == field)
    for recno, row in rows:
        raw = row[f[4]:f[4] + f[2]]
        if row[0:1] != b"*" and raw[0] != FREE_MARK:
            names[recno] = text(raw)
    return names


def sundays(config_path):
    if config_path is None:
        return {}
    columns, rows = expected_rows("CONFIG", config_path)
    setup = rows[0][columns.index("SETUP_DATE")] if rows else None
    if setup is None or not re.fullmatch(r"\d{4}-\d\d-\d\d", setup):
        return {}
    start = datetime.date.fromisoformat(setup)
    try:
        end = start.replace(year=start.year + 1)
    except ValueError:  # 29 February
        end = datetime.date(start.year + 1, 3, 1)
    first = start + datetime.timedelta(days=(6 - start.weekday()) % 7)
    out = {}
    for k in range(1, 256):
        d = first + datetime.timedelta(days=7 * (k - 1))
        if d >= end:
            break
        out[k] = d.isoformat()
    return out


def decoded_tables(directory, tables):
    """The rows the set fields decode into, and the sets they give back."""
    orgs = pool_names(find(directory, "ORGS.DBF"), "GROUPNAME")
    sigs = pool_names(find(directory, "SIGS.DBF"), "SIGNAME")
    dates = sundays(find(directory, "CONFIG.DBF"))
    out = {"MEMBER_ORGS": [], "MEMBER_CLASSFLAGS": [], "MEMBER_SIGS": [], "ATTEND_SUNDAYS": []}
    columns = {
        "MEMBER_ORGS": ["MEMBERKEY", "GROUPCODE", "GROUPNAME", "MEMBERS_RECNO"],
        "MEMBER_CLASSFLAGS": ["MEMBERKEY", "GROUPCODE", "GROUPNAME", "MEMBERS_RECNO"],
        "MEMBER_SIGS": ["MEMBERKEY", "SIGCODE", "SIGNAME", "MEMBERS_RECNO"],
        "ATTEND_SUNDAYS": ["MEMBERKEY", "GROUPCODE", "SUNDAY", "DATE", "ATTEND_RECNO"],
    }
    if "MEMBERS" in tables:
        cols, rows = tables["MEMBERS"]
        key, o, s = cols.index("MEMBERKEY"), cols.index("ORGS"), cols.index("SIGS")
        for row in rows:
            for n in elements(row[o]):
                if n < 128:
                    out["MEMBER_ORGS"].append((row[key], code(n), orgs.get(n), row[0]))
                else:
                    out["MEMBER_CLASSFLAGS"].append(
                        (row[key], code(n - 127), orgs.get(n - 127), row[0]))
            for n in elements(row[s]):
                out["MEMBER_SIGS"].append((row[key], code(n), sigs.get(n), row[0]))
    if "ATTEND" in tables:
        cols, rows = tables["ATTEND"]
        key, group, a = cols.index("MEMBERKEY"), cols.index("GROUPCODE"), cols.index("ATTENDANCE")
        for row in rows:
            for k in elements(row[a]):
                out["ATTEND_SUNDAYS"].append((row[key], row[group], k, dates.get(k), row[0]))
    owner = {"ATTEND_SUNDAYS": "ATTEND"}
    return {name: (columns[name], rows) for name, rows in out.items()
            if owner.get(name, "MEMBERS") in tables}


def sets_given_back(db, tables):
    """The bytes of every set rebuilt from the decoded rows alone."""
    def rebuild(query, offset):
        sets = {}
        for owner, n in db.execute(query):
            b = sets.setdefault(owner, bytearray(32))
            n = int(n) + offset
            b[n // 8] |= 1 << (n % 8)
        return sets
    if "MEMBERS" in tables:
        cols, rows = tables["MEMBERS"]
        orgs = rebuild("SELECT MEMBERS_RECNO, GROUPCODE FROM MEMBER_ORGS", 0)
        for owner, b in rebuild("SELECT MEMBERS_RECNO, GROUPCODE FROM MEMBER_CLASSFLAGS",
                                127).items():
            o = orgs.setdefault(owner, bytearray(32))
            for i in range(32):
                o[i] |= b[i]
        sigs = rebuild("SELECT MEMBERS_RECNO, SIGCODE FROM MEMBER_SIGS", 0)
        for row in rows:
            for field, got in (("ORGS", orgs), ("SIGS", sigs)):
                if bytes(got.get(row[0], bytearray(32))) != row[cols.index(field)]:
                    problem("MEMBERS record %d: %s rebuilt from the decoded rows differs"
                            % (row[0], field))
    if "ATTEND" in tables:
        cols, rows = tables["ATTEND"]
        att = rebuild("SELECT ATTEND_RECNO, SUNDAY FROM ATTEND_SUNDAYS", 0)
        for row in rows:
            if bytes(att.get(row[0], bytearray(32))) != row[cols.index("ATTENDANCE")]:
                problem("ATTEND record %d: ATTENDANCE rebuilt from the decoded rows differs"
                        % row[0])


def same(a, b):
    return type(a) is type(b) and a == b


def csv_text(v):
    if v is None:
        return ""
    if isinstance(v, bytes):
        return v.hex().upper()
    return str(v)


def check_csv(name, columns, rows, directory):
    path = os.path.join(directory, name + ".csv")
    if not os.path.exists(path):
        problem("%s: missing" % path)
        return
    raw = open(path, "rb").read()
    if not raw.endswith(b"\r\n") or not raw.startswith(",".join(columns).encode() + b"\r\n"):
        problem("%s: header or line ends are not CR LF" % path)
    with open(path, newline="", encoding="utf-8") as f:
        got = list(csv.reader(f))
    if got[0] != columns:
        problem("%s: header %s, expected %s" % (path, got[0], columns))
    if len(got) - 1 != len(rows):
        problem("%s: %d rows, expected %d" % (path, len(got) - 1, len(rows)))
    for g, e in zip(got[1:], rows):
        if len(g) != len(columns):
            problem("%s: row %r has %d fields, expected %d" % (path, e[0], len(g), len(columns)))
        for column, gv, ev in zip(columns, g, e):
            ok = float(gv) == ev if isinstance(ev, float) else gv == csv_text(ev)
            if not ok:
                problem("%s: row %r column %s is %r, expected %r" % (path, e[0], column, gv, ev))


def check_sqlite(db, name, columns, rows):
    got_columns = [c[1] for c in db.execute('PRAGMA table_info("%s")' % name)]
    if got_columns != columns:
        problem("%s: columns %s, expected %s" % (name, got_columns, columns))
        return
    # A table of records is compared in RECNO order; the decoded rows, which
    # may be stored in member key order, as a set of rows.
    if columns[0] == "RECNO":
        got = db.execute('SELECT * FROM "%s" ORDER BY RECNO' % name).fetchall()
    else:
        got = sorted(db.execute('SELECT * FROM "%s"' % name).fetchall(), key=repr)
        rows = sorted(rows, key=repr)
    if len(got) != len(rows):
        problem("%s: %d rows, expected %d" % (name, len(got), len(rows)))
    for g, e in zip(got, rows):
        for column, gv, ev in zip(columns, g, e):
            if not same(gv, ev):
                problem("%s: row %r column %s is %r, expected %r" % (name, e[0], column, gv, ev))


def main():
    directory, sqlite_file, csv_dir = sys.argv[1:4]
    tables = {}
    for name in CATALOGUE:
        path = find(directory, name + ".DBF")
        if path:
            tables[name] = expected_rows(name, path)
    for entry in sorted(os.listdir(directory), key=str.upper):
        if entry.upper().endswith(".DBN"):
            tables[entry[:-4].upper()] = expected_rows(entry[:-4].upper(),
                                                       os.path.join(directory, entry))
    decoded = decoded_tables(directory, tables)
    everything = dict(tables)
    everything.update(decoded)

    db = sqlite3.connect("file:%s?mode=ro" % sqlite_file, uri=True)
    names = {r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")}
    if names != set(everything):
        problem("tables %s, expected %s" % (sorted(names), sorted(everything)))
    indexed = {(r[0], r[1]) for r in db.execute(
        "SELECT m.name, i.name FROM sqlite_master m, pragma_index_list(m.name) l, "
        "pragma_index_info(l.name) i WHERE m.type = 'table'")}
    for name, column in (("MEMBERS", "MEMBERKEY"), ("MEMBERS", "FAMILYKEY"),
                         ("FAMILY", "FAMILYKEY"), ("MEMBER_ORGS", "MEMBERKEY")):
        if name in everything and (name, column) not in indexed:
            problem("%s.%s has no index" % (name, column))
    for name, (columns, rows) in sorted(everything.items()):
        check_sqlite(db, name, columns, rows)
        check_csv(name, columns, rows, csv_dir)
    sets_given_back(db, tables)
    total = sum(len(rows) for _, rows in everything.values())
    if problems:
        print("%d differences" % len(problems))
        sys.exit(1)
    print("%d tables, %d rows checked" % (len(everything), total))


main()

#!/usr/bin/python3
"""Damaged copies of old data, each run through the whole `convert`.

Every copy is an old data directory with one of its files damaged (bytes
changed, the file cut short, garbage appended, a block zeroed, a header field
or an index link set to an extreme value; see damage.py), all drawn from the
copy's seed. `convert` runs headless on it, under a timeout, and the copy
passes when:

- the run neither crashes, nor hangs, nor draws a sanitizer report, nor ends
  in a run-time error or with keys still wanted;
- the old directory is byte for byte as it was, and nothing is written
  outside the new directory;
- a run that ends (exit 0) ends at its end, and leaves tables that dbfread
  and dbview read whole, every index valid against its table (the tree
  walked from node 1, each record once, keys in order and equal to the key of
  their record), and every live old member, pledge and stewardship
  transaction either in the new tables or named in PROBLEMS.TXT;
- a run that stops ("Program halted.") names the damaged file in its message
  and had not shown the finished run's review.

Usage (from anywhere; BUILD is a build directory of the sanitizer build):

    fuzz/mutation/convert_mutate.py --build BUILD [--set SET ...] [--count N] [--seed S]

A SET is `sample` (the bundled old data), `gen:MEMBERS:SEED[:OPTION...]`
(made by BUILD/tools/make_old_data; options `system`, `clean`, `stw=N`,
`years=1990/1991`, `gifts=N`, `pledges=N`) or a directory. Copy j has the seed
S + j and damages the SET number j modulo the number of sets, so one copy is
replayed with its own set and seed:

    fuzz/mutation/convert_mutate.py --build BUILD --set SET --seed N --count 1 --keep

which prints everything about it and keeps its directory. The summary lists
copies by outcome and by kind of file; the exit status is 1 when any copy
failed.
"""

import argparse
import collections
import hashlib
import json
import os
import random
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import damage  # noqa: E402
import formats  # noqa: E402

try:
    import dbfread

    class DateTextParser(dbfread.FieldParser):
        """dbfread's reading, except that a D field is taken as the system
        stores it: blank, or a month 1-12 and a day 1-31 of any year, with
        no check of days per month (02/31 is kept as typed) and the two
        century characters as they stood in the old row."""

        def parseD(self, field, data):
            if data.strip(b' ') == b'':
                return None
            if not (data[2:8].isdigit() and 1 <= int(data[4:6]) <= 12 and
                    1 <= int(data[6:8]) <= 31):
                raise ValueError('invalid date %r' % data)
            return data.decode('latin-1')
except ImportError:  # the check cannot be made without it
    dbfread = None

SANITIZER_MARKS = ('ERROR: AddressSanitizer', 'ERROR: LeakSanitizer', 'runtime error:',
                   'ERROR: UndefinedBehaviorSanitizer', 'SUMMARY: AddressSanitizer',
                   'SUMMARY: UndefinedBehaviorSanitizer')
SANITIZER_EXIT = 86
RUN_FILES = ('OLD', 'DWXO20', 'screens.txt', 'run.out', 'run.err', 'printer.out')
# Fields of the old member table by position (the old names play no part).
MBKEY, MBLAST, MBFIRST = 1, 5, 6
# A stop message says what is wrong with the file in one of these words.
DAMAGE_WORDS = re.compile(r'(?i)\b(damaged|corrupted|mismatch|error reading)\b')
REVIEW_TITLE = 'Review of problems encountered during data conversion'
# Boxes of the run answered with Y (any key, the unposted-work question's
# "continue"), which the viewer ignores; Esc leaves the viewer, N declines
# printing. A run that wants more keys is run again with more boxes.
BOX_ROUNDS = (8, 150, 3000)


def keys_for(boxes):
    return 'c:\\old<Enter>' + 'Y' * boxes + '<Esc>N'


# --- old data sets --------------------------------------------------------------------


def prepare_set(spec, build, work):
    """The directory of the old data set named by spec."""
    if spec == 'sample':
        return os.path.join(SOURCE, 'data', 'old-sample')
    if not spec.startswith('gen:'):
        if not os.path.isdir(spec):
            sys.exit('no old data directory %s' % spec)
        return os.path.abspath(spec)
    parts = spec.split(':')
    if len(parts) < 3:
        sys.exit('a generated set is gen:MEMBERS:SEED[:OPTION...], not %s' % spec)
    args = ['--members', parts[1], '--seed', parts[2]]
    for opt in parts[3:]:
        name, _, value = opt.partition('=')
        flag = {'system': '--system', 'clean': '--clean', 'stw': '--stw-work',
                'years': '--years', 'gifts': '--gifts-per-member',
                'pledges': '--pledge-every'}.get(name)
        if flag is None:
            sys.exit('unknown option %s of the set %s' % (opt, spec))
        args += [flag] + ([value.replace('/', ',')] if value else [])
    out = os.path.join(work, 'sets', re.sub(r'[^A-Za-z0-9]+', '_', spec))
    if not os.path.isdir(out):
        tool = os.path.join(build, 'tools', 'make_old_data')
        r = subprocess.run([tool, '--dir', out] + args, capture_output=True, text=True,
                           env=dict(os.environ, ASAN_OPTIONS='detect_leaks=0'))
        if r.returncode != 0:
            sys.exit('make_old_data %s failed: %s' % (' '.join(args), r.stderr))
    return out


# --- one run of convert ---------------------------------------------------------------


def run_convert(exe, root, boxes, timeout):
    """Runs convert in root/DWXO20 against root/OLD as drive C:'s OLD.
    Returns (exit status, timed out, stderr, screens, seconds); the status is
    negative for a signal."""
    new_dir = os.path.join(root, 'DWXO20')
    shutil.rmtree(new_dir, ignore_errors=True)
    os.mkdir(new_dir)
    shutil.copy(os.path.join(SOURCE, 'data', 'REPORTS.DWX'), new_dir)
    for f in ('screens.txt', 'run.out', 'run.err', 'printer.out'):
        if os.path.exists(os.path.join(root, f)):
            os.remove(os.path.join(root, f))
    env = {
        'DWX_KEYS': keys_for(boxes),
        'DWX_SCREEN_DUMP': os.path.join(root, 'screens.txt'),
        'DWX_CLOCK': '2026-03-10 09:00:00',
        'DWX_DRIVE_C': root,
        'DWX_FILES': '255',
        'DWX_PRN': os.path.join(root, 'printer.out'),
        'COMSPEC': 'C:\\COMMAND.COM',
        'PATH': '/usr/bin:/bin',
        'HOME': root,
        'TERM': 'dumb',
        'ASAN_OPTIONS': 'detect_leaks=0:exitcode=%d:hard_rss_limit_mb=1500' % SANITIZER_EXIT,
        'UBSAN_OPTIONS': 'print_stacktrace=1:halt_on_error=1:exitcode=%d' % SANITIZER_EXIT,
    }
    start = time.monotonic()
    with open(os.path.join(root, 'run.out'), 'wb') as out, \
            open(os.path.join(root, 'run.err'), 'wb') as err:
        p = subprocess.Popen([exe], cwd=new_dir, env=env, stdin=subprocess.DEVNULL, stdout=out,
                             stderr=err, start_new_session=True)
        timed_out = False
        try:
            p.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            timed_out = True
            os.killpg(p.pid, signal.SIGKILL)
            p.wait()
    seconds = time.monotonic() - start
    stderr = read(os.path.join(root, 'run.err')).decode('utf-8', 'replace')
    screens = read(os.path.join(root, 'screens.txt')).decode('utf-8', 'replace')
    return p.returncode, timed_out, stderr, screens, seconds


def read(path):
    try:
        with open(path, 'rb') as f:
            return f.read()
    except OSError:
        return b''


def snapshot(d):
    out = {}
    for base, _, files in os.walk(d):
        for f in files:
            p = os.path.join(base, f)
            out[os.path.relpath(p, d)] = hashlib.sha256(read(p)).hexdigest()
    return out


# --- what a finished run left ---------------------------------------------------------


def log_blocks(log):
    """The problem log as blocks of lines, each block opened by an empty line."""
    blocks = []
    for line in log.split(b'\r\n'):
        if line == b'':
            blocks.append([])
        elif blocks:
            blocks[-1].append(line)
    return [b for b in blocks if b]


def check_tables(new_dir):
    faults = []
    for name in sorted(os.listdir(new_dir)):
        if name.rsplit('.', 1)[-1] not in ('DBF', 'DBN'):
            continue
        path = os.path.join(new_dir, name)
        try:
            t = formats.Table(path)
        except formats.TableError as e:
            faults.append('%s: %s' % (name, e))
            continue
        if t.count != t.header_count or t.tail not in (b'', b'\x1a'):
            faults.append('%s: header gives %d rows, the file holds %d and %d bytes more' %
                          (name, t.header_count, t.count, len(t.tail)))
        try:
            d = dbfread.DBF(path, encoding='cp437', char_decode_errors='strict', load=True,
                            parserclass=DateTextParser)
            if len(d.records) + len(d.deleted) != t.header_count:
                faults.append('%s: dbfread reads %d rows of %d' %
                              (name, len(d.records) + len(d.deleted), t.header_count))
        except Exception as e:  # any failure of the reader is the finding
            faults.append('%s: dbfread: %s: %s' % (name, type(e).__name__, e))
        r = subprocess.run(['dbview', '-i', '-b', '-D', '-t', '-d', '|', path], capture_output=True)
        info = r.stdout[:400].decode('latin-1')
        m = re.search(r'Number of recs: *(\d+)', info)
        if r.returncode != 0 or not m or int(m.group(1)) != t.header_count:
            faults.append('%s: dbview status %d, %s' %
                          (name, r.returncode, m.group(0) if m else 'no record count'))
    return faults


def check_indexes(new_dir):
    faults = []
    names = set(os.listdir(new_dir))
    tables = {}

    def table(name):
        if name not in tables:
            try:
                tables[name] = formats.Table(os.path.join(new_dir, name))
            except (formats.TableError, OSError) as e:
                tables[name] = None
                faults.append('%s: %s' % (name, e))
        return tables[name]

    wanted = {}
    for ind, (tab, key) in formats.CATALOGUE.items():
        if tab in names:
            wanted[ind] = (tab, key)
    for dbn in (n for n in names if n.endswith('.DBN')):
        stem = dbn[:-4]
        for ext, key in formats.STEWARD_INDEXES.items():
            wanted[stem + ext] = (dbn, key)
    for ind in sorted(wanted):
        tab, key = wanted[ind]
        if ind not in names:
            faults.append('%s: missing beside %s' % (ind, tab))
            continue
        t = table(tab)
        if t is not None:
            faults += formats.check_index(os.path.join(new_dir, ind), t, key)
    for n in sorted(names):
        if n.endswith('.IND') and n not in wanted:
            faults.append('%s: an index of no table of the new database' % n)
    return faults


def check_accounting(old_dir, new_dir):
    """Every live old member, pledge and transaction is in the new tables or
    named in the problem log."""
    faults = []
    log = read(os.path.join(new_dir, 'PROBLEMS.TXT'))
    blocks = log_blocks(log)
    not_moved = collections.Counter()
    for b in blocks:
        if any(b'NOT moved to the new database.' in line for line in b):
            not_moved[b[0]] += 1
    try:
        old = formats.Table(os.path.join(old_dir, 'MEMBRSHP.DBF'))
        new = formats.Table(os.path.join(new_dir, 'MEMBERS.DBF'))
    except (formats.TableError, OSError) as e:
        return ['members: %s' % e]
    lw, fw = new.by_name['LASTNAME'].width, new.by_name['FIRSTNAME'].width
    olds = collections.Counter()
    by_name = collections.defaultdict(list)
    for r in old.live_rows():
        who = (old.raw_at(r, MBLAST)[:lw], old.raw_at(r, MBFIRST)[:fw])
        olds[who] += 1
        by_name[who].append(r)
    news = collections.Counter((new.raw(r, 'LASTNAME'), new.raw(r, 'FIRSTNAME')) for r in new.rows)
    # A member left behind must be named (by key or by name) in a block that
    # says it was not converted; a block of a value changed does not count, nor
    # a pledge or transaction left behind for want of its member.
    left_behind = [b'\n'.join(b) for b in blocks
                   if not b[0].startswith((b'In the Pledge database', b'In the Stewardship')) and
                   any(re.search(rb'(?i)\bnot\b.*\b(converted|moved)\b', line) for line in b)]
    unnamed = []
    for who, n in (olds - news).items():
        for r in by_name[who][:n]:
            key = old.raw_at(r, MBKEY)
            name = old.raw_at(r, MBFIRST) + b' ' + old.raw_at(r, MBLAST)
            if not any(key in b or name in b for b in left_behind):
                unnamed.append(key.decode('latin-1'))
    if unnamed:
        faults.append('members: %d of %d live old members neither converted nor named in the '
                      'log (keys %s)' % (len(unnamed), sum(olds.values()), unnamed[:5]))
    extra = sum((news - olds).values())
    if extra:
        faults.append('members: %d MEMBERS rows match no live old member' % extra)

    try:
        old_p = formats.Table(os.path.join(old_dir, 'PLEDGE.DBF'))
        new_p = formats.Table(os.path.join(new_dir, 'PLEDGES.DBF'))
        moved = new_p.count - 1  # after the blank row of a new database
        logged = not_moved[b'In the Pledge database:']
        if moved + logged != len(old_p.live_rows()):
            faults.append('pledges: %d live old, %d moved and %d logged' %
                          (len(old_p.live_rows()), moved, logged))
    except (formats.TableError, OSError) as e:
        faults.append('pledges: %s' % e)

    for name in sorted(os.listdir(old_dir)):
        if damage.kind_of(name) != 'steward':
            continue
        stem = name[:-4]
        try:
            old_s = formats.Table(os.path.join(old_dir, name))
            new_s = formats.Table(os.path.join(new_dir, stem.upper() + '.DBN'))
        except (formats.TableError, OSError) as e:
            faults.append('transactions of %s: %s' % (name, e))
            continue
        logged = not_moved[b'In the Stewardship database named: ' + stem.encode() + b'.DBN']
        if new_s.count + logged != len(old_s.live_rows()):
            faults.append('transactions of %s: %d live old, %d moved and %d logged' %
                          (name, len(old_s.live_rows()), new_s.count, logged))
    return faults


def short_tables_unlogged(old_dir, new_dir):
    """Old tables whose header counts more rows than the file holds, read to
    the rows held, with a warning on standard error but no word in the
    problem log (a block of it naming the table and both numbers)."""
    blocks = [b'\n'.join(b) for b in log_blocks(read(os.path.join(new_dir, 'PROBLEMS.TXT')))]
    notes = []
    for name in sorted(os.listdir(old_dir)):
        if damage.kind_of(name) not in ('table', 'steward'):
            continue
        try:
            t = formats.Table(os.path.join(old_dir, name))
        except formats.TableError:
            continue
        said = [rb'(?i)\b' + re.escape(name.encode()) + rb'\b', rb'\b%d\b' % t.header_count,
                rb'\b%d\b' % t.count]
        if t.header_count > t.count and not any(all(re.search(w, b) for w in said)
                                                for b in blocks):
            notes.append('%s: the header gives %d rows, the file holds %d; the log does not say '
                         'so' % (name, t.header_count, t.count))
    return notes


# --- one damaged copy -----------------------------------------------------------------


class Copy:
    def __init__(self, set_spec, seed):
        self.set, self.seed = set_spec, seed
        self.file = self.kind = self.what = ''
        self.ops = []
        self.outcome = ''  # converted, stopped, FAILED
        self.reasons = []  # for FAILED: short reason words, then details
        self.details = []
        self.notes = []  # findings that do not fail the copy
        self.message = ''
        self.status = None
        self.seconds = 0.0

    def fail(self, reason, detail=''):
        self.outcome = 'FAILED'
        if reason not in self.reasons:
            self.reasons.append(reason)
        if detail:
            self.details.append(detail)


def stop_message(stderr):
    """The message of the error stop: the lines before "Program halted.",
    without the warnings of tables read short."""
    head = stderr.split('Program halted.', 1)[0]
    return '\n'.join(l for l in head.splitlines() if l.strip() and not l.startswith('Warning:'))


class Intact:
    """What the conversion of the undamaged set leaves: the hash of every new
    file but the problem log, and the log's blocks."""

    def __init__(self, new_dir):
        self.hashes = snapshot(new_dir)
        self.hashes.pop('PROBLEMS.TXT', None)
        self.blocks = log_blocks(read(os.path.join(new_dir, 'PROBLEMS.TXT')))


def check_as_intact(new_dir, intact):
    """A damaged old member index changes nothing but the log's note of it:
    the members are all in the table, and the order is taken from there."""
    faults = []
    hashes = snapshot(new_dir)
    hashes.pop('PROBLEMS.TXT', None)
    for name in sorted(set(hashes) | set(intact.hashes)):
        if hashes.get(name) != intact.hashes.get(name):
            faults.append('%s differs from the conversion of the intact data' % name)
    blocks = [b for b in log_blocks(read(os.path.join(new_dir, 'PROBLEMS.TXT')))
              if not b[0].startswith(b'The Membership index MEMBYNUM.IND')]
    if blocks != intact.blocks:
        faults.append('PROBLEMS.TXT differs from the intact conversion\'s beyond the note of the '
                      'damaged index (%d blocks, %d)' % (len(blocks), len(intact.blocks)))
    return faults[:10]


def run_copy(args, set_spec, set_dir, seed, root, intact=None):
    """Damages a copy of the set by the seed (none when seed is None), runs
    the conversion on it and judges what it did."""
    c = Copy(set_spec, seed)
    old_dir = os.path.join(root, 'OLD')
    shutil.rmtree(root, ignore_errors=True)
    shutil.copytree(set_dir, old_dir)
    if seed is not None:
        rnd = random.Random(seed)
        files = sorted(f for f in os.listdir(set_dir) if damage.kind_of(f))
        kinds = sorted({damage.kind_of(f) for f in files}, key=damage.KINDS.index)
        c.kind = rnd.choice(kinds)
        c.file = rnd.choice([f for f in files if damage.kind_of(f) == c.kind])
        data, c.what, c.ops = damage.damage(read(os.path.join(set_dir, c.file)), c.kind, rnd)
        with open(os.path.join(old_dir, c.file), 'wb') as f:
            f.write(data)
    before = snapshot(old_dir)

    for boxes in BOX_ROUNDS:
        status, timed_out, stderr, screens, seconds = run_convert(args.convert, root, boxes,
                                                                  args.timeout)
        c.seconds += seconds
        if timed_out or status != 3 or 'Out of keys' not in stderr:
            break
    c.status = status
    c.stderr, c.screens = stderr, screens
    new_dir = os.path.join(root, 'DWXO20')

    if timed_out:
        c.fail('hang', 'no end within %d s' % args.timeout)
    sanitizer = [l for l in stderr.splitlines() if any(m in l for m in SANITIZER_MARKS)]
    if 'hard rss limit exhausted' in stderr:
        c.fail('memory', 'more than 1500 MB held')
    elif sanitizer:
        c.fail('sanitizer', sanitizer[0].strip())
    if not timed_out and status < 0:
        c.fail('crash', 'signal %s' % signal.Signals(-status).name)
    if status == 3 and 'Out of keys' in stderr:
        c.fail('out-of-keys', 'still wanted keys after %d boxes' % BOX_ROUNDS[-1])
    m = re.search(r'^Runtime error (\d+)', stderr, re.M)
    if m:
        c.fail('runtime-error', m.group(0))
    after = snapshot(old_dir)
    if after != before:
        changed = sorted(set(before) ^ set(after) | {k for k in before if after.get(k) != before[k]})
        c.fail('old-data-changed', 'changed: %s' % ', '.join(changed))
    outside = sorted(set(os.listdir(root)) - set(RUN_FILES))
    if outside:
        c.fail('written-outside', 'new files beside the new directory: %s' % ', '.join(outside))
    if c.outcome == 'FAILED':
        return c

    if status == 0:
        written = set(os.listdir(new_dir)) - {'REPORTS.DWX'}
        if not written:
            # Ended before the new database was begun: only a message box can tell why.
            c.message = ' '.join(l.strip(' │') for l in screens.splitlines()[-25:])
            if c.file.upper() in c.message.upper():
                c.outcome = 'stopped'
            else:
                c.fail('unclear-stop', 'ended at exit 0 before converting, not naming %s' % c.file)
            return c
        if 'MEMKEYS.DBF' in written or 'MEMBERS.DBF' not in written:
            c.fail('unfinished-as-done', 'exit 0 with the run unfinished (%s)' %
                   ('MEMKEYS.DBF left' if 'MEMKEYS.DBF' in written else 'no MEMBERS.DBF'))
            return c
        for reason, check in (('table-unreadable', lambda: check_tables(new_dir)),
                              ('index-invalid', lambda: check_indexes(new_dir)),
                              ('lost-records', lambda: check_accounting(old_dir, new_dir)),
                              ('differs-from-intact', lambda: check_as_intact(new_dir, intact)
                               if intact is not None and c.kind == 'index' else [])):
            try:
                faults = check()
            except Exception:  # a check that cannot judge the copy fails it, to be looked at
                faults = ['the check failed: ' + traceback.format_exc(limit=-2).replace('\n', ' ')]
                reason = 'check-error'
            for f in faults:
                c.fail(reason, f)
        c.notes = short_tables_unlogged(old_dir, new_dir)
        if c.outcome != 'FAILED':
            c.outcome = 'converted'
        return c

    if status == 1 and 'Program halted.' in stderr:
        c.message = stop_message(stderr)
        if c.file.upper() not in c.message.upper():
            c.fail('unclear-stop', 'the message does not name %s: %s' %
                   (c.file, c.message.replace('\n', ' | ')))
        elif not DAMAGE_WORDS.search(c.message):
            c.fail('unclear-stop', 'the message does not say the file is damaged: %s' %
                   c.message.replace('\n', ' | '))
        if REVIEW_TITLE in screens:
            c.fail('unfinished-as-done', 'halted after the review of a finished run')
        if c.outcome != 'FAILED':
            c.outcome = 'stopped'
        return c
    c.fail('exit-status', 'exit status %d: %s' % (status, stderr.strip()[-300:]))
    return c


# --- the whole batch ------------------------------------------------------------------


def normal_message(text, root):
    """A stop message with the copy's own paths and numbers taken out, for counting."""
    text = text.replace(root, '<dir>').replace('\n', ' | ')
    return re.sub(r'\d+', '#', text)


def main():
    p = argparse.ArgumentParser(description=__doc__.split('\n\n')[0])
    p.add_argument('--build', required=True, help='build directory (sanitizer build)')
    p.add_argument('--set', action='append', dest='sets', help='old data set (repeatable)')
    p.add_argument('--count', type=int, default=100, help='number of damaged copies')
    p.add_argument('--seed', type=int, default=1, help='seed of the first copy')
    p.add_argument('--timeout', type=int, default=30, help='seconds a run may take')
    p.add_argument('--work', help='directory for the copies (default: a temporary one)')
    p.add_argument('--keep', action='store_true', help='keep the directories of failed copies')
    p.add_argument('--json', help='write every copy\'s result to this file')
    p.add_argument('--quiet', action='store_true', help='no line per copy')
    args = p.parse_args()
    args.build = os.path.abspath(args.build)
    args.convert = os.path.join(args.build, 'convert', 'convert')
    sets = args.sets or ['sample']
    if dbfread is None:
        sys.exit('python3-dbfread is needed (apt-get install python3-dbfread)')
    if shutil.which('dbview') is None:
        sys.exit('dbview is needed (apt-get install dbview)')
    if not os.access(args.convert, os.X_OK):
        sys.exit('no convert program at %s' % args.convert)

    work = os.path.abspath(args.work) if args.work else tempfile.mkdtemp(prefix='dwx-mutate-')
    os.makedirs(work, exist_ok=True)
    set_dirs = {s: prepare_set(s, args.build, work) for s in sets}
    intact = {}
    for spec, d in set_dirs.items():
        root = os.path.join(work, 'intact-%s' % re.sub(r'[^A-Za-z0-9]+', '_', spec))
        c = run_copy(args, spec, d, None, root)
        if c.outcome != 'converted':
            sys.exit('the undamaged set %s does not convert cleanly: %s' %
                     (spec, '; '.join(c.details or c.reasons)))
        intact[spec] = Intact(os.path.join(root, 'DWXO20'))
        shutil.rmtree(root, ignore_errors=True)
    single = args.count == 1
    copies = []
    started = time.monotonic()
    for j in range(args.count):
        spec = sets[j % len(sets)]
        seed = args.seed + j
        root = os.path.join(work, 'copy-%d' % seed)
        c = run_copy(args, spec, set_dirs[spec], seed, root, intact[spec])
        copies.append(c)
        if not args.quiet or c.outcome == 'FAILED' or single:
            print('%6d %-22s %-13s %-9s %s%s' % (seed, spec, c.file, c.outcome,
                                               c.what, (' -> ' + ', '.join(c.reasons))
                                               if c.reasons else ''), flush=True)
        if single:
            print('exit status %s, %.2f s' % (c.status, c.seconds))
            print('stop message: %s' % (c.message or '-'))
            print('standard error:\n' + c.stderr)
            for d in c.details + c.notes:
                print('  ' + d)
            print('copy kept in %s' % root)
        elif c.outcome != 'FAILED' or not args.keep:
            shutil.rmtree(root, ignore_errors=True)
        c.message = normal_message(c.message, root)

    report(copies, args, time.monotonic() - started)
    if args.json:
        with open(args.json, 'w') as f:
            json.dump([{k: v for k, v in vars(c).items() if k not in ('stderr', 'screens')}
                       for c in copies], f, indent=1)
    if not args.work and not args.keep and not single:
        shutil.rmtree(work, ignore_errors=True)
    return 1 if any(c.outcome == 'FAILED' for c in copies) else 0


def report(copies, args, seconds):
    n = len(copies)
    by = collections.Counter(c.outcome for c in copies)
    print()
    print('%d damaged copies of %s, seeds %d to %d, %.0f s' %
          (n, ', '.join(args.sets or ['sample']), args.seed, args.seed + n - 1, seconds))
    for outcome, label in (('converted', 'converted'),
                           ('stopped', 'stopped with a message naming the file'),
                           ('FAILED', 'FAILED')):
        print('  %-40s %6d' % (label, by[outcome]))
    reasons = collections.Counter(r for c in copies for r in c.reasons)
    for r, k in reasons.most_common():
        print('    %-38s %6d' % (r, k))
    print('\nby kind of file damaged          copies  converted  stopped  FAILED')
    for kind in damage.KINDS:
        cs = [c for c in copies if c.kind == kind]
        if cs:
            o = collections.Counter(c.outcome for c in cs)
            print('  %-30s %6d %10d %8d %7d' % (kind, len(cs), o['converted'], o['stopped'],
                                                o['FAILED']))
    print('\nby file')
    for f in sorted({c.file for c in copies}):
        cs = [c for c in copies if c.file == f]
        o = collections.Counter(c.outcome for c in cs)
        print('  %-30s %6d %10d %8d %7d' % (f, len(cs), o['converted'], o['stopped'], o['FAILED']))
    messages = collections.Counter(c.message for c in copies
                                   if c.outcome == 'stopped')
    if messages:
        print('\nstop messages, most frequent first')
        for m, k in messages.most_common(15):
            print('  %5d  %s' % (k, m[:110]))
    noted = [c for c in copies if c.notes]
    if noted:
        print('\nconverted with a table read short, told on standard error only (%d):' %
              len(noted))
        for c in noted[:10]:
            print('  seed %d, set %s, %s: %s' % (c.seed, c.set, c.file, c.what))
            print('      ' + c.notes[0])
    failed = [c for c in copies if c.outcome == 'FAILED']
    if failed:
        print('\nFAILED copies (replay one with the command below it):')
        for c in failed:
            print('  seed %d, set %s, %s: %s' % (c.seed, c.set, c.file, c.what))
            for d in (c.details or c.reasons)[:4]:
                print('      ' + d)
            print('      %s --build %s --set %s --seed %d --count 1' %
                  (os.path.relpath(os.path.join(HERE, 'convert_mutate.py')), args.build, c.set,
                   c.seed))


if __name__ == '__main__':
    sys.exit(main())

/*
 * Copies the live rows of every table found in a directory to one Output, CSV or SQLite. Export
 * finds the tables, reads the lookups, opens the output and runs one TableExport per table, in
 * turn. Each of those declares its tables to the output, then decodes row after row, adding the
 * rows expanded from set fields before the row they come from. Failures travel up as Status, and
 * Commit is called only when every table has succeeded. Progress and Summary are shared by all the
 * runs.
 */
#include "dwxexport/export.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <memory>
#include <set>
#include <vector>

#include "dwxexport/key_order.h"
#include "dwxexport/memberships.h"
#include "dwxexport/output.h"
#include "dwxexport/table_reader.h"
#include "dwxexport/tables.h"
#include "dwxexport/values.h"
#include "toolkit/files.h"

namespace dwx::exporter {
namespace {

// The cast to unsigned char is needed because toupper is undefined for negative values, which a
// plain char above 127 can be.
std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// A table found in the database directory.
struct Found {
  TableSpec spec;
  std::string path;  // host path of its file
};

std::string Join(const std::string& dir, const std::string& name) {
  return dir == "/" ? "/" + name : dir + "/" + name;
}

bool RegularFile(const std::string& path, struct stat* st) {
  return stat(path.c_str(), st) == 0 && S_ISREG(st->st_mode);
}

// The catalogue's tables present in `dir`, then its stewardship tables.
std::vector<Found> FindTables(const std::string& dir) {
  std::vector<Found> found;
  // Output names already spoken for. The tables made from set fields come first, so that no
  // stewardship table can take one of their names.
  std::set<std::string> taken(std::begin(kSetTableNames), std::end(kSetTableNames));
  for (TableSpec& spec : CatalogueTables()) {
    // Reserved even when the file is absent, so a stewardship table's name does not depend on
    // which catalogue tables exist. It must precede the move of spec below.
    taken.insert(spec.name);
    const std::string path = HostPath(Join(dir, spec.file));
    struct stat st {};
    if (!path.empty() && RegularFile(path, &st)) found.push_back({std::move(spec), path});
  }
  for (const DirEntry& e : FindFiles(Join(dir, std::string("*") + kStewardshipExtension))) {
    const std::string path = Join(dir, e.name);
    struct stat st {};
    if (e.directory || !RegularFile(path, &st)) continue;
    const std::string upper = Upper(e.name);
    // Compares in capitals, so "1990.dbn" is accepted too, and refuses a name that is nothing but
    // the extension.
    if (upper.size() <= 4 || upper.substr(upper.size() - 4) != kStewardshipExtension) continue;
    std::string name = upper.substr(0, upper.size() - 4);
    // Files that differ only in case would share a name. Of "1990.DBN", "1990.dbn" and "1990.Dbn"
    // the first found becomes 1990, the second 1990_DBN and the third 1990_2.
    if (taken.count(name)) name += "_DBN";
    for (int n = 2; taken.count(name); ++n)
      name = upper.substr(0, upper.size() - 4) + "_" + std::to_string(n);
    taken.insert(name);
    found.push_back({StewardshipTable(e.name, name), path});
  }
  return found;
}

ColumnType TypeOf(const FieldDef& f, bool set) {
  switch (f.type) {
    case 'N':
      // Only a number with decimals is declared real. The type describes the column; the single
      // value is decided in Decode.
      return f.decimals > 0 ? ColumnType::kReal : ColumnType::kInteger;
    case 'L':
      return ColumnType::kInteger;
    case 'C':
      // The bytes of a set are bits, not characters, so they are kept as a blob instead of being
      // converted as text.
      return set ? ColumnType::kBlob : ColumnType::kText;
    default:
      return ColumnType::kText;
  }
}

bool IsSetField(const TableSpec& spec, const std::string& field) {
  for (const std::string& f : spec.set_fields)
    if (f == field) return true;
  return false;
}

// One line on standard error, rewritten in place, while a terminal shows it:
// the share of the tables' bytes read so far and the table being read.
class Progress {
 public:
  // A total of at least 1 keeps the division in Show defined when no size is known.
  Progress(bool on, long total_bytes) : on_(on), total_(total_bytes > 0 ? total_bytes : 1) {}
  void Table(const std::string& file) {
    file_ = file;
    Show(true);
  }
  void Advance(long bytes) {
    done_ += bytes;
    Show(false);
  }
  void Finish(const std::string& line) {
    if (on_) std::fprintf(stderr, "\r\033[K%s\n", line.c_str());
  }
  void Abandon() {
    if (on_ && shown_) std::fprintf(stderr, "\r\033[K");
  }

 private:
  void Show(bool force) {
    if (!on_) return;
    const int percent = static_cast<int>(done_ * 100 / total_);
    // Redraws only when the whole percentage changes, which keeps frequent calls from flooding the
    // terminal; a new table's name is shown at once.
    if (!force && percent == percent_) return;
    percent_ = percent;
    std::fprintf(stderr, "\r\033[Kdwxexport: %3d%%  %s", percent, file_.c_str());
    std::fflush(stderr);
    shown_ = true;
  }
  bool on_;
  long total_;
  long done_ = 0;
  int percent_ = -1;
  bool shown_ = false;
  std::string file_;
};

// Exports one table and the tables of its set fields.
class TableExport {
 public:
  TableExport(const Found& table, const SetLookups& lookups, Output& out, Progress& progress,
              Summary& summary)
      : table_(table), lookups_(lookups), out_(out), progress_(progress), summary_(summary) {}

  // Keeps to a fixed order: open, settle the row order, declare the tables, add the rows, end the
  // tables. AddTables needs the reader's layout and whether the rows are keyed.
  Status Run() {
    TableReader reader;
    if (Status s = reader.Open(table_.path, table_.spec.fields); !s.ok()) return s;
    memo_.SetTable(table_.path);
    progress_.Table(table_.spec.file);
    // An output that stores rows by key gets them in member key order where
    // every row has a key; else in record order, by RECNO as a CSV file.
    KeyOrder order;
    if (out_.KeyOrdered() && !table_.spec.order_key.empty())
      if (Status s = ScanKeyOrder(table_.path, table_.spec.fields, table_.spec.order_key, &order);
          !s.ok())
        return s;
    // When the keys already ascend in record order, plain reading gives the same order and the
    // list of places is not needed.
    if (order.keyed && !order.ascending) reader.ReadInOrder(std::move(order.place), order.rows);
    if (Status s = AddTables(reader.layout(), order.keyed); !s.ok()) return s;

    // One row is reused for the whole table. Position 0 is RECNO, and field i stands at i + 1,
    // matching the columns AddTables declares.
    std::vector<Value> row(reader.layout().slots.size() + 1);
    long reported = 0;
    long read = 0;  // in record order the records passed, in key order the rows
    while (reader.NextLive()) {
      row[0].SetInteger(reader.recno());
      for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (Status s = Decode(fields_[i], reader.row(), reader.recno(), row[i + 1]); !s.ok())
          return s;
      }
      // Set rows copy values out of row, so they have to be added before the output is given the
      // row itself.
      for (SetField& f : sets_)
        if (Status s = AddSetRows(f, reader.row(), row, reader.recno()); !s.ok()) return s;
      if (Status s = out_.AddRow(main_, row); !s.ok()) return s;  // may take the values
      ++summary_.rows;
      // In key order record numbers jump about, so rows are counted instead. In record order recno
      // also covers deleted records that were skipped.
      read = order.keyed && !order.ascending ? read + 1 : reader.recno();
      // Reports in steps of at least 4096 records; with rows of 200 bytes a step of exactly that
      // size is 819200 bytes.
      if (read - reported >= kProgressStep) {
        progress_.Advance((read - reported) * reader.layout().row_length);
        reported = read;
      }
    }
    // NextLive gives false at the end and on a failure alike; only the status tells them apart.
    if (!reader.status().ok()) return reader.status();
    // Adds what the last step left over, including deleted records, so that the table counts with
    // all its records.
    progress_.Advance((reader.records() - reported) * reader.layout().row_length);
    for (const SetField& f : sets_)
      for (const DecodedTable& t : f.tables)
        if (Status s = out_.EndTable(t.id); !s.ok()) return s;
    return out_.EndTable(main_);
  }

 private:
  static constexpr long kProgressStep = 4096;

  struct FieldCodec {
    dbf::FieldSlot slot;
    // Settled once in AddTables, so that Decode need not look the name up for each row.
    bool set;
  };
  struct DecodedTable : SetTable {
    int id = -1;
    // Listed in the order of owner_fields, which is the order in which AddSetRows fills the first
    // columns.
    std::vector<int> owner_columns;  // positions in the owner's row
    std::vector<Value> row;
  };
  struct SetField {
    int row_offset;
    std::vector<DecodedTable> tables;
  };

  // With `keyed` rows (in key order, every key a number) the table is stored
  // by (key, RECNO) when it is clustered, and the decoded tables by their
  // key_order (memberships.h): the order in which their rows (nearly) come.
  Status AddTables(const dbf::Layout& layout, bool keyed) {
    TableShape shape;
    shape.name = table_.spec.name;
    shape.columns.push_back({"RECNO", ColumnType::kInteger});
    shape.indexed = table_.spec.indexed;
    // RECNO completes the key because several rows may share the same order_key value.
    if (keyed && table_.spec.clustered) shape.primary_key = {table_.spec.order_key, "RECNO"};
    for (const dbf::FieldSlot& s : layout.slots) {
      const bool set = IsSetField(table_.spec, s.def.name);
      fields_.push_back({s, set});
      shape.columns.push_back({s.def.name, TypeOf(s.def, set)});
    }
    // The main table is declared before the tables of its sets, and its shape must be complete by
    // then, as SetTablesOf and the search for owner columns read it.
    if (Status s = out_.AddTable(shape, &main_); !s.ok()) return s;
    summary_.tables++;
    for (const dbf::FieldSlot& s : layout.slots) {
      if (!IsSetField(table_.spec, s.def.name)) continue;
      SetField field{s.row_offset, {}};
      for (SetTable& t : SetTablesOf(table_.spec.name, s.def.name, shape, lookups_)) {
        DecodedTable d;
        // Moves the SetTable part into the larger type; the id, owner columns and row are filled
        // in below.
        static_cast<SetTable&>(d) = std::move(t);
        if (keyed) d.shape.primary_key = d.key_order;
        for (const std::string& owner : d.owner_fields)
          for (std::size_t c = 0; c < shape.columns.size(); ++c)
            if (shape.columns[c].name == owner) d.owner_columns.push_back(static_cast<int>(c));
        d.row.resize(d.shape.columns.size());
        if (Status st = out_.AddTable(d.shape, &d.id); !st.ok()) return st;
        summary_.tables++;
        field.tables.push_back(std::move(d));
      }
      sets_.push_back(std::move(field));
    }
    return {};
  }

  Status Decode(const FieldCodec& f, const char* row, long recno, Value& v) {
    const char* p = row + f.slot.row_offset;
    const int w = f.slot.def.width;
    switch (f.slot.def.type) {
      case 'C':
        // The same field type has two readings: a set keeps its raw bytes, other text is
        // converted.
        f.set ? SetValue(p, w, v) : TextValue(p, w, v);
        return {};
      case 'N':
        NumberValue(p, w, f.slot.def.decimals, v);
        return {};
      case 'D':
        DateValue(p, w, v);
        return {};
      case 'L':
        LogicalValue(p, w, v);
        return {};
      case 'M':
        return MemoValue(p, w, recno, v);
      default:
        TextValue(p, w, v);
        return {};
    }
  }

  // A memo field holds a block number in digits. It is first decoded as a number into v, and v is
  // then overwritten with the memo's text.
  Status MemoValue(const char* p, int w, long recno, Value& v) {
    NumberValue(p, w, 0, v);
    // An empty pointer and block 0 both mean that there is no memo, so the value is null and not
    // an empty text.
    if (v.kind == Value::Kind::kNull || (v.kind == Value::Kind::kInteger && v.integer == 0)) {
      v.SetNull();
      return {};
    }
    // A pointer that is not a whole number stops the export, since the text it should lead to
    // cannot be found.
    if (v.kind != Value::Kind::kInteger)
      return Status::Error(table_.path + ": damaged table: record " + std::to_string(recno) +
                           " has the memo block number \"" + v.bytes + "\"");
    if (Status s = memo_.Read(static_cast<long>(v.integer), recno, memo_text_); !s.ok()) return s;
    v.kind = Value::Kind::kText;
    // AppendCp437AsUtf8 adds to what is there, so anything left in v from an earlier row has to go
    // first.
    v.bytes.clear();
    AppendCp437AsUtf8(v.bytes, memo_text_);
    return {};
  }

  // Writes one row for each member of the set and each decoded table whose range includes it. The
  // field must be at least kSetBytes wide.
  Status AddSetRows(SetField& f, const char* row, const std::vector<Value>& owner, long recno) {
    const auto* set = reinterpret_cast<const uint8_t*>(row + f.row_offset);
    for (int byte = 0; byte < kSetBytes; ++byte) {
      // A byte of zero has no members, so its 8 bits need no test.
      if (set[byte] == 0) continue;
      for (int bit = 0; bit < 8; ++bit) {
        if (!((set[byte] >> bit) & 1)) continue;
        // Bits count from the lowest: byte 2 with bit 3 set is member 2 * 8 + 3 = 19.
        const int n = byte * 8 + bit;
        for (DecodedTable& t : f.tables) {
          if (n < t.first || n > t.last) continue;
          // Fills the row from the left: owner values, then the values prepared for member n, then
          // RECNO in the last column. With 2 owner columns and 1 prepared value RECNO lands at
          // position 3. Every column is set anew each time, because AddRow may have taken the
          // previous values.
          std::size_t c = 0;
          for (int o : t.owner_columns) t.row[c++] = owner[static_cast<std::size_t>(o)];
          for (const Value& v : t.columns[n]) t.row[c++] = v;
          t.row[c].SetInteger(recno);
          if (Status s = out_.AddRow(t.id, t.row); !s.ok()) return s;
          ++summary_.rows;
        }
      }
    }
    return {};
  }

  const Found& table_;
  const SetLookups& lookups_;
  Output& out_;
  Progress& progress_;
  Summary& summary_;
  MemoReader memo_;
  std::string memo_text_;
  std::vector<FieldCodec> fields_;
  int main_ = -1;
  std::vector<SetField> sets_;
};

const Found* FindByName(const std::vector<Found>& tables, const std::string& name) {
  for (const Found& t : tables)
    if (t.spec.name == name && t.spec.file == name + ".DBF") return &t;
  return nullptr;
}

// A table that is absent leaves its lookup empty and is no error; one that is present but cannot
// be read ends the export.
Status ReadLookups(const std::vector<Found>& tables, SetLookups& lookups) {
  if (const Found* orgs = FindByName(tables, "ORGS"))
    if (Status s = ReadPoolNames(orgs->path, orgs->spec, "GROUPNAME", lookups.org_names); !s.ok())
      return s;
  if (const Found* sigs = FindByName(tables, "SIGS"))
    if (Status s = ReadPoolNames(sigs->path, sigs->spec, "SIGNAME", lookups.sig_names); !s.ok())
      return s;
  if (const Found* config = FindByName(tables, "CONFIG"))
    if (Status s = ReadSundays(config->path, config->spec, lookups.sundays); !s.ok()) return s;
  return {};
}

// The SQLite file must not take the place of a directory or of a file of
// the database (found before any work is done).
Status CheckTarget(const std::string& target, const std::vector<Found>& tables) {
  struct stat out {};
  // A target that cannot be looked up is passed over here; opening the output deals with it.
  if (stat(target.c_str(), &out) != 0) return {};
  if (S_ISDIR(out.st_mode)) return Status::Error(target + ": is a directory");
  for (const Found& t : tables) {
    struct stat in {};
    // Device and inode identify the file itself, so a link or another spelling of the path is
    // recognised as well.
    if (stat(t.path.c_str(), &in) == 0 && in.st_dev == out.st_dev && in.st_ino == out.st_ino)
      return Status::Error(target + ": is a table of the database; the export never writes there");
  }
  return {};
}

}  // namespace

// Everything that can be refused early is tested before the output is opened, so a wrong directory
// or an unreadable lookup table creates no output.
Status Export(const Request& request, Summary* summary) {
  std::string dir = HostPath(request.database);
  // HostPath may come back empty; the name as given is then used, and stat decides.
  if (dir.empty()) dir = request.database;
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0) return Status::Error(request.database + ": no such directory");
  if (!S_ISDIR(st.st_mode)) return Status::Error(request.database + ": not a directory");
  const std::vector<Found> tables = FindTables(dir);
  if (tables.empty())
    return Status::Error(request.database +
                         ": no database here (none of its tables, such as MEMBERS.DBF, is found)");
  // Only SQLite writes to a single named file, so only that target can coincide with a table.
  if (request.format == Format::kSqlite)
    if (Status s = CheckTarget(request.target, tables); !s.ok()) return s;

  SetLookups lookups;
  if (Status s = ReadLookups(tables, lookups); !s.ok()) return s;

  std::unique_ptr<Output> out;
  Status opened;
  if (request.format == Format::kSqlite) {
    // The library's work on a thread of its own while the tables are read.
    std::unique_ptr<PackedOutput> sqlite;
    opened = OpenSqliteOutput(request.target, &sqlite);
    if (opened.ok()) out = WriteOnThread(std::move(sqlite));
  } else {
    opened = OpenCsvOutput(request.target, &out);
  }
  if (!opened.ok()) return opened;

  long total_bytes = 0;
  // A file whose size cannot be read is left out of the total, which affects the percentage only.
  for (const Found& t : tables)
    if (stat(t.path.c_str(), &st) == 0) total_bytes += static_cast<long>(st.st_size);
  Progress progress(request.progress, total_bytes);
  *summary = {};
  for (const Found& t : tables) {
    if (Status s = TableExport(t, lookups, *out, progress, *summary).Run(); !s.ok()) {
      progress.Abandon();
      // A failure of the writing that came before is the one to report.
      if (Status w = out->Drain(); !w.ok()) return w;
      return s;
    }
  }
  // Nothing counts as exported before this succeeds: the CSV output renames its files into place
  // here, and removes the temporary ones when it is destroyed without it.
  if (Status s = out->Commit(); !s.ok()) {
    progress.Abandon();
    return s;
  }
  progress.Finish("dwxexport: " + std::to_string(summary->tables) + " tables, " +
                  std::to_string(summary->rows) + " rows written to " + request.target);
  return {};
}

}  // namespace dwx::exporter

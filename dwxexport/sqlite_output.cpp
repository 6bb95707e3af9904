// The SQLite output: one table per shape, RECNO its integer primary key or
// the shape's primary key its order (a table without rowid, whose rows go in
// fastest in that order: each at the end of the table's tree, with no
// separate index on the key's first column), the key columns indexed, all in
// one transaction. Rows go in through prepared statements that insert a
// batch of rows at once (a statement's fixed cost then falls on many rows);
// the indexes are made when a table is full, one sort each. The database is
// written under a temporary name with the journal off (a failed export
// removes the whole file, so there is nothing to roll back into) and renamed
// into place once committed.
#include <sqlite3.h>

#include <cctype>
#include <set>

#include "dwxexport/output.h"
#include "dwxexport/packed_rows.h"
#include "dwxexport/pending_file.h"

namespace dwx::exporter {
namespace {

// Rows a batch statement inserts, and the parameters it may have at most
// (the library's smallest limit, of versions before 3.32, is 999).
constexpr int kBatchRows = 64;
constexpr int kMaxParameters = 999;

std::string Quoted(const std::string& name) {
  std::string q = "\"";
  for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
  return q + "\"";
}

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

const char* TypeName(ColumnType t) {
  switch (t) {
    case ColumnType::kInteger:
      return "INTEGER";
    case ColumnType::kReal:
      return "REAL";
    case ColumnType::kText:
      return "TEXT";
    case ColumnType::kBlob:
      return "BLOB";
  }
  return "";
}

// Binds `v` to parameter `n`; its bytes must stay as they are until the step.
void Bind(sqlite3_stmt* st, int n, const PackedValue& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      sqlite3_bind_null(st, n);
      break;
    case Value::Kind::kInteger:
      sqlite3_bind_int64(st, n, v.integer);
      break;
    case Value::Kind::kReal:
      sqlite3_bind_double(st, n, v.real);
      break;
    case Value::Kind::kText:
      sqlite3_bind_text(st, n, v.bytes, static_cast<int>(v.size), SQLITE_STATIC);
      break;
    case Value::Kind::kBlob:
      sqlite3_bind_blob(st, n, v.bytes, static_cast<int>(v.size), SQLITE_STATIC);
      break;
  }
}

void Bind(sqlite3_stmt* st, int n, const Value& v) {
  Bind(st, n,
       PackedValue{v.kind, v.integer, v.real, v.bytes.data(),
                   static_cast<uint32_t>(v.bytes.size())});
}

void Unpacked(const PackedValue& p, Value& v) {
  v.kind = p.kind;
  v.integer = p.integer;
  v.real = p.real;
  if (p.kind == Value::Kind::kText || p.kind == Value::Kind::kBlob) v.bytes.assign(p.bytes, p.size);
}

// The library runs in one thread at a time only: no locks around its calls.
void ConfigureOnce() {
  static const bool configured = [] {
    sqlite3_config(SQLITE_CONFIG_SINGLETHREAD);
    sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
    return true;
  }();
  (void)configured;
}

class SqliteOutput : public PackedOutput {
 public:
  ~SqliteOutput() override {
    for (Table& t : tables_) {
      sqlite3_finalize(t.insert_one);
      sqlite3_finalize(t.insert_batch);
    }
    if (db_ != nullptr) sqlite3_close(db_);
  }

  Status Open(const std::string& file) {
    if (Status s = file_.Create(file); !s.ok()) return s;
    file_.Release();
    ConfigureOnce();
    if (sqlite3_open_v2(file_.temp_path().c_str(), &db_, SQLITE_OPEN_READWRITE, nullptr) !=
        SQLITE_OK)
      return Failed();
    // Written once from start to end by one process: no journal, no syncs
    // on the way (the file is synced once before it is renamed into place).
    // The rows go in at the end of each tree, so a small page cache serves
    // them; and the cache's size is also what the library's sorter holds in
    // memory at once when it makes an index. Sorted in pieces of 512 KiB
    // that stay in the processor's caches, written to temporary files and
    // merged, the keys of a large table in no key order (a stewardship
    // table's MEMBERKEY) are sorted in a third of the time one sort in
    // memory takes: that spends most of it waiting for memory. The
    // temporary files are the library's own (in the system's temporary
    // directory, removed as they are closed).
    return Exec(
        "PRAGMA page_size=8192; PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"
        "PRAGMA locking_mode=EXCLUSIVE; PRAGMA temp_store=FILE; PRAGMA cache_size=-512;"
        "BEGIN");
  }

  bool KeyOrdered() const override { return true; }

  Status AddTable(const TableShape& shape, int* table) override {
    if (!names_.insert(Upper(shape.name)).second)
      return Status::Error(file_.target() + ": two tables named " + shape.name);
    std::string create = "CREATE TABLE " + Quoted(shape.name) + " (";
    std::string one_row = "(";
    const bool by_key = !shape.primary_key.empty();
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
      const Column& c = shape.columns[i];
      create += (i ? ", " : "") + Quoted(c.name) + " " + TypeName(c.type);
      if (c.name == "RECNO" && !by_key) create += " PRIMARY KEY";
      one_row += i ? ",?" : "?";
    }
    one_row += ")";
    if (by_key) {
      create += ", PRIMARY KEY (";
      for (std::size_t i = 0; i < shape.primary_key.size(); ++i)
        create += (i ? ", " : "") + Quoted(shape.primary_key[i]);
      create += ")";
    }
    if (Status s = Exec(create + (by_key ? ") WITHOUT ROWID" : ")")); !s.ok()) return s;

    Table t;
    t.shape = shape;
    const int columns = static_cast<int>(shape.columns.size());
    const int rows = kMaxParameters / columns < kBatchRows ? kMaxParameters / columns : kBatchRows;
    const std::string insert = "INSERT INTO " + Quoted(shape.name) + " VALUES ";
    std::string batch = insert;
    for (int r = 0; r < rows; ++r) batch += (r ? "," : "") + one_row;
    if (!Prepare(insert + one_row, &t.insert_one) || !Prepare(batch, &t.insert_batch))
      return Failed();
    t.pending.assign(static_cast<std::size_t>(rows > 0 ? rows : 1),
                     std::vector<Value>(shape.columns.size()));
    tables_.push_back(std::move(t));
    *table = static_cast<int>(tables_.size()) - 1;
    return {};
  }

  Status AddRow(int table, std::vector<Value>& row) override {
    Table& t = tables_[static_cast<std::size_t>(table)];
    t.pending[t.count++].swap(row);  // the caller gets a waiting row's room back
    if (t.count < t.pending.size()) return {};
    return Flush(t);
  }

  // Whole batches are bound from the packed bytes, which stay until the
  // step; rows short of a batch wait in `pending` as AddRow's do.
  Status AddPacked(int table, const char* rows, std::size_t count) override {
    Table& t = tables_[static_cast<std::size_t>(table)];
    const std::size_t columns = t.shape.columns.size();
    PackedValue v{};
    while (count > 0) {
      if (t.count == 0 && count >= t.pending.size()) {
        int n = 1;
        for (std::size_t i = 0; i < t.pending.size() * columns; ++i) {
          rows = UnpackValue(rows, v);
          Bind(t.insert_batch, n++, v);
        }
        if (Status s = Step(t.insert_batch); !s.ok()) return s;
        count -= t.pending.size();
        continue;
      }
      std::vector<Value>& row = t.pending[t.count++];
      for (std::size_t c = 0; c < columns; ++c) {
        rows = UnpackValue(rows, v);
        Unpacked(v, row[c]);
      }
      --count;
      if (t.count == t.pending.size())
        if (Status s = Flush(t); !s.ok()) return s;
    }
    return {};
  }

  Status EndTable(int table) override {
    Table& t = tables_[static_cast<std::size_t>(table)];
    if (Status s = Flush(t); !s.ok()) return s;
    sqlite3_finalize(t.insert_one);
    sqlite3_finalize(t.insert_batch);
    t.insert_one = t.insert_batch = nullptr;
    t.pending.clear();
    for (const std::string& column : t.shape.indexed) {
      if (!t.shape.primary_key.empty() && t.shape.primary_key.front() == column) continue;
      const std::string index = t.shape.name + "_" + column;
      if (Status s = Exec("CREATE INDEX " + Quoted(index) + " ON " + Quoted(t.shape.name) + " (" +
                          Quoted(column) + ")");
          !s.ok())
        return s;
    }
    return {};
  }

  Status Commit() override {
    if (Status s = Exec("COMMIT"); !s.ok()) return s;
    if (sqlite3_close(db_) != SQLITE_OK) return Failed();
    db_ = nullptr;
    return file_.Commit();
  }

 private:
  struct Table {
    TableShape shape;
    sqlite3_stmt* insert_one = nullptr;
    sqlite3_stmt* insert_batch = nullptr;  // pending.size() rows
    std::vector<std::vector<Value>> pending;
    std::size_t count = 0;  // rows waiting in `pending`
  };

  // Inserts the waiting rows: a full batch at once, else one by one.
  Status Flush(Table& t) {
    const int columns = static_cast<int>(t.shape.columns.size());
    if (t.count == t.pending.size()) {
      int n = 1;
      for (const std::vector<Value>& row : t.pending)
        for (const Value& v : row) Bind(t.insert_batch, n++, v);
      if (Status s = Step(t.insert_batch); !s.ok()) return s;
    } else {
      for (std::size_t r = 0; r < t.count; ++r) {
        for (int c = 0; c < columns; ++c)
          Bind(t.insert_one, c + 1, t.pending[r][static_cast<std::size_t>(c)]);
        if (Status s = Step(t.insert_one); !s.ok()) return s;
      }
    }
    t.count = 0;
    return {};
  }

  // Runs `st` once; the error, if any, is read before the reset clears it.
  Status Step(sqlite3_stmt* st) {
    const Status s = sqlite3_step(st) == SQLITE_DONE ? Status() : Failed();
    sqlite3_reset(st);
    return s;
  }

  bool Prepare(const std::string& sql, sqlite3_stmt** st) {
    return sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), st, nullptr) ==
           SQLITE_OK;
  }

  Status Exec(const std::string& sql) {
    if (sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) return Failed();
    return {};
  }

  Status Failed() {
    const char* why = db_ != nullptr ? sqlite3_errmsg(db_) : "out of memory";
    return Status::Error(file_.target() + ": cannot be written (" + why + ")");
  }

  PendingFile file_;
  sqlite3* db_ = nullptr;
  std::vector<Table> tables_;
  std::set<std::string> names_;
};

}  // namespace

Status OpenSqliteOutput(const std::string& file, std::unique_ptr<PackedOutput>* out) {
  auto output = std::make_unique<SqliteOutput>();
  if (Status s = output->Open(file); !s.ok()) return s;
  *out = std::move(output);
  return {};
}

}  // namespace dwx::exporter

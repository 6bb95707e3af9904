// The CSV output: one NAME.csv per table, UTF-8, a header row of the column
// names, then one record per row, in the form RFC 4180 gives: records end
// with CR LF, a field holding a comma, a double quote, CR or LF is enclosed
// in double quotes with its double quotes doubled. A null is an empty field;
// a blob is written as its bytes in hexadecimal. Each file is written under
// a temporary name and all of them are renamed into place once every table
// is complete.
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <memory>
#include <set>

#include "dwxexport/output.h"
#include "dwxexport/pending_file.h"

namespace dwx::exporter {
namespace {

// Output collects in a buffer of about this size between writes.
constexpr std::size_t kFlushBytes = 1 << 20;

std::string Upper(std::string s) {
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

void AppendField(std::string& out, const char* p, std::size_t n) {
  bool quote = false;
  for (std::size_t i = 0; i < n && !quote; ++i)
    quote = p[i] == ',' || p[i] == '"' || p[i] == '\r' || p[i] == '\n';
  if (!quote) {
    out.append(p, n);
    return;
  }
  out += '"';
  for (std::size_t i = 0; i < n; ++i) {
    if (p[i] == '"') out += '"';
    out += p[i];
  }
  out += '"';
}

void AppendValue(std::string& out, const Value& v) {
  switch (v.kind) {
    case Value::Kind::kNull:
      break;
    case Value::Kind::kInteger:
      out += std::to_string(v.integer);
      break;
    case Value::Kind::kReal:
      out += RealText(v.real);
      break;
    case Value::Kind::kText:
      AppendField(out, v.bytes.data(), v.bytes.size());
      break;
    case Value::Kind::kBlob: {
      static const char kHex[] = "0123456789ABCDEF";
      for (const char c : v.bytes) {
        const auto b = static_cast<uint8_t>(c);
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
      break;
    }
  }
}

class CsvOutput : public Output {
 public:
  ~CsvOutput() override {
    tables_.clear();                     // removes the temporary files
    if (made_dir_) rmdir(dir_.c_str());  // only when nothing else is in it
  }

  Status Open(const std::string& dir) {
    dir_ = dir;
    struct stat st {};
    if (stat(dir.c_str(), &st) == 0) {
      if (!S_ISDIR(st.st_mode)) return Status::Error(dir + ": not a directory");
    } else if (mkdir(dir.c_str(), 0777) == 0) {
      made_dir_ = true;
    } else {
      return Status::Error(dir + ": cannot be made (" + strerror(errno) + ")");
    }
    return {};
  }

  Status AddTable(const TableShape& shape, int* table) override {
    if (!names_.insert(Upper(shape.name)).second)
      return Status::Error(dir_ + ": two tables named " + shape.name);
    auto t = std::make_unique<Table>();
    if (Status s = t->file.Create(dir_ + "/" + shape.name + ".csv"); !s.ok()) return s;
    for (std::size_t i = 0; i < shape.columns.size(); ++i) {
      if (i) t->buffer += ',';
      AppendField(t->buffer, shape.columns[i].name.data(), shape.columns[i].name.size());
    }
    t->buffer += "\r\n";
    tables_.push_back(std::move(t));
    *table = static_cast<int>(tables_.size()) - 1;
    return {};
  }

  Status AddRow(int table, std::vector<Value>& row) override {
    Table& t = *tables_[static_cast<std::size_t>(table)];
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i) t.buffer += ',';
      AppendValue(t.buffer, row[i]);
    }
    t.buffer += "\r\n";
    return t.buffer.size() >= kFlushBytes ? Flush(t) : Status();
  }

  Status EndTable(int table) override { return Flush(*tables_[static_cast<std::size_t>(table)]); }

  Status Commit() override {
    for (auto& t : tables_)
      if (Status s = t->file.Sync(); !s.ok()) return s;
    for (auto& t : tables_)
      if (Status s = t->file.Commit(); !s.ok()) return s;
    made_dir_ = false;
    return {};
  }

 private:
  struct Table {
    PendingFile file;
    std::string buffer;
  };

  static Status Flush(Table& t) {
    Status s = t.file.Write(t.buffer.data(), t.buffer.size());
    t.buffer.clear();
    return s;
  }

  std::string dir_;
  bool made_dir_ = false;
  std::vector<std::unique_ptr<Table>> tables_;
  std::set<std::string> names_;
};

}  // namespace

Status OpenCsvOutput(const std::string& dir, std::unique_ptr<Output>* out) {
  auto output = std::make_unique<CsvOutput>();
  if (Status s = output->Open(dir); !s.ok()) return s;
  *out = std::move(output);
  return {};
}

}  // namespace dwx::exporter

// New tables: the fields checked and stored as the format wants them, the
// file written under a temporary name and given its own when complete, with
// its memo file when it has a memo field.
#include <fcntl.h>

#include <cerrno>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"
#include "toolkit/table_internal.h"
#include "toolkit/table_layer.h"

namespace dwx {
namespace tables {
namespace {

bool ValidName(const std::string& n) {
  if (n.empty() || n.size() > dbf::kMaxNameLength) return false;
  for (char c : n)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
      return false;
  return true;
}

// The field list as stored: upper-case names, D 8, L 1, M 10, decimals for N only.
bool NormaliseFields(const std::vector<FieldDef>& in, std::vector<FieldDef>* out) {
  out->clear();
  long row = 1;
  for (FieldDef f : in) {
    if (!ValidName(f.name)) return false;
    f.name = Upper(f.name);
    f.type = static_cast<char>(Upper(std::string(1, f.type))[0]);
    switch (f.type) {
      case 'C':
        if (f.width < 1 || f.width > 255) return false;
        f.decimals = 0;
        break;
      case 'N':
        if (f.width < 1 || f.width > 20 || f.decimals < 0 || f.decimals >= f.width) return false;
        break;
      case 'D':
        f.width = 8;
        f.decimals = 0;
        break;
      case 'L':
        f.width = 1;
        f.decimals = 0;
        break;
      case 'M':
        f.width = 10;
        f.decimals = 0;
        break;
      default:
        return false;
    }
    row += f.width;
    out->push_back(f);
  }
  return !out->empty() && out->size() <= 1000 && row <= 65535;
}

bool WriteNewFile(const std::string& name, const std::string& bytes, const char* op) {
  std::string path = HostPath(name);
  if (path.empty()) return Fail(kErrPathNotFound, "Path not found: " + name + " [" + op + "]");
  // The file takes its name only when it is complete: a table cut short by
  // a full disk or a crash would be taken for an existing one by the next
  // run (the stewardship table is opened when it is there).
  const std::string part = path + "~";
  int fd = hostio::Open(part, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return Fail(ErrnoCode(errno), "Cannot create file: " + name + " [" + op + "]");
  bool ok = hostio::WriteAt(fd, bytes.data(), bytes.size(), 0);
  if (!hostio::Close(fd)) ok = false;
  if (ok && hostio::Rename(part, path)) return true;
  const int err = errno;
  hostio::Erase(part);
  if (ok) return Fail(ErrnoCode(err), "Cannot create file: " + name + " [" + op + "]");
  return Fail(kErrWriteFault, "Disk write error: " + name + " [" + op + "]");
}

}  // namespace

std::string WithExtension(const std::string& name, const std::string& ext) {
  std::size_t slash = name.find_last_of("/\\:");
  std::size_t dot = name.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) return name;
  return name + "." + ext;
}

std::string MemoName(const std::string& table_name) {
  std::string n = table_name;
  std::size_t slash = n.find_last_of("/\\:");
  std::size_t dot = n.rfind('.');
  if (dot != std::string::npos && (slash == std::string::npos || dot > slash)) n.resize(dot);
  return n + ".DBT";
}

}  // namespace tables

using namespace tables;

std::string FreshMemoFile() {
  std::string block(512, '\0');
  block[0] = 1;  // next free block
  return block + static_cast<char>(dbf::kEndOfFile);
}

bool CreateDbf(const std::string& file, const std::vector<FieldDef>& fields) {
  std::vector<FieldDef> stored;
  if (!NormaliseFields(fields, &stored)) RunError(kErrBadDefinition);
  ClockReading c = ClockNow();
  std::string bytes = dbf::NewTableHeader(stored, c.year, c.month, c.day);
  bytes += static_cast<char>(dbf::kEndOfFile);
  std::string name = WithExtension(file, "DBF");
  if (!WriteNewFile(name, bytes, "CreateDbf")) return false;
  for (const FieldDef& f : stored)
    if (f.type == 'M') return WriteNewFile(MemoName(name), FreshMemoFile(), "CreateDbf");
  return true;
}

bool CopyStruTo(const std::string& file) {
  if (!NeedTable("CopyStruTo")) return false;
  if (Cur().table->fields.empty())
    return Fail(kErrNoTable, "No fields: " + Cur().table->name + " [CopyStruTo]");
  return CreateDbf(file, Cur().table->fields);
}

std::vector<FieldDef> Fields(int area) {
  Area* a = AreaAt(area);
  if (a == nullptr || !a->table) return {};
  return a->table->fields;
}

int RecordImageSize(const std::vector<FieldDef>& fields) {
  return dbf::MakeLayout(fields).image_size;
}

}  // namespace dwx

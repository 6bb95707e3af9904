// USE: a table opened in a work area. A disk table's header is read and
// checked before anything of it is used (dbf_format.h draws it); a table
// from another writer is read where it makes sense, a damaged one refused
// with what is wrong with it.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>

#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/strings.h"
#include "toolkit/table_layer.h"

namespace dwx {
namespace tables {
namespace {

std::string BaseName(const std::string& name) {
  std::size_t slash = name.find_last_of("/\\:");
  std::string base = slash == std::string::npos ? name : name.substr(slash + 1);
  std::size_t dot = base.rfind('.');
  if (dot != std::string::npos && dot > 0) base.resize(dot);
  return base;
}

bool Damaged(const std::string& name, const std::string& what) {
  return Fail(kErrDamagedTable, "Table file damaged: " + name + " (" + what + ") [USE]");
}

bool KnownType(char c) {
  return c == 'C' || c == 'N' || c == 'F' || c == 'D' || c == 'L' || c == 'M';
}

// The same file open in another area: its file must hold the rows it
// wrote, and its header tell the rows it appended, before it is read here.
// True when there was one.
bool FlushSameFile(const struct stat& st) {
  bool flushed = false;
  for (Area& other : Layer().areas)
    if (other.table && other.table->fd >= 0) {
      struct stat ot {};
      if (fstat(other.table->fd, &ot) == 0 && ot.st_dev == st.st_dev && ot.st_ino == st.st_ino) {
        FlushTable(*other.table, "USE", true);
        flushed = true;
      }
    }
  return flushed;
}

// The field descriptors of the header after its first 32 bytes, up to the
// terminator, each checked; F fields are read as N.
bool ReadDescriptors(const std::string& name, const std::string& rest,
                     std::vector<FieldDef>* fields) {
  for (std::size_t at = 0; at < rest.size() && static_cast<uint8_t>(rest[at]) != dbf::kTerminator;
       at += dbf::kDescriptorSize) {
    if (at + dbf::kDescriptorSize > rest.size())
      return Damaged(name, "field descriptor cut by the header length");
    FieldDef f = dbf::DecodeDescriptor(reinterpret_cast<const uint8_t*>(rest.data() + at));
    const std::string which = "field " + std::to_string(fields->size() + 1);
    if (f.name.empty()) return Damaged(name, which + " has no name");
    if (!KnownType(f.type))
      return Damaged(name, which + " (" + f.name + ") has the unknown type " +
                               std::to_string(static_cast<unsigned char>(f.type)));
    if (f.width == 0) return Damaged(name, which + " (" + f.name + ") has width 0");
    if (f.type == 'F') f.type = 'N';
    if (f.type != 'N') f.decimals = 0;
    if (f.type == 'N' && f.decimals >= f.width)
      return Damaged(name, which + " (" + f.name + ") has more decimals than width");
    fields->push_back(f);
  }
  if (fields->empty()) return Damaged(name, "no field descriptors");
  return true;
}

// Reads and checks the header of an opened disk table.
bool LoadHeader(Table& t) {
  struct stat st {};
  if (fstat(t.fd, &st) != 0) return Fail(kErrReadFault, "Disk read error: " + t.name + " [USE]");
  if (!S_ISREG(st.st_mode))
    return Fail(kErrAccessDenied, "File access denied: " + t.name + " [USE]");
  if (FlushSameFile(st) && fstat(t.fd, &st) != 0)
    return Fail(kErrReadFault, "Disk read error: " + t.name + " [USE]");
  const long long size = st.st_size;
  uint8_t head[dbf::kHeaderSize];
  if (size < static_cast<long long>(dbf::kHeaderSize) ||
      hostio::ReadAt(t.fd, head, sizeof head, 0) != static_cast<int64_t>(sizeof head))
    return Damaged(t.name, "header shorter than 32 bytes");
  dbf::Header h = dbf::DecodeHeader(head);
  if (h.header_length < dbf::kHeaderSize + dbf::kDescriptorSize + 1)
    return Damaged(t.name, "header length " + std::to_string(h.header_length) + " too small");
  if (h.header_length > size)
    return Damaged(t.name, "header length " + std::to_string(h.header_length) +
                               " beyond the file size " + std::to_string(size));
  std::string rest(h.header_length - dbf::kHeaderSize, '\0');
  if (hostio::ReadAt(t.fd, rest.data(), rest.size(), dbf::kHeaderSize) !=
      static_cast<int64_t>(rest.size()))
    return Damaged(t.name, "header cut short");
  std::vector<FieldDef> fields;
  if (!ReadDescriptors(t.name, rest, &fields)) return false;
  t.fields = fields;
  t.layout = dbf::MakeLayout(fields);
  if (h.row_length != t.layout.row_length)
    return Damaged(t.name, "row length " + std::to_string(h.row_length) +
                               " does not match the fields (" +
                               std::to_string(t.layout.row_length) + ")");
  t.header_length = h.header_length;
  const long long held = (size - h.header_length) / h.row_length;
  t.count = static_cast<long>(h.records);
  if (static_cast<long long>(h.records) > held) {
    Warn(t.name + ": the header gives " + std::to_string(h.records) + " records, the file holds " +
         std::to_string(held) + "; reading " + std::to_string(held) + " [USE]");
    t.count = static_cast<long>(held);
  }
  return true;
}

std::string SizeMismatch(const std::string& name) {
  return "Database record/buffer size mismatch: " + name + " [USE]";
}

// Size check and buffer binding for a table with fields.
bool BindBuffer(Area& a, void* buffer, int size) {
  Table& t = *a.table;
  if (buffer == nullptr && size == 0) {
    a.buffer = nullptr;
    a.size = 0;
    a.scratch.assign(static_cast<std::size_t>(t.layout.image_size), 0);
    return true;
  }
  if (buffer == nullptr || size != t.layout.image_size)
    return Fail(kErrBufferSize, SizeMismatch(t.name));
  a.buffer = static_cast<uint8_t*>(buffer);
  a.size = size;
  return true;
}

// The words of a USE spec: the name, then " ALIAS alias", " READONLY",
// " VIRTUAL FILE", " LINKED LIST" in any order.
struct UseSpec {
  std::string name;
  std::string alias;  // "" when none is given
  bool is_virtual = false;
  bool is_list = false;
  bool read_only = false;  // a table only read: never opened for writing
};

UseSpec ParseUseSpec(const std::string& s) {
  UseSpec u;
  std::string up = Upper(s);
  std::size_t cut = s.size();
  auto option = [&](const std::string& word) {
    std::size_t at = up.find(word);
    if (at == std::string::npos) return false;
    if (at < cut) cut = at;
    return true;
  };
  u.is_virtual = option(" VIRTUAL FILE");
  u.is_list = option(" LINKED LIST");
  u.read_only = option(" READONLY");
  std::size_t at_alias = up.find(" ALIAS ");
  if (at_alias != std::string::npos) {
    if (at_alias < cut) cut = at_alias;
    std::string rest = Trim(s.substr(at_alias + 7));
    std::size_t blank = rest.find(' ');
    u.alias = blank == std::string::npos ? rest : rest.substr(0, blank);
  }
  u.name = RTrim(s.substr(0, cut));
  return u;
}

// A VIRTUAL FILE or a LINKED LIST in the area, standing at its end.
bool OpenInMemory(Area& a, const UseSpec& u, void* buffer, int size) {
  auto t = std::make_unique<Table>();
  t->kind = u.is_list ? Kind::kList : Kind::kVirtual;
  t->name = u.name;
  a.alias = u.alias.empty() ? BaseName(u.name) : u.alias;
  if (u.is_list) {
    if (size < 0 || (size > 0 && buffer == nullptr))
      return Fail(kErrBufferSize, SizeMismatch(u.name));
    t->list_size = size;
  }
  // A virtual file's fields, and with them the size check, come with CopyStruFrom.
  a.buffer = static_cast<uint8_t*>(buffer);
  a.size = size;
  a.table = std::move(t);
  a.recno = 1;
  a.eof = true;
  return true;
}

// A disk table in the area, on its first visible record.
bool OpenDisk(Area& a, const UseSpec& u, void* buffer, int size) {
  auto t = std::make_unique<Table>();
  t->name = WithExtension(u.name, "DBF");
  std::string path = HostPath(t->name);
  if (path.empty()) return Fail(kErrPathNotFound, "Path not found: " + t->name + " [USE]");
  t->fd = u.read_only ? -1 : hostio::Open(path, O_RDWR);
  if (u.read_only || (t->fd < 0 && (errno == EACCES || errno == EROFS || errno == EPERM))) {
    t->fd = hostio::Open(path, O_RDONLY);
    t->read_only = true;
  }
  if (t->fd < 0) {
    int code = ErrnoCode(errno);
    if (code == kErrFileNotFound) return Fail(code, "File not found: " + t->name + " [USE]");
    return Fail(code, "Cannot open file: " + t->name + " [USE]");
  }
  if (!LoadHeader(*t)) return false;
  AllocateBuffer(*t);
  a.table = std::move(t);
  a.alias = u.alias.empty() ? BaseName(u.name) : u.alias;
  if (!BindBuffer(a, buffer, size)) {
    a.table.reset();
    a.alias.clear();
    return false;
  }
  a.found = false;
  return TopInRecordOrder("USE");
}

}  // namespace
}  // namespace tables

using namespace tables;

bool USE(const std::string& spec, void* buffer, int size) {
  CloseArea(Layer().current, "USE");
  std::string s = Trim(spec);
  if (s.empty()) return true;
  EnsureExitHook();
  const UseSpec u = ParseUseSpec(s);
  if (u.name.empty()) return Fail(kErrFileNotFound, "No file name: " + spec + " [USE]");
  if (u.is_list || u.is_virtual) return OpenInMemory(Cur(), u, buffer, size);
  return OpenDisk(Cur(), u, buffer, size);
}

bool CopyStruFrom(int area) {
  if (!NeedTable("CopyStruFrom")) return false;
  Area& a = Cur();
  if (a.table->kind != Kind::kVirtual)
    return Fail(kErrNoTable, "Not a virtual file: " + a.table->name + " [CopyStruFrom]");
  Area* from = AreaAt(area);
  if (from == nullptr || !from->table || from->table->fields.empty())
    return Fail(kErrNoTable,
                "No database in use in area " + std::to_string(area) + " [CopyStruFrom]");
  Table& t = *a.table;
  t.fields = from->table->fields;
  t.layout = dbf::MakeLayout(t.fields);
  MemRelease(t.charged);
  t.charged = 0;
  t.rows.clear();
  if (!BindBuffer(a, a.buffer, a.size)) {
    t.fields.clear();
    t.layout = dbf::Layout();
    return false;
  }
  return ReadInto(Layer().current, 1, "CopyStruFrom");
}

}  // namespace dwx

/*
 * Runs one index check in a child process and brings its result back through a pipe. Start
 * launches this same program with the job in an environment variable, RunTreeApart does the work
 * there and writes a flat byte string to standard output, and Collect reads and decodes it. The
 * Put calls in RunTreeApart and the Get calls in Collect must name the same values in the same
 * order, as nothing in the bytes tells them apart. Each successful Start is matched by one wait,
 * in Collect or through the destructor.
 */
#include "dwxcheck/tree_apart.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "catalogue/database.h"
#include "toolkit/error.h"
#include "toolkit/table.h"

extern char** environ;

namespace dwx::check {
namespace {

constexpr char kSelf[] = "/proc/self/exe";

// Writes the integer in the machine's own byte order, which suits a reader that is the same
// program on the same machine.
void Put(std::string& out, int64_t n) {
  out.append(reinterpret_cast<const char*>(&n), sizeof n);
}
// The length goes first, so text may hold any byte: "abc" becomes 8 bytes for the number 3 and
// then 3 more.
void Put(std::string& out, const std::string& text) {
  Put(out, static_cast<int64_t>(text.size()));
  out += text;
}
bool Get(std::string_view& in, int64_t& n) {
  if (in.size() < sizeof n) return false;
  std::memcpy(&n, in.data(), sizeof n);
  in.remove_prefix(sizeof n);
  return true;
}
bool Get(std::string_view& in, std::string& text) {
  int64_t n = 0;
  // The negative test precedes the conversion to unsigned, and the length is compared with what is
  // left before anything is copied.
  if (!Get(in, n) || n < 0 || static_cast<uint64_t>(n) > in.size()) return false;
  text.assign(in.data(), static_cast<std::size_t>(n));
  in.remove_prefix(static_cast<std::size_t>(n));
  return true;
}

bool WriteAll(int fd, const std::string& data) {
  const char* p = data.data();
  std::size_t n = data.size();
  while (n > 0) {
    // A pipe may accept only part of the data, so the loop goes on from where the last write
    // ended; an interrupting signal is no failure.
    const ssize_t w = write(fd, p, n);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) return false;
    p += w;
    n -= static_cast<std::size_t>(w);
  }
  return true;
}

// The catalogue's entry of table `file` (a stewardship table by its stem).
bool FindTable(const std::string& file, TableEntry& entry) {
  std::vector<TableEntry> tables = DatabaseTables();
  tables.push_back(StwWorkTable());
  tables.push_back(ReportsTable());
  // More than 4 characters are required, so that a bare ".DBN" does not give an empty stem.
  if (file.size() > 4 && file.compare(file.size() - 4, 4, ".DBN") == 0)
    tables.push_back(StewardshipTable(file.substr(0, file.size() - 4)));
  for (const TableEntry& t : tables)
    if (t.file == file) {
      entry = t;
      return true;
    }
  return false;
}

}  // namespace

// Waits for a result nobody fetched, which can block until the child ends. Without it the child
// would stay unreaped and the pipe open.
TreeApart::~TreeApart() {
  if (running()) {
    TreeResult ignored;
    Collect(ignored);
  }
}

bool TreeApart::Start(const std::string& table, const std::string& index) {
  int fds[2];
  // Close-on-exec keeps the pipe out of other children started meanwhile; one holding the writing
  // end would delay the end of the data. The copy made on standard output does not carry the flag,
  // so this child keeps that one.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  const std::string variable = std::string(kTreeApartVariable) + "=" + table + " " + index;
  std::vector<char*> env;
  // Drops an inherited setting of the variable, so that the child finds only the one added below.
  for (char** e = environ; *e != nullptr; ++e)
    if (std::strncmp(*e, kTreeApartVariable, sizeof kTreeApartVariable - 1) != 0) env.push_back(*e);
  env.push_back(const_cast<char*>(variable.c_str()));
  env.push_back(nullptr);
  char name[] = "dwxcheck";
  char* argv[] = {name, nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, kSelf, &actions, nullptr, argv, env.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent has to give up its writing end, or the read in Collect would wait forever for the
  // end of the data.
  close(fds[1]);
  if (spawned != 0) {
    close(fds[0]);
    return false;
  }
  pid_ = pid;
  fd_ = fds[0];
  return true;
}

bool TreeApart::Collect(TreeResult& result) {
  std::string in;
  char buffer[1 << 16];
  // Reads to the end before waiting for the process: a child whose result exceeds the pipe's
  // capacity blocks in its write and could not exit until someone reads.
  for (;;) {
    const ssize_t r = read(fd_, buffer, sizeof buffer);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    in.append(buffer, static_cast<std::size_t>(r));
  }
  close(fd_);
  fd_ = -1;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  // Marks the child as gone, so that the destructor does not wait for it again.
  pid_ = -1;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return false;
  std::string_view rest = in;
  int64_t code = 0, count = 0;
  if (!Get(rest, code) || !Get(rest, result.message) || !Get(rest, count) || count < 0)
    return false;
  result.code = static_cast<int>(code);
  result.found.clear();
  // A count larger than the data ends at the first Get that runs short. On false, result may
  // already be partly filled and is not to be used.
  for (int64_t i = 0; i < count; ++i) {
    int64_t fault = 0, node = 0, record = 0;
    std::string text;
    if (!Get(rest, fault) || !Get(rest, node) || !Get(rest, record) || !Get(rest, text))
      return false;
    result.found.push_back({static_cast<IndexFault>(fault), static_cast<long>(node),
                            static_cast<long>(record), std::move(text)});
  }
  // Bytes left over mean that writer and reader disagree, so the whole result is refused.
  return rest.empty();
}

// Gives 0 when the result was written, 1 when writing failed and 2 when the job could not be set
// up. Collect takes anything but 0 as no result.
int RunTreeApart(const std::string& value) {
  const std::size_t blank = value.find(' ');
  if (blank == std::string::npos) return 2;
  const std::string table = value.substr(0, blank), index = value.substr(blank + 1);
  TableEntry t;
  if (!FindTable(table, t)) return 2;
  std::vector<IndexEntry> indexes = t.indexes;
  for (const IndexEntry& e : AttnfixIndexes(*t.sheet)) indexes.push_back(e);
  // Points into the local list, which must not grow after this.
  const IndexEntry* entry = nullptr;
  for (const IndexEntry& e : indexes)
    if (e.file == index) entry = &e;
  if (entry == nullptr) return 2;
  // As the check opens the table (check.cpp), so that the engine sees the
  // same record count and key length.
  SetErrorStop(false);
  Select(t.area);
  ClearError();
  if (!USE(t.file + " READONLY", t.buffer, t.size)) return 2;
  // Clears what opening the table may have left, so that the code sent below belongs to the index
  // check.
  ClearError();
  const std::vector<IndexFinding> found = CheckIndexFile(entry->key, entry->file);
  std::string out;
  Put(out, ErrorCode());
  Put(out, ErrorMessage());
  Put(out, static_cast<int64_t>(found.size()));
  for (const IndexFinding& f : found) {
    Put(out, static_cast<int64_t>(f.fault));
    Put(out, static_cast<int64_t>(f.node));
    Put(out, static_cast<int64_t>(f.record));
    Put(out, f.text);
  }
  return WriteAll(STDOUT_FILENO, out) ? 0 : 1;
}

}  // namespace dwx::check

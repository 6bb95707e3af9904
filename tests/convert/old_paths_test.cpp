// Paths and names are data: the old directory typed at the prompt, the drive
// mappings, the names of the stewardship files found in the old directory,
// and the entries already in the new directory. Each bad one gets its own
// message; nothing is written outside the new directory, nothing is written
// through a link, and the old data is only ever read.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/old_data.h"
#include "convert/support/convert_run.h"
#include "index/index.h"
#include "test_support/host_env.h"
#include "test_support/temp_dir.h"
#include "toolkit/files.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"

namespace dwx::test {
namespace {

namespace fs = std::filesystem;

const char kGiveUpBox[] = "Please determine the name of the directory";
const char kRetryQuestion[] = "Do you want to enter the directory name again? (Y/n)";

// Every file of the tree except the new directory and the run's own files:
// what must be the same before and after a run.
bool RunFile(const std::string& name) {
  for (const char* f : {"screens.txt", "run.out", "run.err", "make.out", "make.err"})
    if (name == f) return true;
  return false;
}

Snapshot OutsideTheNewDirectory(const ConvertTree& tree) {
  Snapshot s = TakeSnapshot(tree.root());
  for (auto it = s.begin(); it != s.end();) {
    if (RunFile(it->first) || it->first.rfind("DWXO20/", 0) == 0) {
      it = s.erase(it);
    } else {
      ++it;
    }
  }
  return s;
}

// The names of the files that differ between two snapshots.
std::vector<std::string> Changed(const Snapshot& before, const Snapshot& after) {
  std::vector<std::string> names;
  for (const auto& [name, bytes] : before) {
    const auto it = after.find(name);
    if (it == after.end() || it->second != bytes) names.push_back(name);
  }
  for (const auto& [name, bytes] : after) {
    if (before.count(name) == 0) names.push_back(name);
  }
  return names;
}

// Every entry name under the tree (files, links, directories), for "nothing
// new outside the new directory" where a snapshot of file contents would not
// see an empty file or a link.
std::vector<std::string> EntriesOutsideTheNewDirectory(const ConvertTree& tree) {
  std::vector<std::string> names;
  for (auto it = fs::recursive_directory_iterator(tree.root()); it != fs::end(it); ++it) {
    const std::string rel = it->path().lexically_relative(tree.root()).string();
    if (rel == "DWXO20") {
      it.disable_recursion_pending();
      continue;
    }
    if (!RunFile(rel)) names.push_back(rel);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The typed path: each entry either opens the old tables or gets the box
// that says what is wrong with it, and the choice to type it again.
TEST(TypedOldPath, EachEntryOpensTheTablesOrSaysWhy) {
  struct Case {
    const char* entry;
    std::map<std::string, std::string> env;  // "%" stands for the tree's root
    std::vector<std::string> shown;          // texts of the box; empty: the tables open
  };
  const Case cases[] = {
      // Accepted as they always were.
      {"c:/old/", {}, {}},
      {"C:\\DWXO20\\..\\OLD", {}, {}},  // the user's own way to the old data
      {"..\\old", {}, {}},
      {"c:\\link", {}, {}},  // a link the user made to the old data
      {"e:", {{"DWX_DRIVE_E", "%/OLD"}}, {}},
      // Refused, each with its reason.
      {"q:\\old", {}, {"There is no drive Q: on this computer", "(you entered Q:\\OLD)."}},
      {"d:\\old",
       {{"DWX_DRIVE_D", "%/MISSING"}},
       {"Drive D: is not ready", "(you entered D:\\OLD)."}},
      {"d:\\old",
       {{"DWX_DRIVE_D", "%/OLD/CODES.DBF"}},
       {"Drive D: is not ready", "(you entered D:\\OLD)."}},
      {"d:\\old",
       {{"DWX_DRIVE_D", "%/" + std::string(5000, 'X')}},
       {"Drive D: is not ready", "(you entered D:\\OLD)."}},
      {"c:\\old\\codes.dbf",
       {},
       {"The name you entered (C:\\OLD\\CODES.DBF)", "is a file, not a directory."}},
      {"c:\\old\\nope", {}, {"Was not able to find the directory name", "(C:\\OLD\\NOPE)"}},
      {"c:\\\xC3\xA4lt", {}, {"Was not able to find the directory name"}},
      {"c:\\..\\..\\..\\etc", {}, {"Was not able to find the directory name"}},
  };
  for (const Case& c : cases) {
    ConvertTree tree;
    tree.MakeOldData({"--members", "4", "--clean", "--years", "1990"});
    fs::create_directory_symlink(tree.old_dir(), tree.root() / "LINK");
    std::map<std::string, std::string> env;
    for (const auto& [k, v] : c.env) {
      std::string value = v;
      if (value[0] == '%') value = tree.root().string() + value.substr(1);
      env[k] = value;
    }
    const Snapshot before = OutsideTheNewDirectory(tree);
    const std::vector<std::string> entries = EntriesOutsideTheNewDirectory(tree);
    const RunResult r = tree.Run(std::string(c.entry) + "<Enter>N<Enter>", env);
    EXPECT_EQ(r.exit_code, 0) << c.entry << r.stderr_text;
    if (c.shown.empty()) {
      EXPECT_FALSE(r.Shown(kRetryQuestion)) << c.entry;
      EXPECT_TRUE(fs::exists(tree.new_dir() / "MEMBERS.DBF")) << c.entry;
      EXPECT_TRUE(fs::exists(tree.new_dir() / "1990.DBN")) << c.entry;
    } else {
      const Screen* box = r.Find(kRetryQuestion);
      ASSERT_NE(box, nullptr) << c.entry;
      for (const std::string& text : c.shown) EXPECT_TRUE(box->Contains(text)) << c.entry << text;
      EXPECT_TRUE(r.Shown(kGiveUpBox)) << c.entry;
      EXPECT_FALSE(fs::exists(tree.new_dir() / "MEMBERS.DBF")) << c.entry;
    }
    EXPECT_EQ(Changed(before, OutsideTheNewDirectory(tree)), std::vector<std::string>{}) << c.entry;
    EXPECT_EQ(EntriesOutsideTheNewDirectory(tree), entries) << c.entry;
  }
}

// The log's lines, code page 437 bytes as they are.
std::vector<std::string> LogLines(const fs::path& file) {
  const std::string text = ReadText(file);
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 2;
  }
  return lines;
}

// The line after "Found an old Steward file named: <shown>", or "" when the
// log has no such block.
std::string RefusalOf(const std::vector<std::string>& log, const std::string& shown) {
  for (std::size_t i = 0; i + 1 < log.size(); ++i) {
    if (log[i] == "Found an old Steward file named: " + shown) return log[i + 1];
  }
  return "";
}

// Names found by the directory search become the names of new files: only
// DOS file names of the old directory's own files are used; every other one
// is named in the log with its reason, and none leads a write elsewhere.
TEST(StewardFileNames, OnlyDosNamesOfTheOldDirectoryBecomeNewFiles) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "6", "--clean", "--years", "1990"});
  const fs::path old = tree.old_dir();
  const fs::path gifts = old / "1990.DBG";
  fs::create_directory(tree.root() / "ELSE");
  fs::copy_file(gifts, tree.root() / "ELSE" / "X.DBG");
  const std::string long_name(120, 'L');
  for (const std::string& name :
       {std::string("..\\EVIL.DBG"), std::string("..\\OLD\\INTO.DBG"), std::string("C:TOROOT.DBG"),
        std::string("A ALIAS B.DBG"), std::string(".DBG"), std::string("LONGERNAME.DBG"),
        std::string("\xC3\x84RA.DBG"), std::string("CTRL\x01.DBG"), std::string("1990.dbg"),
        long_name + ".DBG"}) {
    fs::copy_file(gifts, old / name);
  }
  fs::create_symlink(tree.root() / "ELSE" / "X.DBG", old / "OUT.DBG");
  fs::create_symlink("../ELSE/X.DBG", old / "UP.DBG");
  fs::create_symlink("1990.DBG", old / "INSIDE.DBG");
  ASSERT_EQ(mkfifo((old / "PIPE.DBG").c_str(), 0644), 0);
  fs::create_directory(old / "SUB.DBG");

  const Snapshot before = OutsideTheNewDirectory(tree);
  const std::vector<std::string> entries = EntriesOutsideTheNewDirectory(tree);
  const RunResult r = tree.Run("c:\\old<Enter><Enter><Esc>N");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(Changed(before, OutsideTheNewDirectory(tree)), std::vector<std::string>{});
  EXPECT_EQ(EntriesOutsideTheNewDirectory(tree), entries);

  // The old directory's own files with DOS names are converted.
  for (const char* stem : {"1990", "INSIDE"}) {
    for (const char* ext : {".DBN", ".MEM", ".FUN", ".DTE"})
      EXPECT_TRUE(fs::is_regular_file(tree.new_dir() / (std::string(stem) + ext))) << stem << ext;
  }
  EXPECT_EQ(ReadText(tree.new_dir() / "1990.DBN"), ReadText(tree.new_dir() / "INSIDE.DBN"));
  std::size_t new_tables = 0;
  for (const auto& e : fs::directory_iterator(tree.new_dir()))
    new_tables += e.path().extension() == ".DBN" ? 1 : 0;
  EXPECT_EQ(new_tables, 3u);  // 1990, INSIDE and the current STEWARD

  const std::vector<std::string> log = LogLines(tree.new_dir() / "PROBLEMS.TXT");
  const std::string not_dos = "   >>>>>>>> Its name is not a DOS file name     <<<<<<<<<<<<";
  const std::string too_long =
      "   >>>>>>>> Its name is longer than a DOS file name     <<<<<<<<<<<<";
  const std::string link = "   >>>>>>>> It links outside the old data directory     <<<<<<<<<<<<";
  const std::map<std::string, std::string> expected = {
      {"..\\EVIL.DBG", not_dos},
      {"..\\OLD\\INTO.DBG", not_dos},
      {"C:TOROOT.DBG", not_dos},
      {"A ALIAS B.DBG", not_dos},
      {".DBG", not_dos},
      {"\xC3\x84RA.DBG", not_dos},
      {"CTRL?.DBG", not_dos},
      {"LONGERNAME.DBG", too_long},
      {std::string(37, 'L') + "...", too_long},
      {"1990.dbg", "   >>>>>>>> Its name differs only in case from 1990.DBG     <<<<<<<<<<<<"},
      {"OUT.DBG", link},
      {"UP.DBG", link},
      {"PIPE.DBG", "   >>>>>>>> It is not a file     <<<<<<<<<<<<"},
  };
  for (const auto& [shown, what] : expected) EXPECT_EQ(RefusalOf(log, shown), what) << shown;
  for (const char* converted : {"1990.DBG", "INSIDE.DBG", "SUB.DBG"})
    EXPECT_EQ(RefusalOf(log, converted), "") << converted;
}

// Entries of the new directory named like the files the run creates are
// never written through: a link is replaced by a new file of that name, and
// so is a file that is shared with another directory through a hard link.
TEST(NewDirectoryEntries, LinksNamedLikeNewFilesAreReplacedNotFollowed) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "30", "--seed", "7", "--years", "1990"});
  const fs::path elsewhere = tree.root() / "ELSE";
  fs::create_directory(elsewhere);
  const std::map<std::string, std::string> links = {
      {"MEMBERS.DBF", "members"}, {"CONFIG.DBT", ""},      {"MEM_C.IND", "index"},
      {"PROBLEMS.TXT", "log"},    {"1990.MEM", "steward"}, {"1990.DBN", ""},
      {"MEMKEYS.IND", "keys"}};
  for (const auto& [name, content] : links) {
    const fs::path target = elsewhere / ("TARGET-" + name);
    if (!content.empty()) WriteFileBytes(target.string(), content);
    fs::create_symlink(target, tree.new_dir() / name);
  }
  WriteFileBytes((elsewhere / "SHARED").string(), "shared");
  fs::create_hard_link(elsewhere / "SHARED", tree.new_dir() / "FAMILY_C.IND");

  const Snapshot before = OutsideTheNewDirectory(tree);
  const std::vector<std::string> entries = EntriesOutsideTheNewDirectory(tree);
  // Both caution boxes (MEMBERS.DBF is there), one box of the codes stage,
  // then the list of problems, the viewer and no printing.
  const RunResult r = tree.Run("YYc:\\old<Enter><Enter><Enter><Esc>N");
  ASSERT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_EQ(Changed(before, OutsideTheNewDirectory(tree)), std::vector<std::string>{});
  EXPECT_EQ(EntriesOutsideTheNewDirectory(tree), entries);
  for (const auto& [name, content] : links) {
    EXPECT_FALSE(fs::is_symlink(tree.new_dir() / name)) << name;
    // MEMKEYS.IND, like every file of the key translation, is gone at the end.
    EXPECT_EQ(fs::is_regular_file(tree.new_dir() / name), name != "MEMKEYS.IND") << name;
  }
  EXPECT_EQ(fs::hard_link_count(tree.new_dir() / "FAMILY_C.IND"), 1u);
  EXPECT_NE(ReadText(tree.new_dir() / "PROBLEMS.TXT").find("Please review"), std::string::npos);
}

// Messages name a file as the user knows it: the drive and the directory
// typed, not the host directory behind the drive.
TEST(Messages, NameFilesByTheirDosNames) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "4", "--clean"});
  fs::create_directory(tree.new_dir() / "MEM_C.IND");  // an index the run cannot create
  const RunResult r = tree.Run("c:\\old<Enter>");
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_NE(r.stderr_text.find("Error creating index file: C:\\DWXO20\\MEM_C.IND"),
            std::string::npos)
      << r.stderr_text;
  EXPECT_EQ(r.stderr_text.find(tree.root().string()), std::string::npos) << r.stderr_text;
  EXPECT_TRUE(r.Shown("Error creating index file: C:\\DWXO20\\MEM_C.IND"));
}

// A pipe or a device where an old table or its index should be is no file:
// the run says the table is missing, or that the index cannot be opened,
// instead of waiting for ever on it.
TEST(OldTables, APipeNamedLikeATableIsNoTable) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "4", "--clean"});
  fs::remove(tree.old_dir() / "STATUS.DBF");
  ASSERT_EQ(mkfifo((tree.old_dir() / "STATUS.DBF").c_str(), 0644), 0);
  const RunResult r = tree.Run("c:\\old<Enter><Enter><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.Shown("Could not find the STATUS.DBF database"));
  EXPECT_TRUE(r.Shown("Found 1 datafiles missing!"));
  EXPECT_FALSE(fs::exists(tree.new_dir() / "MEMBERS.DBF"));

  // A pipe for the index: the index cannot be opened, which stops the run.
  ConvertTree other;
  other.MakeOldData({"--members", "4", "--clean"});
  fs::remove(other.old_dir() / "MEMBYNUM.IND");
  ASSERT_EQ(mkfifo((other.old_dir() / "MEMBYNUM.IND").c_str(), 0644), 0);
  const RunResult index = other.Run("c:\\old<Enter>");
  EXPECT_EQ(index.exit_code, 1) << index.stderr_text;
  EXPECT_NE(index.stderr_text.find("Unable to open index: C:\\OLD\\MEMBYNUM.IND"),
            std::string::npos)
      << index.stderr_text;
  EXPECT_FALSE(fs::exists(other.new_dir() / "MEMBERS.DBF"));
}

// The old tables and their index are opened for reading only: the conversion
// works from old data on a read-only disk, and no slip can change it.
TEST(OldTables, AreOpenedForReadingOnly) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "4", "--clean"});
  const fs::path back = fs::current_path();
  fs::current_path(tree.new_dir());
  test::HostEnv env({{"DWX_DRIVE_C", tree.root().string()},
                     {"DWX_KEYS", "c:\\old<Enter>"},
                     {"DWX_SCREEN_DUMP", (tree.root() / "screens.txt").string()}});
  InitScreen();
  InitIndexEngine();
  SetStartDirectory(CurrentDir());
  OpenOldData();
  ASSERT_FALSE(AbortConversion());

  // Every descriptor of this process open on a file of the old directory.
  const std::string old = fs::canonical(tree.old_dir()).string() + "/";
  std::map<std::string, int> modes;
  for (const auto& e : fs::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const fs::path target = fs::read_symlink(e.path(), ec);
    if (ec || target.string().rfind(old, 0) != 0) continue;
    const int fd = std::stoi(e.path().filename().string());
    modes[target.filename().string()] = fcntl(fd, F_GETFL) & O_ACCMODE;
  }
  CloseDatabases();
  fs::current_path(back);
  const std::map<std::string, int> expected = {
      {"CODES.DBF", O_RDONLY},    {"STATUS.DBF", O_RDONLY},   {"PLEDGE.DBF", O_RDONLY},
      {"MEMBRSHP.DBF", O_RDONLY}, {"DWXSETUP.DBF", O_RDONLY}, {"MEMBYNUM.IND", O_RDONLY}};
  EXPECT_EQ(modes, expected);
}

}  // namespace
}  // namespace dwx::test

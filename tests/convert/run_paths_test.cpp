// Headless runs of the real `convert` program through the paths of the run:
// the directory test, the caution boxes, the path entry, missing tables, the
// unposted-work warning, and the end of a run with and without problems.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "convert/support/convert_run.h"
#include "test_support/temp_dir.h"

namespace dwx::test {
namespace {

namespace fs = std::filesystem;

// Each test builds its own ConvertTree, usually fills it with old data, feeds the program one
// string of keys and then judges the run by its exit code, the screens it showed and the files on
// disk. The constants are pieces of box text that Shown, Find and RowOf search for. They must
// follow the program's wording, because a check that a box was not shown also passes when its text
// is merely out of date. Keys are consumed in order, so one box more or less shifts every later
// answer. Snapshots taken around a run show that an abandoned run left the files alone.
const char kChangeDirBox[] = "must first go to DWXO20, the directory for";
const char kCautionBox[] = "!! CAUTION !! CAUTION !! CAUTION !!";
const char kWarningBox[] = "!! WARNING !! WARNING !! WARNING !!";
const char kPathBox[] = "DWX Version 5.6 data files.";
const char kGiveUpBox[] = "Please determine the name of the directory";
const char kSorryBox[] = "Was not able to find the directory name";
const char kTablesOpen[] = "Existing database files are open";
const char kListBox[] = "Next is a list of all the problems found during";
const char kViewerTitle[] = " Review of problems encountered during data conversion. ";
const char kPrintQuestion[] = "Do you want to print the PROBLEMS list? (Y/n)";
const char kStwWorkBox[] = "records in the STW-WORK database will NOT be converted!";

// Deletes the field's shown text before typing a new entry.
std::string Retype(const std::string& entry) {
  std::string keys;
  // Twenty deletions clear the longest entry the field takes, such as C:\ABCDEFGHIJKLMNOPQ with 3
  // + 17 characters.
  for (int i = 0; i < 20; ++i) keys += "<Del>";
  return keys + entry;
}

bool Exists(const fs::path& p) {
  return fs::exists(p);
}

// The screen column (1-based) where `text` starts in a UTF-8 screen row.
int Column(const std::string& row, const std::string& text) {
  const std::size_t at = row.find(text);
  // Zero cannot be mistaken for a position, since real columns start at 1.
  if (at == std::string::npos) return 0;
  int col = 1;
  for (std::size_t i = 0; i < at; ++i) {
    // Bytes of the form 10xxxxxx continue a UTF-8 character and are not counted. With one
    // three-byte border character before the text, `at` is 3, but only its first byte counts and
    // the result is column 2.
    if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++col;
  }
  return col;
}

TEST(RunStart, OutsideTheNewDirectoryAsksToChangeDirectory) {
  ConvertTree tree;
  fs::create_directories(tree.root() / "DWX");
  const RunResult r = tree.Run("<Enter>", {}, tree.root() / "DWX");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  ASSERT_TRUE(r.Shown(kChangeDirBox));
  EXPECT_TRUE(r.Shown("Please change directories   ( cd \\DWXO20 )"));
  EXPECT_FALSE(r.Shown(kPathBox));
  // The program was started in this directory, so a file created before the directory test would
  // show up here.
  EXPECT_TRUE(fs::is_empty(tree.root() / "DWX"));
}

TEST(RunStart, ASubdirectoryOfTheNewDirectoryWillDo) {
  ConvertTree tree;
  fs::create_directories(tree.new_dir() / "WORK");
  // Esc leaves the path entry and Enter closes the box that follows, which ends the run without
  // any old data.
  const RunResult r = tree.Run("<Esc><Enter>", {}, tree.new_dir() / "WORK");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_FALSE(r.Shown(kChangeDirBox));
  EXPECT_TRUE(r.Shown(kPathBox));
}

TEST(RunStart, WithoutNewDataNoCautionBoxes) {
  ConvertTree tree;
  // The new directory holds no MEMBERS.DBF here; the next test adds one and gets the boxes.
  const RunResult r = tree.Run("<Esc><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_FALSE(r.Shown(kCautionBox));
  EXPECT_TRUE(r.Shown(kPathBox));
  EXPECT_TRUE(r.Shown(kGiveUpBox));
}

TEST(RunStart, CautionBoxesGoOnOnlyWithYesTwice) {
  struct Case {
    const char* keys;
    bool warning_shown;
    bool path_box_shown;
  };
  // Both questions default to No, so Enter and Esc stop the run just as N does. The first Y leads
  // only to the second box; YY reaches the path entry, where Esc and Enter end the run.
  const Case cases[] = {
      {"<Enter>", false, false},      {"<Esc>", false, false}, {"N", false, false},
      {"Y<Enter>", true, false},      {"YN", true, false},     {"Y<Esc>", true, false},
      {"YY<Esc><Enter>", true, true},
  };
  for (const Case& c : cases) {
    ConvertTree tree;
    // The content is not a valid table, yet the caution box is still expected, and the snapshot
    // would reveal any change to it.
    WriteFileBytes((tree.new_dir() / "MEMBERS.DBF").string(), "old members");
    const Snapshot before = TakeSnapshot(tree.new_dir());
    const RunResult r = tree.Run(c.keys);
    EXPECT_EQ(r.exit_code, 0) << c.keys << r.stderr_text;
    EXPECT_TRUE(r.Shown(kCautionBox)) << c.keys;
    EXPECT_TRUE(r.Shown("Do you still want to convert your old data files? (y/N)")) << c.keys;
    EXPECT_EQ(r.Shown(kWarningBox), c.warning_shown) << c.keys;
    EXPECT_EQ(r.Shown(kPathBox), c.path_box_shown) << c.keys;
    EXPECT_EQ(TakeSnapshot(tree.new_dir()), before) << c.keys;
  }
}

TEST(PathEntry, TheFieldSitsOnTheBoxsSecondEmptyLine) {
  ConvertTree tree;
  const RunResult r = tree.Run("abc<Esc><Enter>");
  const Screen* s = r.Find("looks something like:  C:\\DWX");
  ASSERT_NE(s, nullptr);
  // Typed text shows upper-cased at column 30, two rows below the example.
  const Screen* typed = r.Find("ABC");
  // Stops the test here, because the lines below dereference the pointer.
  ASSERT_NE(typed, nullptr);
  const int row = typed->RowOf("ABC");
  EXPECT_EQ(row, s->RowOf("looks something like:") + 2);
  // RowOf counts from 1 while the rows vector counts from 0, hence the subtraction.
  EXPECT_EQ(Column(typed->rows[row - 1], "ABC"), 30);
}

TEST(PathEntry, EscGivesUpWithoutChangingAnything) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5"});
  const Snapshot before = TakeSnapshot(tree.root());
  const RunResult r = tree.Run("<Esc><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.Shown(kGiveUpBox));
  EXPECT_FALSE(r.Shown(kTablesOpen));
  Snapshot after = TakeSnapshot(tree.root());
  // The run's own captured output lands under the tree's root, so it is dropped from both
  // snapshots before they are compared.
  after.erase("screens.txt");
  after.erase("run.out");
  after.erase("run.err");
  Snapshot expected = before;
  expected.erase("screens.txt");
  expected.erase("run.out");
  expected.erase("run.err");
  EXPECT_EQ(after, expected);
}

TEST(PathEntry, MissingDirectoryThenRetry) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5", "--clean"});
  // No: give up. Y: the field shows the cleaned entry, which is typed over.
  const RunResult no = tree.Run("c:/nope/<Enter>N<Enter>");
  EXPECT_EQ(no.exit_code, 0) << no.stderr_text;
  EXPECT_TRUE(no.Shown("you entered (C:\\NOPE)"));
  EXPECT_TRUE(no.Shown(kGiveUpBox));

  // Esc at the retry question counts as No.
  const RunResult esc = tree.Run("c:/nope/<Enter><Esc><Enter>");
  EXPECT_TRUE(esc.Shown(kGiveUpBox));

  // Y returns to the field, which still holds C:\NOPE, so Retype clears it first. The Enter is
  // part of the new entry and is pressed after the path. This run comes last because it really
  // converts and fills the new directory.
  const RunResult retry = tree.Run("c:/nope/<Enter>Y" + Retype("c:\\old<Enter>") + "<Esc>");
  EXPECT_TRUE(retry.Shown(kSorryBox));
  EXPECT_FALSE(retry.Shown(kGiveUpBox));
  int path_boxes = 0;
  for (const Screen& s : retry.screens) path_boxes += s.Contains(kPathBox) ? 1 : 0;
  // The path box must appear for the first entry and again for the retry; several captured screens
  // may show the same box, so this is a lower bound.
  EXPECT_GE(path_boxes, 2);
  EXPECT_TRUE(retry.Shown("C:\\NOPE"));
  EXPECT_EQ(retry.exit_code, 0) << retry.stderr_text;
  EXPECT_TRUE(Exists(tree.new_dir() / "MEMBERS.DBF"));
}

TEST(MissingTables, EachMissingTableHasItsBoxThenTheCount) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5"});
  for (const char* name : {"CODES.DBF", "PLEDGE.DBF", "DWXSETUP.DBF"}) {
    fs::remove(tree.old_dir() / name);
  }
  const Snapshot before = TakeSnapshot(tree.new_dir());
  // The first Enter accepts the path, the next three close one box per missing table, and the
  // fifth closes the count.
  const RunResult r = tree.Run("c:\\old<Enter><Enter><Enter><Enter><Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_TRUE(r.Shown("Could not find the CODES.DBF database"));
  // Tables that are present must not be reported between the missing ones.
  EXPECT_FALSE(r.Shown("Could not find the STATUS.DBF database"));
  EXPECT_TRUE(r.Shown("Could not find the PLEDGE.DBF database"));
  EXPECT_FALSE(r.Shown("Could not find the MEMBRSHP.DBF database"));
  // The box names both files because either one satisfies the run, as the next test shows.
  EXPECT_TRUE(r.Shown("Could not find the SYSTEM/DWXSETUP.DBF database"));
  EXPECT_TRUE(r.Shown("Found 3 datafiles missing!"));
  EXPECT_EQ(TakeSnapshot(tree.new_dir()), before);
}

TEST(MissingTables, SystemDbfStandsInForDwxsetup) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5", "--clean", "--system"});
  // Guards the setup: with DWXSETUP.DBF present the run would pass without using its substitute.
  ASSERT_FALSE(Exists(tree.old_dir() / "DWXSETUP.DBF"));
  const RunResult r = tree.Run("c:\\old<Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_FALSE(r.Shown("Could not find"));
  EXPECT_TRUE(Exists(tree.new_dir() / "CONFIG.DBF"));
}

TEST(UnpostedWork, NoStopsBeforeAnythingChangesYesGoesOn) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5", "--clean", "--stw-work", "3"});
  // A lone index without MEMBERS.DBF brings no caution boxes, so the keys below need no answers
  // for them. It must survive the No run and be gone after the Yes run.
  WriteFileBytes((tree.new_dir() / "MEMBYNUM.IND").string(), "leftover");
  const Snapshot before = TakeSnapshot(tree.root());

  const RunResult no = tree.Run("c:\\old<Enter>N");
  EXPECT_EQ(no.exit_code, 0) << no.stderr_text;
  EXPECT_TRUE(no.Shown("The 3 " + std::string(kStwWorkBox)));
  EXPECT_FALSE(no.Shown(kTablesOpen));
  Snapshot after = TakeSnapshot(tree.root());
  for (const char* f : {"screens.txt", "run.out", "run.err"}) after.erase(f);
  // The earlier snapshot was taken before any run, so only the later one needs the output files
  // removed.
  EXPECT_EQ(after, before);

  // The same tree can be used again because the No run left it unchanged.
  const RunResult yes = tree.Run("c:\\old<Enter>Y");
  EXPECT_EQ(yes.exit_code, 0) << yes.stderr_text;
  EXPECT_TRUE(Exists(tree.new_dir() / "MEMBERS.DBF"));
  EXPECT_FALSE(Exists(tree.new_dir() / "MEMBYNUM.IND"));  // an old leftover, erased
}

TEST(UnpostedWork, AnEmptyWorkTableIsNoWarning) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "5", "--clean", "--stw-work", "0"});
  // Makes sure the table exists with no records, so the missing warning is not simply due to a
  // missing file.
  ASSERT_TRUE(Exists(tree.old_dir() / "STW-WORK.DBF"));
  const RunResult r = tree.Run("c:\\old<Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_FALSE(r.Shown(kStwWorkBox));
}

// The stored old path must lead the stewardship stage to the old files
// whatever the user typed.
TEST(OldPath, StewardshipFilesAreFoundForEveryFormOfEntry) {
  struct Case {
    const char* old_dir;  // under the tree's root; "" for the new directory itself
    const char* keys;
  };
  const Case cases[] = {
      {"DWX", "c:/dwx/<Enter>"},                              // slashes, one closing separator
      {"", "   <Enter>"},                                     // blanks: the new directory
      {"ABCDEFGHIJKLMNOPQ", "C:\\ABCDEFGHIJKLMNOPQ<Enter>"},  // all 20 characters
      {"OLD", "..\\old<Enter>"},                              // relative to the new directory
  };
  for (const Case& c : cases) {
    ConvertTree tree;
    // An empty name has to be turned into the new directory, as joining it to the root would put
    // the old data in the root itself.
    const fs::path dir = std::string(c.old_dir).empty() ? tree.new_dir() : tree.root() / c.old_dir;
    tree.MakeOldData({"--members", "6", "--clean", "--years", "1990,1991"}, dir);
    const RunResult r = tree.Run(c.keys);
    EXPECT_EQ(r.exit_code, 0) << c.keys << r.stderr_text;
    // These yearly files appear only if the stewardship stage found the old ones through the
    // stored path.
    for (const char* f : {"1990.DBN", "1990.MEM", "1990.FUN", "1990.DTE", "1991.DBN"}) {
      EXPECT_TRUE(Exists(tree.new_dir() / f)) << c.keys << " " << f;
    }
  }
}

// Old data kept in the new directory keeps its own index there, so the
// conversion can be run again from the same files.
TEST(OldPath, OldDataInTheNewDirectoryKeepsItsIndex) {
  for (const char* entry : {"   <Enter>", "c:\\dwxo20<Enter>"}) {
    ConvertTree tree;
    tree.MakeOldData({"--members", "6", "--clean"}, tree.new_dir());
    // Read before the run, since a MEMBYNUM.IND in the new directory is otherwise erased as a
    // leftover.
    const std::string index = ReadText(tree.new_dir() / "MEMBYNUM.IND");
    const RunResult first = tree.Run(entry);
    EXPECT_EQ(first.exit_code, 0) << entry << first.stderr_text;
    ASSERT_TRUE(Exists(tree.new_dir() / "MEMBYNUM.IND")) << entry;
    EXPECT_EQ(ReadText(tree.new_dir() / "MEMBYNUM.IND"), index) << entry;

    // The first run left a MEMBERS.DBF behind, so the two caution boxes now come first and YY
    // answers them.
    const RunResult again = tree.Run(std::string("YY") + entry);
    EXPECT_EQ(again.exit_code, 0) << entry << again.stderr_text;
    EXPECT_TRUE(again.Shown(kWarningBox)) << entry;
    EXPECT_FALSE(Exists(tree.new_dir() / "MEMKEYS.DBF")) << entry;  // the run went to its end
  }
}

TEST(RunEnd, NoProblemsErasesTheLogAndShowsNoReview) {
  ConvertTree tree;
  tree.MakeOldData({"--members", "8", "--clean"});
  const RunResult r = tree.Run("c:\\old<Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  EXPECT_FALSE(r.Shown(kListBox));
  EXPECT_FALSE(r.Shown(kPrintQuestion));
  EXPECT_FALSE(Exists(tree.new_dir() / "PROBLEMS.TXT"));
  EXPECT_FALSE(Exists(tree.new_dir() / "MEMKEYS.DBF"));
  EXPECT_FALSE(Exists(tree.new_dir() / "MEMKEYS.IND"));
  EXPECT_TRUE(Exists(tree.new_dir() / "MEMBERS.DBF"));
  EXPECT_FALSE(Exists(tree.root() / "printer.out"));
}

// Old data with bad values; the lower-case code category costs one box
// during the codes stage.
RunResult RunWithProblems(ConvertTree& tree, const std::string& print_answer) {
  tree.MakeOldData({"--members", "30", "--seed", "7"});
  // The keys accept the path, close the codes box, close the list box and leave the viewer;
  // print_answer then meets the print question. The member count and seed fix the data, and other
  // values could bring a different number of boxes and put the keys out of step.
  return tree.Run("c:\\old<Enter><Enter><Enter><Esc>" + print_answer);
}

TEST(RunEnd, ProblemsAreReviewedAndPrinted) {
  ConvertTree tree;
  // Y asks for printing and Enter answers the box about aligning the paper.
  const RunResult r = RunWithProblems(tree, "Y<Enter>");
  EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
  const Screen* list = r.Find(kListBox);
  ASSERT_NE(list, nullptr);
  // Compares the starting columns of the box's two lines, which would differ if each were centred
  // on its own.
  EXPECT_EQ(Column(list->rows[list->RowOf(kListBox) - 1], kListBox),
            Column(list->rows[list->RowOf("the conversion process.") - 1], "the conversion"))
      << "the list box is left-aligned";
  const Screen* viewer = r.Find(kViewerTitle);
  ASSERT_NE(viewer, nullptr);
  EXPECT_TRUE(viewer->Contains("Please review the information below and make notes about"));
  EXPECT_TRUE(r.Shown(kPrintQuestion));
  EXPECT_TRUE(r.Shown("the paper is aligned at the top of the page."));
  const std::string log = ReadText(tree.new_dir() / "PROBLEMS.TXT");
  // Searching backwards from position 0 can match only at the very start, so this tests how the
  // log begins.
  EXPECT_EQ(log.rfind("\r\nPlease review the information below", 0), 0u);
  EXPECT_NE(log.find("In the Family: "), std::string::npos);
  EXPECT_EQ(ReadText(tree.root() / "printer.out"), log);
  EXPECT_FALSE(Exists(tree.new_dir() / "MEMKEYS.DBF"));
  EXPECT_FALSE(Exists(tree.new_dir() / "MEMKEYS.IND"));
}

TEST(RunEnd, ProblemsKeptUnprintedOnNoOrEsc) {
  for (const char* answer : {"N", "<Esc>"}) {
    ConvertTree tree;
    const RunResult r = RunWithProblems(tree, answer);
    EXPECT_EQ(r.exit_code, 0) << r.stderr_text;
    EXPECT_TRUE(r.Shown(kPrintQuestion)) << answer;
    EXPECT_TRUE(Exists(tree.new_dir() / "PROBLEMS.TXT")) << answer;
    // The log stays on disk, but nothing may reach the printer.
    EXPECT_FALSE(Exists(tree.root() / "printer.out")) << answer;
    EXPECT_FALSE(Exists(tree.new_dir() / "MEMKEYS.DBF")) << answer;
  }
}

}  // namespace
}  // namespace dwx::test

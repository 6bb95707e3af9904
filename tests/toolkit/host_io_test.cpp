// The host's file calls: the fault switch, SyncWritten, and every file
// operation of the toolkit failing at the host with a message naming its file.
#include "toolkit/host_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <cerrno>
#include <filesystem>
#include <functional>

#include "test_support/host_env.h"
#include "test_support/temp_dir.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/host_io_testing.h"
#include "toolkit/memo.h"
#include "toolkit/output.h"
#include "toolkit/record.h"
#include "toolkit/table.h"

namespace dwx {
namespace {

using hostio::Call;

#pragma pack(push, 1)
// The bytes USE fills and the writing calls read, in the field order of kNoteFields. The packing
// keeps TEXT directly behind NAME; the natural alignment of an int32_t could put padding between
// them.
struct NoteRec {
  uint8_t deleted;
  CField<8> NAME;
  int32_t TEXT;  // M
};
#pragma pack(pop)

// The M field gives the table a memo file, so creating NOTES writes to NOTES.DBF and to NOTES.DBT.
// In the stored row it is 10 characters wide, while NoteRec holds it as a four-byte number.
const std::vector<FieldDef> kNoteFields = {{"NAME", 'C', 8, 0}, {"TEXT", 'M', 10, 0}};

class HostIo : public ::testing::Test {
 protected:
  void SetUp() override {
    SetClockDate(2026, 3, 1);
    hostio::SetFaults("");
    // A table buffer of one row: each write reaches the host on the
    // operation that makes it (buffered_io_test has the larger buffers).
    env.Set("DWX_BUFFER", "1");
  }
  // The faults go first, so that the closing calls reach a working host, and the error stop is off
  // meanwhile, so that an error in the clean-up cannot end the test program. Both the stop and the
  // empty error state are put back last, as they outlive the fixture. EveryFailureNamesItsFile
  // also calls this between its cases.
  void TearDown() override {
    hostio::SetFaults("");
    SetErrorStop(false);
    AlternateOff();
    SetAlternateTo("");
    CloseDatabases();
    SetErrorStop(true);
    ClearError();
  }
  // Opening through hostio makes this a call of the "create" kind for the fault switch, which
  // KillFormEndsTheProcessAtTheNthCall relies on.
  int Create(const std::string& name) {
    return hostio::Open(dir.file(name), O_WRONLY | O_CREAT | O_TRUNC);
  }
  test::TempDir dir;
  test::HostEnv env;
};

// A fault reads kind:number:error. A plain number fails that one call, a number with "+" fails it
// and the later ones, and the error may be a name or its errno value.
TEST_F(HostIo, FaultSwitchFailsTheNthCallOfItsKindOnceOrFromThereOn) {
  const int fd = Create("A");
  ASSERT_GE(fd, 0);
  ASSERT_TRUE(hostio::SetFaults("write:2:ENOSPC"));
  EXPECT_TRUE(hostio::WriteAt(fd, "a", 1, 0));
  // Cleared first, so that the ENOSPC below can only come from the failed write.
  errno = 0;
  EXPECT_FALSE(hostio::WriteAt(fd, "b", 1, 1));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_TRUE(hostio::WriteAt(fd, "c", 1, 1));
  EXPECT_TRUE(hostio::Sync(fd));  // another kind counts on its own
  // Failed calls count too: "a", the refused "b" and "c" make three.
  EXPECT_EQ(hostio::CallCount(Call::kWrite), 3);
  EXPECT_EQ(hostio::CallCount(Call::kSync), 1);

  // Two kinds in one text keep separate counts: the first write passes and the second and third
  // fail, while the first sync fails and the second passes.
  ASSERT_TRUE(hostio::SetFaults("sync:1:EIO,write:2+:28"));  // counts start again
  EXPECT_TRUE(hostio::WriteAt(fd, "x", 1, 0));
  EXPECT_FALSE(hostio::WriteAt(fd, "x", 1, 0));
  EXPECT_EQ(errno, ENOSPC);
  EXPECT_FALSE(hostio::WriteAt(fd, "x", 1, 0));
  EXPECT_FALSE(hostio::Sync(fd));
  EXPECT_EQ(errno, EIO);
  EXPECT_TRUE(hostio::Sync(fd));
  EXPECT_TRUE(hostio::Close(fd));
  // The "x" at offset 0 replaced "a", the later writes there failed, and "c" still stands at
  // offset 1.
  EXPECT_EQ(test::ReadFileBytes(dir.file("A")), "xc");

  // In turn: a call number of zero, an unknown kind, an unknown error name, a number that is no
  // number, and a missing error part.
  for (const char* bad : {"write:0:EIO", "paint:1:EIO", "write:1:EWHAT", "write:x:EIO", "write:1"})
    EXPECT_FALSE(hostio::SetFaults(bad)) << bad;
  EXPECT_TRUE(hostio::SetFaults("count"));
}

TEST_F(HostIo, FailedCloseReleasesTheDescriptor) {
  const int fd = Create("A");
  ASSERT_TRUE(hostio::SetFaults("close:1:EIO"));
  EXPECT_FALSE(hostio::Close(fd));
  EXPECT_EQ(errno, EIO);
  // F_GETFD fails on a descriptor that is no longer open. Were it still open after the reported
  // error, each failed close would use up one handle of the process.
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);
}

TEST_F(HostIo, KillFormEndsTheProcessAtTheNthCall) {
  // The statement runs in a child process, and the files it made outlast it for the checks below.
  // A exists and B does not, so the kill comes before the second create takes effect. The exit(0)
  // is reached only if the kill failed to happen, and then the signal check fails.
  EXPECT_EXIT(
      {
        hostio::SetFaults("create:2:KILL");
        Create("A");
        Create("B");
        std::exit(0);
      },
      ::testing::KilledBySignal(SIGKILL), "");
  EXPECT_TRUE(std::filesystem::exists(dir.file("A")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("B")));
}

TEST_F(HostIo, SyncWrittenSyncsEveryFileWrittenSinceAndItsDirectoryOnce) {
  const int a = Create("A"), b = Create("B"), open = Create("OPEN");
  for (int fd : {a, b, open}) ASSERT_TRUE(hostio::Write(fd, "data", 4));
  ASSERT_TRUE(hostio::Close(a));
  ASSERT_TRUE(hostio::Close(b));
  ASSERT_TRUE(hostio::Erase(dir.file("B")));  // erased: nothing of it to sync
  // The working directory may change before the sync; absolute names remain.
  std::filesystem::create_directory(dir.file("SUB"));
  std::filesystem::current_path(dir.file("SUB"));
  // Starts the counts again, so that the three syncs below are those of SyncWritten alone.
  hostio::SetFaults("");
  std::string failed;
  ASSERT_TRUE(hostio::SyncWritten(&failed)) << failed;
  EXPECT_EQ(hostio::CallCount(Call::kSync), 3);  // A, OPEN and the directory
  ASSERT_TRUE(hostio::SyncWritten(&failed));
  EXPECT_EQ(hostio::CallCount(Call::kSync), 3);  // nothing written since

  ASSERT_TRUE(hostio::Write(open, "more", 4));
  // The fault hits one call only, so the first SyncWritten fails on OPEN and reports its absolute
  // name, and the next one finds a working host.
  hostio::SetFaults("sync:1:EIO");
  EXPECT_FALSE(hostio::SyncWritten(&failed));
  EXPECT_EQ(failed, dir.file("OPEN"));
  EXPECT_TRUE(hostio::SyncWritten(&failed)) << "still to be synced after the failure";
  hostio::Close(open);
}

// Appends to BIG.DBF under a file size limit of 4 KiB.
void AppendBeyondTheLimit() {
  // This must run in a child process: the limit holds for the whole process, and with the hard
  // limit lowered as well an ordinary process cannot raise it again.
  rlimit limit{};
  limit.rlim_cur = limit.rlim_max = 4096;
  setrlimit(RLIMIT_FSIZE, &limit);
  NoteRec rec{};
  CreateDbf("BIG", kNoteFields);
  USE("BIG", &rec, sizeof rec);
  // A row takes 1 + 8 + 10 = 19 bytes, so 1000 rows would need 19,000 and the limit is met after
  // about 210. The exit(0) below is reached only if no append stopped the program.
  for (int i = 0; i < 1000; ++i) Append();
  std::exit(0);
}

TEST_F(HostIo, FileSizeLimitIsAWriteErrorNotASignal) {
  // The default action of SIGXFSZ ends the process. With the signal ignored, the write past the
  // limit returns EFBIG instead, which the toolkit can report. Passing a null new action only
  // reads the current one.
  struct sigaction sa {};
  ASSERT_EQ(sigaction(SIGXFSZ, nullptr, &sa), 0);
  EXPECT_EQ(sa.sa_handler, SIG_IGN) << "ignored at start-up";
  EXPECT_EXIT(AppendBeyondTheLimit(), ::testing::ExitedWithCode(1),
              "Disk write error: BIG.DBF \\[Append\\]\nProgram halted.");
}

TEST_F(HostIo, FullDeviceAsPrinterIsAWriteError) {
  test::WriteFileBytes(dir.file("LIST.TXT"), "a line\r\n");
  // Linux answers each write to /dev/full with ENOSPC, so this failure comes from a real device
  // and not from the fault switch.
  env.Set("DWX_PRN", "/dev/full");
  SetErrorStop(false);
  EXPECT_FALSE(CopyFile("LIST.TXT", "PRN"));
  EXPECT_EQ(ErrorMessage(), "Printer write error: /dev/full [CopyFile]");
}

// Every file operation of the toolkit, failing at the host: the message names
// the file and the operation.
struct FaultCase {
  const char* what;
  const char* fault;  // set after the preparation
  // Both get the same record, because the table opened by the preparation stays tied to it while
  // the action runs.
  std::function<void(NoteRec&)> prepare, act;
  const char* message;  // "" for none
};

void NoPreparation(NoteRec&) {}

// Leaves the table open with one row and a header still to be written, which the "header at close"
// case needs. A failed ASSERT here leaves only this helper, not the test that called it.
void OpenNotes(NoteRec& rec) {
  ASSERT_TRUE(CreateDbf("NOTES", kNoteFields));
  ASSERT_TRUE(USE("NOTES", &rec, sizeof rec));
  ClearRecord();
  ASSERT_TRUE(Append());
}

// Closing before the fault is set keeps the table's own writes and closes out of the count, so
// that the first one counted belongs to the copy, rename or erase.
void ClosedNotes(NoteRec& rec) {
  OpenNotes(rec);
  CloseDatabases();
}

// The text reaches the host at Close, not at WriteLn, which is why the failing write is reported
// under MemoFile.Close.
void WriteMemo(NoteRec& rec) {
  MemoFile memo;
  AssignMemo(memo, &rec.TEXT);
  memo.Rewrite();
  memo.WriteLn("a memo");
  memo.Close();
}

void OpenLog(NoteRec&) {
  ASSERT_TRUE(SetAlternateTo("LOG"));
  AlternateOn();
}

TEST_F(HostIo, EveryFailureNamesItsFile) {
  // The numbers depend on the order of host calls inside an operation: the first write of
  // CreateDbf goes to NOTES.DBF and the second to NOTES.DBT. An added or moved call in the toolkit
  // shifts them.
  const FaultCase cases[] = {
      {"table created", "create:1:EACCES", NoPreparation,
       [](NoteRec&) { CreateDbf("NOTES", kNoteFields); },
       "Cannot create file: NOTES.DBF [CreateDbf]"},
      {"table's first bytes", "write:1:ENOSPC", NoPreparation,
       [](NoteRec&) { CreateDbf("NOTES", kNoteFields); },
       "Disk write error: NOTES.DBF [CreateDbf]"},
      {"its memo file", "write:2:EFBIG", NoPreparation,
       [](NoteRec&) { CreateDbf("NOTES", kNoteFields); },
       "Disk write error: NOTES.DBT [CreateDbf]"},
      {"table closed after creating", "close:1:EIO", NoPreparation,
       [](NoteRec&) { CreateDbf("NOTES", kNoteFields); },
       "Disk write error: NOTES.DBF [CreateDbf]"},
      {"row appended", "write:1:ENOSPC", OpenNotes, [](NoteRec&) { Append(); },
       "Disk write error: NOTES.DBF [Append]"},
      {"row replaced", "write:1:EIO", OpenNotes, [](NoteRec&) { REPLACE(); },
       "Disk write error: NOTES.DBF [REPLACE]"},
      {"row deleted", "write:1:EROFS", OpenNotes, [](NoteRec&) { DeleteRecord(); },
       "Disk write error: NOTES.DBF [DeleteRecord]"},
      {"table emptied", "truncate:1:EIO", OpenNotes, [](NoteRec&) { Zap(); },
       "Disk write error: NOTES.DBF [Zap]"},
      {"header at close", "write:1:ENOSPC", OpenNotes, [](NoteRec&) { CloseDatabases(); },
       "Disk write error: NOTES.DBF [CloseDatabases]"},
      {"flush at close", "sync:1:EIO", OpenNotes, [](NoteRec&) { USE("", nullptr, 0); },
       "Disk write error: NOTES.DBF [USE]"},
      {"close of a written table", "close:1:EIO", OpenNotes, [](NoteRec&) { CloseDatabases(); },
       "Disk write error: NOTES.DBF [CloseDatabases]"},
      {"close of a table only read", "close:1:EIO",
       [](NoteRec& rec) {
         // The table is written, closed and opened again, so that the action closes one with
         // nothing pending. A failed close then loses no data and gives no message.
         OpenNotes(rec);
         CloseDatabases();
         USE("NOTES", &rec, sizeof rec);
       },
       [](NoteRec&) { CloseDatabases(); }, ""},
      {"commit", "sync:1:EIO", OpenNotes, [](NoteRec&) { CommitToDisk(); },
       "Disk write error: NOTES.DBF [CommitToDisk]"},
      {"memo text", "write:1:ENOSPC", OpenNotes, WriteMemo,
       "Disk write error: NOTES.DBT [MemoFile.Close]"},
      {"memo closed", "close:1:EIO", OpenNotes, WriteMemo,
       "Disk write error: NOTES.DBT [MemoFile.Close]"},
      {"log created", "create:1:EROFS", NoPreparation, [](NoteRec&) { SetAlternateTo("LOG"); },
       "Cannot create file: LOG.TXT [SetAlternateTo]"},
      {"log line", "write:1:ENOSPC", OpenLog, [](NoteRec&) { WriteLn("a line"); },
       "Disk write error: LOG.TXT [WriteLn]"},
      {"log closed", "close:1:EIO", OpenLog,
       [](NoteRec&) {
         // The line must be written before the close fails, so that the failing close is that of a
         // written file.
         WriteLn("a line");
         SetAlternateTo("");
       },
       "Disk write error: LOG.TXT [SetAlternateTo]"},
      {"file copied", "write:1:ENOSPC", ClosedNotes,
       [](NoteRec&) { CopyFile("NOTES.DBF", "COPY.DBF"); },
       "Disk write error: COPY.DBF [CopyFile]"},
      {"file renamed", "rename:1:EACCES", ClosedNotes,
       [](NoteRec&) { RenameFile("NOTES.DBF", "OTHER.DBF"); },
       "File access denied: OTHER.DBF [RenameFile]"},
      {"file erased", "erase:1:EROFS", ClosedNotes, [](NoteRec&) { EraseFile("NOTES.DBF"); },
       "File access denied: NOTES.DBF [EraseFile]"},
  };
  for (const FaultCase& c : cases) {
    SCOPED_TRACE(c.what);
    NoteRec rec{};
    // With the stop on, a toolkit error in the preparation ends the run at once. It is turned off
    // only for the action, whose error has to stay readable.
    SetErrorStop(true);
    c.prepare(rec);
    // Setting the fault restarts the counts, so the host calls of the preparation do not use up
    // its number.
    ASSERT_TRUE(hostio::SetFaults(c.fault));
    SetErrorStop(false);
    ClearError();
    c.act(rec);
    EXPECT_EQ(ErrorMessage(), c.message);
    EXPECT_EQ(ErrorCode() != 0, *c.message != '\0');
    // Files are closed and faults cleared before the directory is emptied, so the next case starts
    // with no open table and no file left over.
    TearDown();
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
      std::filesystem::remove_all(e.path());
  }
}

// A table that could not be written whole leaves nothing under its name, so
// that the next run creates it again instead of opening what was cut short.
TEST_F(HostIo, TableNotWrittenWholeLeavesNoFileOfItsName) {
  // The three steps at which creation can fail: writing the bytes, closing the file, and renaming
  // it from its temporary name.
  for (const char* fault : {"write:1:ENOSPC", "close:1:EIO", "rename:1:EACCES"}) {
    SCOPED_TRACE(fault);
    hostio::SetFaults(fault);
    SetErrorStop(false);
    EXPECT_FALSE(CreateDbf("STEWARD.DBN", kNoteFields));
    SetErrorStop(true);
    // An empty directory also rules out a leftover under the temporary name, here STEWARD.DBN~.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
  }
  hostio::SetFaults("");
  ASSERT_TRUE(CreateDbf("STEWARD.DBN", kNoteFields));
  EXPECT_TRUE(std::filesystem::exists(dir.file("STEWARD.DBN")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("STEWARD.DBN~")));
}

// A table whose last header write fails while the program ends: the exit is
// a failure with the message, never a quiet success.
TEST_F(HostIo, FailureWhileTheProgramEndsMakesTheExitAFailure) {
  NoteRec rec{};
  EXPECT_EXIT(
      {
        OpenNotes(rec);
        hostio::SetFaults("write:1:ENOSPC");
        ProgramExit(0);
      },
      ::testing::ExitedWithCode(1),
      "Disk write error: NOTES.DBF \\[CloseDatabases\\]\nProgram halted.");
}

}  // namespace
}  // namespace dwx

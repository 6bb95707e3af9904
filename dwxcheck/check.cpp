#include "dwxcheck/check.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "catalogue/database.h"
#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "dwxcheck/index_check.h"
#include "dwxcheck/links.h"
#include "dwxcheck/progress.h"
#include "dwxcheck/repair.h"
#include "dwxcheck/report.h"
#include "dwxcheck/table_file.h"
#include "toolkit/dbf_format.h"
#include "toolkit/error.h"
#include "toolkit/files.h"
#include "toolkit/host.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx::check {
namespace {

constexpr char kReadOnly[] = " READONLY";
constexpr char kStewardshipFiles[] = "*.DBN";
constexpr char kDefaultStem[] = "STEWARD";
// Read before the rest, in this order: the tables the others refer to.
constexpr const TableSheet* kReadFirst[] = {&kConfigTable, &kFamilyTable,  &kOrgsTable,
                                            &kSigsTable,   &kMembersTable, &kAttendTable};
// The progress bar is moved on after this many rows.
constexpr long kProgressRows = 4096;

struct Planned {
  TableEntry table;
  std::vector<FieldDef> fields;  // its description; empty for REPORTS.DWX
  std::string missing_note;      // said of the table when it is missing
};

Planned Plan(const TableEntry& t, std::string missing_note = "") {
  return {t, t.Fields(), std::move(missing_note)};
}

int64_t FileSize(const std::string& name) {
  struct stat st {};
  const std::string path = HostPath(name);
  return !path.empty() && stat(path.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

// A DOS file name in capitals (the toolkit's Upper also maps code page 437
// letters, and 225 to "SS" under the German convention: not for names).
std::string NameUpper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

class Check {
 public:
  Check(const Options& options, std::FILE* out, std::FILE* err)
      : options_(options), err_(err), report_(out), links_(report_) {}

  int Run();

 private:
  std::vector<Planned> MakePlan();
  void CheckTable(const Planned& p);
  void ReadRows(const Planned& p, TableFile& file, std::vector<std::unique_ptr<IndexCheck>>& ix);
  long ReadRowsBeside(TableFile& file, Report& held, uint8_t* image);
  void AddRowFindings(const Report& held, std::vector<std::unique_ptr<IndexCheck>>& indexes,
                      long read);
  std::string CurrentStem() const;
  void Repair();

  const Options& options_;
  std::FILE* err_;
  Report report_;
  Links links_;
  std::unique_ptr<Progress> progress_;
  std::vector<Planned> plan_;
  int tables_ = 0, indexes_ = 0;
  const bool apart_ = GetEnv("DWX_FAULT").empty();
  std::string stem_ = kDefaultStem;
  // The indexes to build afresh, with their tables.
  std::vector<std::pair<TableEntry, IndexEntry>> damaged_;
  std::vector<std::string> rebuilt_;
};

std::vector<Planned> Check::MakePlan() {
  std::vector<Planned> plan;
  const std::vector<TableEntry>& tables = DatabaseTables();
  for (const TableSheet* first : kReadFirst)
    for (const TableEntry& t : tables)
      if (t.sheet == first) plan.push_back(Plan(t));
  for (const TableEntry& t : tables) {
    bool planned = false;
    for (const Planned& p : plan) planned = planned || p.table.sheet == t.sheet;
    if (!planned) plan.push_back(Plan(t));
  }
  plan.push_back(Plan(StwWorkTable()));
  for (const DirEntry& e : FindFiles(kStewardshipFiles)) {
    if (e.directory || e.special || e.link_elsewhere) continue;
    const std::string name = NameUpper(e.name);
    plan.push_back(Plan(StewardshipTable(name.substr(0, name.size() - 4))));
  }
  plan.push_back(Plan(ReportsTable(), "missing: the main program does not start without it"));
  return plan;
}

std::string Check::CurrentStem() const {
  const std::string stem = RTrim(ConfigBuf.LASTSTW.str());
  return stem.empty() ? kDefaultStem : NameUpper(stem);
}

void Check::CheckTable(const Planned& p) {
  const TableEntry& t = p.table;
  ++tables_;
  indexes_ += static_cast<int>(t.indexes.size());
  if (!FileExists(t.file)) {
    report_.Add(t.file, Remedy::kRestore, p.missing_note.empty() ? "missing" : p.missing_note);
    return;
  }
  progress_->File(t.file);
  TableFile file;
  if (!file.Open(t.file, HostPath(t.file), p.fields, report_)) {
    report_.Line(t.file, "not read further: its rows, indexes and links are not checked");
    progress_->Advance(FileSize(t.file));
    return;
  }
  Select(t.area);
  ClearError();
  const bool used = USE(t.file + kReadOnly, t.buffer, t.size);
  const std::string use_error = ErrorMessage();
  ClearError();
  if (!used) {
    report_.Add(t.file, Remedy::kRestore, "cannot be opened: " + use_error);
    progress_->Advance(file.size());
    return;
  }

  std::vector<IndexEntry> entries = t.indexes;
  // The indexes attnfix keeps beside the catalogue's are checked when present.
  for (const IndexEntry& e : AttnfixIndexes(*t.sheet)) {
    if (!FileExists(e.file)) continue;
    entries.push_back(e);
    ++indexes_;
  }
  // When every key maker has a row form and the rows decode into the
  // table's record buffer, the rows are read and checked on a thread of
  // their own while the index engine checks the trees here, and the keys are
  // compared on each index's own thread; the findings of the rows are held
  // and added after those of the trees, with those of the keys in their
  // places. Else the rows are read here after the trees, through the table
  // layer for the key makers.
  bool beside = file.layout().image_size == t.size;
  for (const IndexEntry& e : entries) beside = beside && RowFormOf(e.key) != nullptr;
  RowSource rows;
  if (beside) rows = {HostPath(t.file), file.header_length(), file.records(), file.layout()};
  std::vector<std::unique_ptr<IndexCheck>> indexes;
  for (const IndexEntry& e : entries)
    indexes.push_back(std::make_unique<IndexCheck>(e, report_, beside ? &rows : nullptr));

  // The engine's tree checks of all indexes but the first run side by side
  // in processes of their own (the engine is made for one thread), started
  // before the threads; not while DWX_FAULT counts or fails the file calls
  // of this process.
  if (apart_)
    for (std::size_t i = 1; i < indexes.size(); ++i) indexes[i]->StartTreeApart(t.file);
  for (const auto& ix : indexes) ix->Start();
  Report held = report_.Holding();
  std::vector<uint8_t> image(static_cast<std::size_t>(t.size));
  long read = 0;  // the rows read and checked
  std::thread reader;
  if (beside) {
    file.ReportTo(held);
    links_.ReportTo(held);
    links_.BeginTable(t.file, file.layout());
    reader = std::thread([&] { read = ReadRowsBeside(file, held, image.data()); });
  }
  for (const auto& ix : indexes) {
    progress_->File(ix->entry().file);
    ix->CheckTree();
    progress_->Advance(ix->size());
  }
  for (const auto& ix : indexes) ix->FinishComparing();
  progress_->File(t.file);
  if (beside) {
    reader.join();
    file.ReportTo(report_);
    links_.ReportTo(report_);
    AddRowFindings(held, indexes, read);
    if (read > 0) std::memcpy(t.buffer, image.data(), image.size());  // as a read leaves it
    progress_->Advance(file.size());
  } else {
    ReadRows(p, file, indexes);
  }
  if (t.sheet == &kConfigTable) {
    stem_ = CurrentStem();
    if (file.records() != 1)
      report_.Add(t.file, Remedy::kRestore,
                  "holds " + std::to_string(file.records()) +
                      " records; the system's settings are one record");
  }
  USE("", nullptr, 0);
  for (const auto& ix : indexes)
    if (ix->damaged()) damaged_.emplace_back(t, ix->entry());
}

void Check::ReadRows(const Planned& p, TableFile& file,
                     std::vector<std::unique_ptr<IndexCheck>>& indexes) {
  const TableEntry& t = p.table;
  links_.BeginTable(t.file, file.layout());
  const auto* image = static_cast<const uint8_t*>(t.buffer);
  long since = 0;
  bool complete = true;
  while (file.Next()) {
    file.CheckRow();
    const bool read = ReadRecord(file.recno());
    if (!read) {
      report_.Add(t.file, Remedy::kRestore, "cannot be read: " + ErrorMessage(), file.recno());
      ClearError();
      complete = false;
      break;
    }
    links_.Row(file.recno(), file.deleted(), file.row(), image);
    for (const auto& ix : indexes)
      if (ix->comparing()) ix->CheckKey(file.recno());
    if (++since == kProgressRows) {
      progress_->Advance(since * file.layout().row_length);
      since = 0;
    }
  }
  complete = complete && file.recno() == file.records();
  progress_->Advance(file.size() - (file.recno() - since) * file.layout().row_length);
  links_.EndTable(complete, file.records());
}

// On the row thread: the row and link checks of every row, the fields the
// links need decoded into `image` as the table layer decodes them (and the
// last row whole); findings to `held`, each at the row it is made at.
// Touches no state of the table layer, the index engine or the file layer,
// and nothing the main thread uses meanwhile.
long Check::ReadRowsBeside(TableFile& file, Report& held, uint8_t* image) {
  // Each row's fields that the link check reads decoded, and the last row
  // whole, as a reading of the rows leaves it in the record buffer.
  dbf::Layout linked = file.layout();
  linked.slots.clear();
  for (const int s : links_.ImageSlots())
    linked.slots.push_back(file.layout().slots[static_cast<std::size_t>(s)]);
  std::string last;
  long read = 0;
  for (;;) {
    held.SetRow(file.recno() + 1);
    if (!file.Next()) break;
    file.CheckRow();
    dbf::DecodeRow(linked, file.row(), image);
    links_.Row(file.recno(), file.deleted(), file.row(), image);
    last.assign(file.row(), static_cast<std::size_t>(file.layout().row_length));
    read = file.recno();
  }
  if (read > 0) dbf::DecodeRow(file.layout(), last.data(), image);
  held.SetRow(Report::kLastRow);
  links_.EndTable(file.recno() == file.records(), file.records());
  return read;
}

// The held findings of the rows, and between them those of the keys of the
// first `read` records, in the order of a reading of the rows that compares
// each record's keys after its row and link checks.
void Check::AddRowFindings(const Report& held, std::vector<std::unique_ptr<IndexCheck>>& indexes,
                           long read) {
  long next = 1;  // the first record whose keys are not yet reported
  report_.Replay(held, [&](long row) {
    const long end = row < read + 1 ? row : read + 1;
    while (next < end) {
      long r = IndexCheck::kNone;
      for (const auto& ix : indexes) r = std::min(r, ix->NextDiffering(next));
      if (r >= end) {
        next = end;
        break;
      }
      for (const auto& ix : indexes)
        if (ix->NextDiffering(r) == r) ix->KeyFinding(r);
      next = r + 1;
    }
  });
}

void Check::Repair() {
  for (const auto& [table, index] : damaged_) {
    const std::string error = RebuildIndex(table, index);
    if (error.empty()) {
      report_.Line(index.file, "rebuilt");
      rebuilt_.push_back(index.file);
    } else {
      report_.Line(index.file, "could not be rebuilt: " + error);
    }
  }
}

int Check::Run() {
  // Every failure of the table layer and the index engine is a finding here,
  // never a halt.
  SetErrorStop(false);
  const std::string dir = HostPath(options_.database);
  struct stat st {};
  if (dir.empty() || stat(dir.c_str(), &st) != 0) {
    std::fprintf(err_, "dwxcheck: %s: no such directory\n", options_.database.c_str());
    return kCouldNotRun;
  }
  if (!S_ISDIR(st.st_mode) || !ChangeDir(dir)) {
    std::fprintf(err_, "dwxcheck: %s: not a directory\n", options_.database.c_str());
    return kCouldNotRun;
  }
  bool any = false;
  for (const TableEntry& t : DatabaseTables()) any = any || FileExists(t.file);
  if (!any) {
    std::fprintf(err_,
                 "dwxcheck: %s: no database here (none of its tables, such as MEMBERS.DBF, is "
                 "found)\n",
                 options_.database.c_str());
    return kCouldNotRun;
  }

  plan_ = MakePlan();
  int64_t total = 0;
  for (const Planned& p : plan_) {
    total += FileSize(p.table.file);
    for (const IndexEntry& e : p.table.indexes) total += FileSize(e.file);
  }
  progress_ = std::make_unique<Progress>(err_, options_.progress, total);
  report_.SetProgress(progress_.get());

  for (std::size_t i = 0; i < plan_.size(); ++i) {
    CheckTable(plan_[i]);
    if (plan_[i].table.sheet != &kConfigTable) continue;
    // The current stewardship table must be there, among the others.
    const std::string current = stem_ + ".DBN";
    bool planned = false;
    for (const Planned& p : plan_) planned = planned || p.table.file == current;
    if (!planned)
      plan_.insert(plan_.end() - 1,
                   Plan(StewardshipTable(stem_),
                        "missing: CONFIG.LASTSTW names it the current stewardship table"));
  }
  if (options_.repair) Repair();
  progress_->Finish();

  long mended = 0;
  for (const std::string& f : rebuilt_) mended += report_.FindingsOf(f);
  report_.Advice(options_.repair, rebuilt_);
  const long findings = report_.findings();
  std::string summary =
      std::to_string(tables_) + " tables and " + std::to_string(indexes_) + " indexes checked: ";
  if (findings == 0) {
    summary += "no findings";
  } else {
    summary += std::to_string(findings) + (findings == 1 ? " finding in " : " findings in ") +
               std::to_string(report_.files()) + (report_.files() == 1 ? " file" : " files");
  }
  if (options_.repair && !damaged_.empty()) {
    summary += "; " + std::to_string(rebuilt_.size()) +
               (rebuilt_.size() == 1 ? " index rebuilt" : " indexes rebuilt");
    const long left = findings - mended;
    summary += left == 0
                   ? ", nothing left to mend"
                   : ", " + std::to_string(left) + (left == 1 ? " finding left" : " findings left");
  }
  report_.Summary(summary);
  return findings == mended ? kClean : kFindings;
}

}  // namespace

int RunCheck(const Options& options, std::FILE* out, std::FILE* err) {
  return Check(options, out, err).Run();
}

}  // namespace dwx::check

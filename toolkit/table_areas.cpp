// The work areas: which one is current, what each holds, the switches that
// act on every area, and the hooks that close them at the end of a run.
#include <signal.h>

#include <string_view>

#include "toolkit/error.h"
#include "toolkit/strings.h"
#include "toolkit/table_internal.h"
#include "toolkit/table_layer.h"

namespace dwx {
namespace tables {
namespace {

void CloseEverything() {
  if (Engine() != nullptr)
    for (int a = 1; a <= kWorkAreas + 1; ++a) Engine()->CloseAreaIndexes(a);
  for (int a = 1; a <= kWorkAreas + 1; ++a) CloseArea(a, "CloseDatabases");
}

// A run ended by a signal (terminal closed, kill) still leaves every table's
// buffered rows in its file and its header telling all the rows appended;
// then the signal takes its default course.
void WriteHeadersOnSignal(int sig) {
  for (Area& a : Layer().areas)
    if (a.table) WriteOutFromSignal(*a.table);
  signal(sig, SIG_DFL);
  raise(sig);
}

}  // namespace

Area* AreaAt(int area) {
  if (area == 0) area = Layer().current;
  if (area < 1 || area > kWorkAreas + 1) return nullptr;
  return &Layer().areas[static_cast<std::size_t>(area)];
}

void EnsureExitHook() {
  if (Layer().exit_hook_added) return;
  Layer().exit_hook_added = true;
  AddExitHook(&CloseEverything);
  for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT}) {
    struct sigaction old {};
    if (sigaction(sig, nullptr, &old) != 0 || old.sa_handler != SIG_DFL)
      continue;  // someone else's
    struct sigaction sa {};
    sa.sa_handler = &WriteHeadersOnSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
  }
}

bool NeedTable(const char* op) {
  if (Cur().table) return true;
  return Fail(kErrNoTable, std::string("No database in use [") + op + "]");
}

bool Indexed() {
  return Engine() != nullptr && Engine()->HasControllingIndex(Layer().current);
}

void SaveKeys() {
  if (Engine() != nullptr && Cur().table && Cur().table->kind == Kind::kDbf)
    Engine()->SaveCurrentKeys();
}

// The table's header and rows are on the disk before its file is closed; a
// file written since it was opened that fails to close is a disk write error.
void CloseArea(int n, const char* op) {
  Area& a = Layer().areas[static_cast<std::size_t>(n)];
  if (!a.table) return;
  if (Engine() != nullptr && a.table->kind == Kind::kDbf) {
    int saved = Layer().current;
    Layer().current = n;
    Engine()->CloseAreaIndexes(n);
    Layer().current = saved;
  }
  if (a.table->kind == Kind::kDbf) {
    Table& t = *a.table;
    const bool synced = SyncTable(t, op);
    const int fd = t.fd;
    t.fd = -1;
    if (fd >= 0 && !hostio::Close(fd) && synced && t.written)
      Fail(kErrWriteFault, WriteError(t, op));
  }
  a.table.reset();
  a.alias.clear();
  a.buffer = nullptr;
  a.size = 0;
  a.scratch.clear();
  a.recno = 0;
  a.eof = true;
  a.bof = false;
  a.found = false;
  a.while_condition = nullptr;
  a.after_move = nullptr;
}

}  // namespace tables

using namespace tables;

// --- services for the other toolkit files ---------------------------------------

std::string MemoFileOf(int area) {
  Area* a = AreaAt(area);
  if (a == nullptr || !a->table || a->table->kind != Kind::kDbf) return "";
  return MemoName(a->table->name);
}

bool FlushTables(const char* op) {
  for (int n = 1; n <= kWorkAreas + 1; ++n) {
    Area& a = Layer().areas[static_cast<std::size_t>(n)];
    if (a.table && a.table->kind == Kind::kDbf && !FlushTable(*a.table, op, true)) return false;
  }
  return true;
}

// --- work areas ----------------------------------------------------------------------

bool Select(int n) {
  if (n == 0) {
    for (int a = 1; a <= kWorkAreas; ++a)
      if (!Layer().areas[static_cast<std::size_t>(a)].table) {
        Layer().current = a;
        return true;
      }
    return Fail(kErrNoFreeArea, "No free workarea available [Select(0)]");
  }
  if (n < 1 || n > kWorkAreas)
    return Fail(kErrBadArea, "Invalid workarea number " + std::to_string(n) + " [Select]");
  Layer().current = n;
  return true;
}

bool SelectAlias(const std::string& alias) {
  std::string_view want = alias;
  while (!want.empty() && want.front() == ' ') want.remove_prefix(1);
  while (!want.empty() && want.back() == ' ') want.remove_suffix(1);
  for (int a = 1; a <= kWorkAreas; ++a) {
    Area& ar = Layer().areas[static_cast<std::size_t>(a)];
    if (ar.table && SameUpper(ar.alias, want)) {
      Layer().current = a;
      return true;
    }
  }
  return Fail(kErrNoAlias, "Alias not found: " + alias + " [SelectAlias]");
}

int CurrentArea() {
  return Layer().current;
}

bool AreaInUse(int n) {
  Area* a = AreaAt(n);
  return a != nullptr && a->table != nullptr;
}

void CloseDatabases() {
  for (int a = 1; a <= kWorkAreas; ++a) CloseArea(a, "CloseDatabases");
}

bool Set_Alias_To(const std::string& alias) {
  if (!NeedTable("Set_Alias_To")) return false;
  Cur().alias = Trim(alias);
  return true;
}

std::string Alias(int area) {
  Area* a = AreaAt(area);
  return a != nullptr && a->table ? a->alias : "";
}

void SetDeleted(bool hide) {
  Layer().hide_deleted = hide;
}
bool DeletedHidden() {
  return Layer().hide_deleted;
}

void SetActivityIndicator(bool on) {
  Layer().activity_on = on;
}
bool ActivityIndicatorOn() {
  return Layer().activity_on;
}

std::string TableFileName(int area) {
  Area* a = AreaAt(area);
  return a != nullptr && a->table ? a->table->name : "";
}

bool TableOpen(int area) {
  return AreaInUse(area);
}

bool TableReadOnly(int area) {
  Area* a = AreaAt(area);
  return a != nullptr && a->table && a->table->read_only;
}

void SetReadObserver(ReadObserver observer) {
  Layer().read_observer = observer;
}

void RegisterIndexEngine(IndexEngine* engine) {
  Layer().index_engine = engine;
  EnsureExitHook();
}
IndexEngine* RegisteredIndexEngine() {
  return Engine();
}

}  // namespace dwx

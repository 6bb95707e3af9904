// An output whose calls run on a thread of its own, in the order they are
// made, so that the tables are read and decoded while the rows before them
// are written. Rows are handed over packed (packed_rows.h), some 64 KiB at
// a time: each table has a ring of buffers that keep their room; the caller
// packs rows into one while the writer binds others' values where they lie,
// and the caller waits only when every buffer of the table is handed over.
// A row's values thus cross between the threads as one run of bytes, not as
// values in rooms of their own that both threads keep touching.
//
// The first failure of the writing is kept; from then on the writer only
// gives buffers back, and every call of the caller returns that failure.
// Calls other than Commit and Drain do not wait for the writer, so a call
// may return ok although an earlier one will fail: a caller that meets a
// failure of its own asks Drain, whose failure, being earlier, is the one to
// report.
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "dwxexport/output.h"
#include "dwxexport/packed_rows.h"

namespace dwx::exporter {
namespace {

constexpr std::size_t kHandBytes = 64 << 10;  // bytes of rows handed over at once
constexpr int kBatchesPerTable = 16;
// A caller that waits for a buffer is woken when this many are free, not at
// each one: woken at each, the writer spends its time waking it.
constexpr std::size_t kWakeBatches = kBatchesPerTable / 2;

struct Batch {
  std::vector<char> bytes;
  std::size_t count = 0;  // rows
};

struct TableBatches {
  std::vector<std::unique_ptr<Batch>> batches;
  std::vector<Batch*> free;  // under the lock
  Batch* filling = nullptr;  // the caller's only
};

class WriterThread : public Output {
 public:
  explicit WriterThread(std::unique_ptr<PackedOutput> inner)
      : inner_(std::move(inner)), key_ordered_(inner_->KeyOrdered()) {}

  ~WriterThread() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    work_.notify_one();
    if (writer_.joinable()) writer_.join();
  }

  // Throws std::system_error when no thread can be had.
  void Start() {
    writer_ = std::thread([this] { Write(); });
  }

  std::unique_ptr<PackedOutput> TakeInner() { return std::move(inner_); }

  bool KeyOrdered() const override { return key_ordered_; }

  Status AddTable(const TableShape& shape, int* table) override {
    auto t = std::make_unique<TableBatches>();
    for (int i = 0; i < kBatchesPerTable; ++i) {
      auto b = std::make_unique<Batch>();
      b->bytes.reserve(kHandBytes + (4 << 10));
      t->free.push_back(b.get());
      t->batches.push_back(std::move(b));
    }
    t->filling = t->free.back();
    t->free.pop_back();
    *table = static_cast<int>(tables_.size());
    Op op{Op::kAddTable, *table, t.get(), nullptr, shape};
    tables_.push_back(std::move(t));
    return Hand(std::move(op));
  }

  Status AddRow(int table, std::vector<Value>& row) override {
    TableBatches& t = *tables_[static_cast<std::size_t>(table)];
    Batch& b = *t.filling;
    PackRow(row, b.bytes);
    ++b.count;
    if (b.bytes.size() < kHandBytes) return {};
    return HandFull(table, t);
  }

  Status EndTable(int table) override {
    TableBatches& t = *tables_[static_cast<std::size_t>(table)];
    Batch* rest = t.filling;
    t.filling = nullptr;
    Op rows{Op::kRows, table, &t, rest, {}};
    Op end{Op::kEndTable, table, &t, nullptr, {}};
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(rows));
    queue_.push_back(std::move(end));
    work_.notify_one();
    return failure_;
  }

  Status Commit() override {
    if (Status s = Hand(Op{Op::kCommit, -1, nullptr, nullptr, {}}); !s.ok()) return s;
    return Drain();
  }

  Status Drain() override {
    std::unique_lock<std::mutex> lock(mutex_);
    idle_.wait(lock, [this] { return queue_.empty() && !busy_; });
    return failure_;
  }

 private:
  struct Op {
    enum Kind { kAddTable, kRows, kEndTable, kCommit } kind = kCommit;
    int table = -1;
    TableBatches* owner = nullptr;
    Batch* batch = nullptr;
    TableShape shape;  // kAddTable's
  };

  Status Hand(Op op) {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.push_back(std::move(op));
    work_.notify_one();
    return failure_;
  }

  // Hands the full batch over and takes a free one, waiting for it if need
  // be (the writer gives every batch back, also after a failure): until
  // kWakeBatches are free.
  Status HandFull(int table, TableBatches& t) {
    std::unique_lock<std::mutex> lock(mutex_);
    queue_.push_back(Op{Op::kRows, table, &t, t.filling, {}});
    work_.notify_one();
    if (t.free.empty()) {
      waiting_for_ = &t;
      room_.wait(lock, [&t] { return t.free.size() >= kWakeBatches; });
      waiting_for_ = nullptr;
    }
    t.filling = t.free.back();
    t.free.pop_back();
    return failure_;
  }

  void Write() {
    std::vector<int> inner_ids;  // the inner output's number of each table
    bool failed = false;
    for (;;) {
      Op op;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        work_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_) return;
        op = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
      }
      Status s;
      if (!failed) s = Do(op, inner_ids);
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!s.ok()) {
          failed = true;
          failure_ = std::move(s);
        }
        if (op.batch != nullptr) {
          op.batch->count = 0;
          op.batch->bytes.clear();
          op.owner->free.push_back(op.batch);
          wake = op.owner == waiting_for_ && op.owner->free.size() == kWakeBatches;
        }
        if (op.kind == Op::kEndTable) {
          // The table's batches are all back: their room is given up.
          op.owner->free.clear();
          op.owner->batches.clear();
        }
        busy_ = false;
        if (queue_.empty()) idle_.notify_all();
      }
      if (wake) room_.notify_one();
    }
  }

  Status Do(Op& op, std::vector<int>& inner_ids) {
    switch (op.kind) {
      case Op::kAddTable: {
        int id = -1;
        if (Status s = inner_->AddTable(op.shape, &id); !s.ok()) return s;
        inner_ids.push_back(id);
        return {};
      }
      case Op::kRows: {
        const int id = inner_ids[static_cast<std::size_t>(op.table)];
        if (op.batch->count == 0) return {};
        return inner_->AddPacked(id, op.batch->bytes.data(), op.batch->count);
      }
      case Op::kEndTable:
        return inner_->EndTable(inner_ids[static_cast<std::size_t>(op.table)]);
      case Op::kCommit:
        return inner_->Commit();
    }
    return {};
  }

  std::unique_ptr<PackedOutput> inner_;
  const bool key_ordered_;
  std::vector<std::unique_ptr<TableBatches>> tables_;  // the caller's

  std::mutex mutex_;
  std::condition_variable work_;  // an op is queued, or the writer is to stop
  std::condition_variable room_;  // a batch is given back
  std::condition_variable idle_;  // the queue is empty and the writer waits
  std::deque<Op> queue_;
  TableBatches* waiting_for_ = nullptr;  // whose batch the caller waits for
  bool busy_ = false;
  bool stop_ = false;
  Status failure_;
  std::thread writer_;
};

}  // namespace

std::unique_ptr<Output> WriteOnThread(std::unique_ptr<PackedOutput> inner) {
  auto threaded = std::make_unique<WriterThread>(std::move(inner));
  try {
    threaded->Start();
  } catch (const std::system_error&) {
    return threaded->TakeInner();
  }
  return threaded;
}

}  // namespace dwx::exporter

// The links between the tables, learnt and checked while the tables are read
// (the tables named by others first, see check.cpp):
//
//   MEMBERS.FAMILYKEY              names a FAMILY row
//   MEMBERKEY of any other table   names a MEMBERS row (MEMBERS.MEMBERKEY is unique)
//   ATTEND.GROUPCODE               names a live ORGS row
//   MEMBERS.ORGS, MEMBERS.SIGS     each element 1 to 127 names a live ORGS, SIGS row
//   an ORGS membership             has its ATTEND row: MEMBERKEY and GROUPCODE,
//                                  the pool number right-justified in three
//                                  (attnfix removes the memberships without one)
//
// and the pools themselves: 127 rows, row n with the code n right-justified
// in three. A pool row is live when it is not marked deleted and its name
// does not begin with the free-slot mark. Rows marked deleted count on
// neither side. A key of 0 (a blank field) names no row and is no link: the
// blank pledge row of every new database has none. Links into a table that
// is missing or could not be read are not checked.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "dwxcheck/report.h"
#include "toolkit/dbf_format.h"

namespace dwx::check {

// A set of keys: those of one to seven digits (MEMBERKEY and FAMILYKEY are
// N 7) as one bit each, so that a lookup is one memory read; any other in a
// hash set.
class KeySet {
 public:
  static constexpr int32_t kDense = 10'000'000;
  // False when the key was there already.
  bool Insert(int32_t key);
  bool Contains(int32_t key) const;

 private:
  std::vector<uint64_t> bits_;
  std::unordered_set<int32_t> others_;
};

class Links {
 public:
  explicit Links(Report& report) : report_(&report) {}
  // Where the findings go from now on.
  void ReportTo(Report& report) { report_ = &report; }

  // Before the rows of `file`, with the layout of its fields.
  void BeginTable(const std::string& file, const dbf::Layout& layout);
  // The fields of the current table whose decoded values Row reads from
  // the record image (slots of the layout); it reads the others' stored bytes.
  std::vector<int> ImageSlots() const;
  // One row: its stored bytes and its record image as the table layer
  // decoded it (at least the fields of ImageSlots).
  void Row(long recno, bool deleted, const char* row, const uint8_t* image);
  // After the last row. `complete`: every one of the table's `records` rows was read.
  void EndTable(bool complete, long records);

 private:
  enum class Pool { kNone, kOrgs, kSigs };
  enum class RowState : uint8_t { kMissing, kLive, kFree, kDeleted };
  struct Membership {
    int32_t member;
    int32_t recno;
    uint8_t row;
  };
  static constexpr int kPoolRows = 127;

  int Slot(const char* name) const;  // -1 when the table has no such field
  int32_t Integer(const uint8_t* image, int slot) const;
  std::string_view Text(const char* row, int slot) const;
  void PoolRow(Pool pool, long recno, bool deleted, const char* row);
  void CheckSet(long recno, int32_t member, const char* row, int slot, Pool pool);
  // A pool row named by `who`; false (reported) when it is not live.
  bool LivePoolRow(Pool pool, int n, const std::string& who, long recno);
  void MemberKey(long recno, int32_t key);

  Report* report_;
  std::string file_;
  const dbf::Layout* layout_ = nullptr;

  // What is known of the tables read so far.
  bool families_known_ = false, members_known_ = false;
  bool pool_known_[3] = {};
  KeySet families_;
  KeySet members_;
  std::unordered_map<int32_t, int32_t> member_records_;  // MEMBERKEY -> its first record
  std::vector<RowState> pools_[3];                       // by record number 1..127
  std::unordered_set<std::string> live_org_codes_;
  std::unordered_set<uint64_t> attended_;  // MEMBERKEY and GROUPCODE of the live ATTEND rows
  std::vector<Membership> memberships_;    // of MEMBERS.ORGS, elements 1..127

  // The roles of the current table's fields (slots; -1 none).
  Pool pool_ = Pool::kNone;
  int code_ = -1, name_ = -1;          // of a pool
  int family_key_ = -1;                // FAMILY: collected
  int member_key_ = -1;                // MEMBERS: collected; others: checked
  int member_family_ = -1;             // MEMBERS.FAMILYKEY
  int orgs_set_ = -1, sigs_set_ = -1;  // MEMBERS
  int group_code_ = -1;                // ATTEND
  bool is_members_ = false, is_attend_ = false;
};

}  // namespace dwx::check

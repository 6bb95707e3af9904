/*
 * Checks the links between tables in a single pass over each, remembering from earlier tables just
 * what later ones need. For each table the caller runs BeginTable, which turns field names into
 * slots for its role, then Row per record, then EndTable. Keys, pool row states and group codes
 * gathered from one table are what the rows of the next are tested against, so a table that others
 * name must be read before them. EndTable marks a table as known only when it was read completely,
 * and tests that find a name missing depend on that mark. ORGS memberships wait in memory from
 * MEMBERS until ATTEND ends.
 */
#include "dwxcheck/links.h"

#include <cstring>

#include "toolkit/strings.h"

namespace dwx::check {
namespace {

constexpr char kFamily[] = "FAMILY.DBF";
constexpr char kMembers[] = "MEMBERS.DBF";
constexpr char kAttend[] = "ATTEND.DBF";
constexpr char kOrgs[] = "ORGS.DBF";
constexpr char kSigs[] = "SIGS.DBF";
constexpr char kFreeSlotMark = static_cast<char>(254);
constexpr int kSetBytes = 32;
constexpr int kCodeWidth = 3;

// The member and the group code as one number: the ATTEND_M key without its blanks.
uint64_t Pair(int32_t member, std::string_view code) {
  // Going through uint32_t keeps a negative key from filling the upper bits. 32 bits of key and
  // three bytes of code take 56 bits, so nothing is shifted out: member 5 with code "  7" gives
  // 0x05202037. A shorter code is padded with blanks.
  uint64_t v = static_cast<uint32_t>(member);
  for (int i = 0; i < kCodeWidth; ++i)
    v = v << 8 | static_cast<uint8_t>(i < static_cast<int>(code.size()) ? code[i] : ' ');
  return v;
}

bool InSet(std::string_view set, int n) {
  // Element n is bit n % 8, counted from the lowest, of byte n / 8: element 1 is bit 1 of byte 0,
  // element 127 is bit 7 of byte 15.
  return (static_cast<uint8_t>(set[static_cast<std::size_t>(n / 8)]) >> (n % 8) & 1) != 0;
}

}  // namespace

bool KeySet::Insert(int32_t key) {
  if (key <= 0 || key >= kDense) return others_.insert(key).second;
  // The bit array, 156251 words or about 1.25 MB, is made at the first key in the dense range, so
  // a set that stays empty costs nothing. Key 130 is bit 2 of word 2.
  if (bits_.empty()) bits_.assign(kDense / 64 + 1, 0);
  uint64_t& word = bits_[static_cast<std::size_t>(key) / 64];
  const uint64_t bit = uint64_t{1} << (key % 64);
  const bool fresh = (word & bit) == 0;
  word |= bit;
  return fresh;
}

bool KeySet::Contains(int32_t key) const {
  if (key <= 0 || key >= kDense) return others_.count(key) != 0;
  // Until a dense key is inserted there are no words to index, hence the test for empty first.
  return !bits_.empty() && (bits_[static_cast<std::size_t>(key) / 64] >> (key % 64) & 1) != 0;
}

int Links::Slot(const char* name) const {
  for (std::size_t i = 0; i < layout_->slots.size(); ++i)
    if (layout_->slots[i].def.name == name) return static_cast<int>(i);
  return -1;
}

int32_t Links::Integer(const uint8_t* image, int slot) const {
  int32_t v = 0;
  // Copied bytewise because the offset need not be aligned for an int32_t.
  std::memcpy(&v, image + layout_->slots[static_cast<std::size_t>(slot)].image_offset, sizeof v);
  return v;
}

std::string_view Links::Text(const char* row, int slot) const {
  const dbf::FieldSlot& f = layout_->slots[static_cast<std::size_t>(slot)];
  // A view into the caller's row at full field width, blanks included; it is valid only as long as
  // the row's bytes are.
  return {row + f.row_offset, static_cast<std::size_t>(f.def.width)};
}

void Links::BeginTable(const std::string& file, const dbf::Layout& layout) {
  file_ = file;
  // Only the pointer is kept, so the layout must outlive the Row calls for this table.
  layout_ = &layout;
  is_members_ = file == kMembers;
  is_attend_ = file == kAttend;
  pool_ = file == kOrgs ? Pool::kOrgs : file == kSigs ? Pool::kSigs : Pool::kNone;
  // Gives a slot only for a numeric field without decimals, the kind that Integer can read as a
  // 32-bit value.
  const auto integer = [&](const char* name) {
    const int s = Slot(name);
    return s >= 0 && layout.slots[static_cast<std::size_t>(s)].def.type == 'N' &&
                   layout.slots[static_cast<std::size_t>(s)].def.decimals == 0
               ? s
               : -1;
  };
  // Gives a slot only for a character field of exactly 32 bytes, so InSet stays inside the field
  // for each element CheckSet asks about.
  const auto set = [&](const char* name) {
    const int s = Slot(name);
    return s >= 0 && layout.slots[static_cast<std::size_t>(s)].def.type == 'C' &&
                   layout.slots[static_cast<std::size_t>(s)].def.width == kSetBytes
               ? s
               : -1;
  };
  family_key_ = file == kFamily ? integer("FAMILYKEY") : -1;
  member_key_ = integer("MEMBERKEY");
  member_family_ = is_members_ ? integer("FAMILYKEY") : -1;
  orgs_set_ = is_members_ ? set("ORGS") : -1;
  sigs_set_ = is_members_ ? set("SIGS") : -1;
  group_code_ = is_attend_ ? Slot("GROUPCODE") : -1;
  code_ = pool_ == Pool::kOrgs ? Slot("GROUPCODE") : pool_ == Pool::kSigs ? Slot("SIGCODE") : -1;
  name_ = pool_ == Pool::kOrgs ? Slot("GROUPNAME") : pool_ == Pool::kSigs ? Slot("SIGNAME") : -1;
  if (pool_ != Pool::kNone)
    pools_[static_cast<int>(pool_)].assign(kPoolRows + 1, RowState::kMissing);
}

std::vector<int> Links::ImageSlots() const {
  std::vector<int> slots;
  for (const int s : {family_key_, member_key_, member_family_})
    if (s >= 0) slots.push_back(s);
  return slots;
}

void Links::Row(long recno, bool deleted, const char* row, const uint8_t* image) {
  // Comes before the test for deleted rows, because the pool has to remember which of its rows are
  // deleted.
  if (pool_ != Pool::kNone) PoolRow(pool_, recno, deleted, row);
  if (deleted) return;
  if (family_key_ >= 0) families_.Insert(Integer(image, family_key_));
  if (is_members_) {
    const int32_t key = Integer(image, member_key_);
    // Only the first record of a key is remembered, so a third row with the same key is also
    // reported against the first.
    if (!members_.Insert(key))
      report_->Add(file_, Remedy::kCorrect,
                   "MEMBERKEY " + std::to_string(key) + " is also the key of record " +
                       std::to_string(member_records_[key]),
                   recno);
    else
      member_records_.emplace(key, static_cast<int32_t>(recno));
    const int32_t family = member_family_ >= 0 ? Integer(image, member_family_) : 0;
    if (family != 0 && families_known_ && !families_.Contains(family))
      report_->Add(file_, Remedy::kCorrect,
                   "FAMILYKEY " + std::to_string(family) + " names no FAMILY row", recno);
    if (orgs_set_ >= 0) CheckSet(recno, key, row, orgs_set_, Pool::kOrgs);
    if (sigs_set_ >= 0) CheckSet(recno, key, row, sigs_set_, Pool::kSigs);
    return;
  }
  if (member_key_ >= 0) MemberKey(recno, Integer(image, member_key_));
  if (group_code_ >= 0) {
    const std::string_view code = Text(row, group_code_);
    const std::string who = "GROUPCODE " + Quoted(code);
    // A code stored in a live ORGS row is accepted as it stands. Otherwise, once ORGS is known,
    // the code is taken as a row number to find out why: "  7" gives 7 and LivePoolRow reports row
    // 7 if it is free, deleted or missing, while "7  " differs from Str(7, 3) and names no row at
    // all.
    if (live_org_codes_.count(std::string(code)) == 0 &&
        pool_known_[static_cast<int>(Pool::kOrgs)]) {
      const std::string digits = Trim(code);
      const int n = Val(digits);
      if (n >= 1 && n <= kPoolRows && Str(n, kCodeWidth) == code)
        LivePoolRow(Pool::kOrgs, n, who, recno);
      else
        report_->Add(file_, Remedy::kCorrect, who + " names no ORGS row", recno);
    }
    // Recorded even when the code was just reported, for EndTable to look up memberships in.
    if (member_key_ >= 0) attended_.insert(Pair(Integer(image, member_key_), code));
  }
}

void Links::MemberKey(long recno, int32_t key) {
  // Absence proves nothing unless MEMBERS was read to its end, so without that no key is reported.
  if (key == 0 || !members_known_ || members_.Contains(key)) return;
  report_->Add(file_, Remedy::kCorrect,
               "MEMBERKEY " + std::to_string(key) + " names no MEMBERS row", recno);
}

void Links::PoolRow(Pool pool, long recno, bool deleted, const char* row) {
  if (recno > kPoolRows) return;  // reported with the count at the end
  const bool free = name_ >= 0 && Text(row, name_)[0] == kFreeSlotMark;
  // Deleted outweighs free when a row is both.
  pools_[static_cast<int>(pool)][static_cast<std::size_t>(recno)] = deleted ? RowState::kDeleted
                                                                    : free  ? RowState::kFree
                                                                            : RowState::kLive;
  if (code_ < 0) return;
  const std::string_view code = Text(row, code_);
  // The code is compared in deleted and free rows too: row 7 must hold "  7" whatever its state.
  const std::string want = Str(recno, kCodeWidth);
  if (code != want)
    report_->Add(file_, Remedy::kRestore,
                 layout_->slots[static_cast<std::size_t>(code_)].def.name + " is " + Quoted(code) +
                     " where the pool's row " + std::to_string(recno) + " has " + Quoted(want),
                 recno);
  if (pool == Pool::kOrgs && !free && !deleted) live_org_codes_.insert(std::string(code));
}

bool Links::LivePoolRow(Pool pool, int n, const std::string& who, long recno) {
  const char* table = pool == Pool::kOrgs ? "ORGS" : "SIGS";
  // n must lie in 1 to 127; Row tests this before calling, and the loop in CheckSet keeps to it.
  const RowState state = pools_[static_cast<int>(pool)][static_cast<std::size_t>(n)];
  if (state == RowState::kLive) return true;
  const std::string row = std::string(table) + " row " + std::to_string(n);
  report_->Add(file_, Remedy::kCorrect,
               who + " names " +
                   (state == RowState::kFree      ? row + ", which is free"
                    : state == RowState::kDeleted ? row + ", which is marked deleted"
                                                  : std::string("no ") + table + " row"),
               recno);
  return false;
}

void Links::CheckSet(long recno, int32_t member, const char* row, int slot, Pool pool) {
  const std::string_view set = Text(row, slot);
  const bool known = pool_known_[static_cast<int>(pool)];
  const std::string name = layout_->slots[static_cast<std::size_t>(slot)].def.name;
  for (int n = 1; n <= kPoolRows; ++n) {
    if (!InSet(set, n)) continue;
    // An element that names a dead row has its finding already and is not kept as a membership,
    // which would bring a second one from EndTable. When the pool is not known, the elements are
    // kept unchecked.
    if (known && !LivePoolRow(pool, n, "the set " + name, recno)) continue;
    if (pool == Pool::kOrgs)
      memberships_.push_back({member, static_cast<int32_t>(recno), static_cast<uint8_t>(n)});
  }
}

void Links::EndTable(bool complete, long records) {
  if (pool_ != Pool::kNone) {
    if (complete && records != kPoolRows)
      report_->Add(
          file_, Remedy::kRestore,
          "holds " + std::to_string(records) + " rows; the pool has " + std::to_string(kPoolRows));
    pool_known_[static_cast<int>(pool_)] = complete;
  }
  if (file_ == kFamily) families_known_ = complete;
  if (is_members_) members_known_ = complete;
  if (is_attend_) {
    // One unread ATTEND row could be the very one that a membership needs, so the comparison waits
    // for a complete read. Str turns row 7 into "  7", the form in which Row stored the codes. The
    // findings go to MEMBERS with its record numbers, although ATTEND is the current table.
    if (complete)
      for (const Membership& m : memberships_)
        if (attended_.count(Pair(m.member, Str(m.row, kCodeWidth))) == 0)
          report_->Add(kMembers, Remedy::kAttnfix,
                       "member " + std::to_string(m.member) + " belongs to ORGS row " +
                           std::to_string(m.row) + " without an ATTEND row for it",
                       m.recno);
    memberships_.clear();
    attended_.clear();
  }
}

}  // namespace dwx::check

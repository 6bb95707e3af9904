/*
 * Makes the index keys of the database's tables as fixed-width text, and opens an index file or
 * builds it when it will not open. A key starts in a record function, which joins padded fields,
 * right-justified numbers and date sort keys taken from one record. The exported key makers call
 * these functions on the shared record buffers with the current record number; FromImage calls the
 * same functions on a copied record, so both routes share one key layout. FormOf pairs the two for
 * RowFormOf and RowFormFields. ReportsKey stands apart, since it takes its layout from the open
 * table.
 */
#include "catalogue/keys.h"

#include <charconv>
#include <cstring>
#include <string_view>
#include <vector>

#include "catalogue/tables.h"
#include "toolkit/dates.h"
#include "toolkit/error.h"
#include "toolkit/output.h"
#include "toolkit/strings.h"
#include "toolkit/table.h"

namespace dwx {

namespace {

constexpr int kKeyWidth = 7;  // MEMBERKEY and FAMILYKEY
constexpr int kEnvelopeWidth = 6;
constexpr int kRecNoWidth = 6;
constexpr int kPostalWidth = 30;  // ZIP (10) + SORTNAME (20)

// A C field at its full width whatever length the buffer holds.
template <int N>
std::string Full(const CField<N>& f) {
  return PadRight(f.str(), N);
}

// n right-justified in w characters. A stored N field never needs more (its
// stored width is w); a record number past 999999 keeps its last digits so
// that the key keeps its length.
std::string Num(long n, int w) {
  std::string s = Str(n, w);
  return s.size() > static_cast<std::size_t>(w) ? s.substr(s.size() - w) : s;
}

// Keys made in one string, each piece appended in place: a key costs one
// allocation (none when it is short) however many pieces it has.
constexpr std::size_t kSortWidth = 10;  // a date's sort key: YYYY.MM.DD

template <int N>
void AddFull(std::string& k, const CField<N>& f) {
  const std::string_view v = f.view();
  k.append(v.data(), v.size());
  // The blanks keep the next piece at the same offset in every key. The subtraction is unsigned,
  // so the text must not be longer than N.
  k.append(static_cast<std::size_t>(N) - v.size(), ' ');
}

// As Num, appended.
void AddNum(std::string& k, long n, int w) {
  // 24 characters hold a 64-bit number with its sign (20 at most), so to_chars cannot run out of
  // room and its error code needs no test.
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  const auto size = static_cast<std::size_t>(r.ptr - digits);
  const auto width = static_cast<std::size_t>(w);
  if (size < width) k.append(width - size, ' ');
  // With w = 6, 42 is written as four blanks and "42"; 1234567 has 7 digits, so skip is 1 and
  // "234567" is appended. Either way exactly w characters are added.
  const std::size_t skip = size > width ? size - width : 0;
  k.append(digits + skip, size - skip);
}

// SORT(date), appended: DateSortKey of the field's text. The text of a
// date read without the century display ("MM/DD/YY", its year's last two
// digits at 6) gives "YY.MM.DD" directly; any other text goes through
// DateSortKey itself.
void AddSort(std::string& k, const DField& d) {
  const std::size_t n = d.len <= 10 ? d.len : 10;
  // The direct path below is only for short text with the century display off. Ten characters, or
  // the display being on, mean the year may have four digits, and the fixed positions would then
  // pick the wrong ones.
  if (n >= 10 || CenturyOn()) {
    k += DateSortKey(d.view());
    return;
  }
  // Positions past the end of the text read as blanks, so an empty date still gives the two dots
  // and the full 8 characters.
  const auto at = [&](std::size_t i) { return i < n ? d.s[i] : ' '; };
  // "12/31/94" becomes "94.12.31": positions 6 and 7, then 0 and 1, then 3 and 4. With the year
  // first, comparing the text compares the dates within one century.
  const char t[8] = {at(6), at(7), '.', at(0), at(1), '.', at(3), at(4)};
  k.append(t, sizeof t);
}

template <int N>
constexpr std::size_t Width(const CField<N>&) {
  // Takes N from the field's type and reads nothing from the field; the key makers use it to size
  // their reserve calls.
  return static_cast<std::size_t>(N);
}

}  // namespace

std::string UpperFixed(const std::string& s) {
  return PadRight(Upper(s), s.size());
}

namespace {

// Each key maker of a table is made once, from a record of the table's type
// and its record number: the key maker itself hands it the table's record
// buffer and the current record, its row form (RowFormOf) a record image it
// is given.

std::string AttendG(const AttendRec& b, long recno) {
  std::string k;
  k.reserve(Width(b.GROUPCODE) + Width(b.SORTCODE) + kRecNoWidth);
  AddFull(k, b.GROUPCODE);
  AddFull(k, b.SORTCODE);
  // The record number keeps rows with the same group and sort code apart, and places them in
  // record order.
  AddNum(k, recno, kRecNoWidth);
  return k;
}
// The record number is left unnamed because this key does not use it; the parameter stays so that
// the function fits FromImage. Two rows with the same member and group therefore give equal keys.
std::string AttendM(const AttendRec& b, long) {
  std::string k;
  k.reserve(kKeyWidth + Width(b.GROUPCODE));
  // Leading blanks make text order follow number order for keys that are not negative: 42 in 7
  // characters sorts before 100, because a blank is lower than "1".
  AddNum(k, b.MEMBERKEY, kKeyWidth);
  AddFull(k, b.GROUPCODE);
  return k;
}

std::string ChStat(const ChStatRec& b, long) {
  return UpperFixed(Full(b.CODE));
}

std::string DateC(const DateDataRec& b, long recno) {
  std::string k;
  k.reserve(Width(b.DATECODE) + kRecNoWidth);
  AddFull(k, b.DATECODE);
  AddNum(k, recno, kRecNoWidth);
  return k;
}
// Puts the rows of one member together, then those of one date code within the member, in record
// order.
std::string DateM(const DateDataRec& b, long recno) {
  std::string k;
  k.reserve(kKeyWidth + Width(b.DATECODE) + kRecNoWidth);
  AddNum(k, b.MEMBERKEY, kKeyWidth);
  AddFull(k, b.DATECODE);
  AddNum(k, recno, kRecNoWidth);
  return k;
}

// The name goes in as stored, without upper-casing, so names that differ only in case have
// different keys, unlike in Orgs or Sigs.
std::string Dates(const DatesRec& b, long) {
  return Full(b.DATENAME);
}
std::string DateCode(const DatesRec& b, long) {
  return Full(b.DATECODE);
}

// Only the name is upper-cased; the code in front keeps its case. Families are thus grouped by the
// exact SHEPCODE and ordered by name within it.
std::string FamilyS(const FamilyRec& b, long recno) {
  return Full(b.SHEPCODE) + UpperFixed(Full(b.SORTNAME)) + Num(recno, kRecNoWidth);
}
std::string FamilyC(const FamilyRec& b, long) {
  return Num(b.FAMILYKEY, kKeyWidth);
}
std::string FamilyA(const FamilyRec& b, long recno) {
  return UpperFixed(Full(b.SORTNAME)) + Num(recno, kRecNoWidth);
}
std::string Postal(const FamilyRec& b) {
  const std::string name = Full(b.SORTNAME);
  // Only the first character decides, and it must be a capital. An empty field counts as a blank
  // and takes the default branch.
  switch (b.MAILGOESTO.len > 0 ? b.MAILGOESTO.s[0] : ' ') {
    case 'M':
      return Full(b.MAIL_ZIP) + name;
    case 'R':
      return Full(b.RES_ZIP) + name;
    case 'A':
      return Full(b.ALT_ZIP) + name;
    default:
      return Space(kPostalWidth);
  }
}
// Families without a usable MAILGOESTO share 30 blanks as their postal part, so the record number
// is all that separates them.
std::string FamilyZ(const FamilyRec& b, long recno) {
  return Postal(b) + Num(recno, kRecNoWidth);
}

std::string Funds(const FundsRec& b, long) {
  return Full(b.CODE);
}

std::string MemC(const MembersRec& b, long) {
  return Num(b.MEMBERKEY, kKeyWidth);
}
std::string MemF(const MembersRec& b, long recno) {
  return Num(b.FAMILYKEY, kKeyWidth) + Num(recno, kRecNoWidth);
}
// The three fields are joined before upper-casing, so a letter that turns into two shifts the
// fields behind it by one place and the cut falls at the end of SUBTITLE. Upper-casing each field
// by itself would give a different key for such a name.
std::string MemA(const MembersRec& b, long recno) {
  return UpperFixed(Full(b.LASTNAME) + Full(b.FIRSTNAME) + Full(b.SUBTITLE)) +
         Num(recno, kRecNoWidth);
}
std::string MemS(const MembersRec& b, long recno) {
  return Full(b.CHSTATUS) + Num(recno, kRecNoWidth);
}
std::string MemE(const MembersRec& b, long recno) {
  return Num(b.ENVELOPE, kEnvelopeWidth) + Num(recno, kRecNoWidth);
}

std::string MemKeys(const MemKeysRec& b, long recno) {
  return Full(b.OLDKEY) + Num(recno, kRecNoWidth);
}

std::string Orgs(const OrgsRec& b, long) {
  return UpperFixed(Full(b.GROUPNAME));
}
std::string Orgs2(const OrgsRec& b, long) {
  return Full(b.GROUPCODE);
}

std::string PledgeC(const PledgesRec& b, long recno) {
  std::string k;
  k.reserve(Width(b.FUNDCODE) + kRecNoWidth);
  AddFull(k, b.FUNDCODE);
  AddNum(k, recno, kRecNoWidth);
  return k;
}
std::string PledgeM(const PledgesRec& b, long recno) {
  std::string k;
  k.reserve(kKeyWidth + kRecNoWidth);
  AddNum(k, b.MEMBERKEY, kKeyWidth);
  AddNum(k, recno, kRecNoWidth);
  return k;
}
std::string PledgeD(const PledgesRec& b, long recno) {
  std::string k;
  // The reserve allows 10 characters for the date, though a two-digit year takes 8. It affects
  // allocation only; the key's length comes from what is appended.
  k.reserve(kSortWidth + kRecNoWidth);
  AddSort(k, b.DATEPLEDGE);
  AddNum(k, recno, kRecNoWidth);
  return k;
}

std::string ShepC(const ShepherdRec& b, long) {
  return Full(b.SHEPCODE);
}
std::string ShepM(const ShepherdRec& b, long) {
  return Num(b.MEMBERKEY, kKeyWidth);
}
std::string ShepA(const ShepherdRec& b, long) {
  return UpperFixed(Full(b.SHEPNAME));
}

std::string Sigs(const SigsRec& b, long) {
  return UpperFixed(Full(b.SIGNAME));
}

std::string StewardFun(const StewardRec& b, long recno) {
  std::string k;
  k.reserve(Width(b.FUNDCODE) + kKeyWidth + kRecNoWidth);
  AddFull(k, b.FUNDCODE);
  AddNum(k, b.MEMBERKEY, kKeyWidth);
  AddNum(k, recno, kRecNoWidth);
  return k;
}
// Orders one member's rows by fund, and by date within a fund. The fund is padded to full width,
// so the date starts at the same place in every key.
std::string StewardMem(const StewardRec& b, long recno) {
  std::string k;
  k.reserve(kKeyWidth + Width(b.FUNDCODE) + kSortWidth + kRecNoWidth);
  AddNum(k, b.MEMBERKEY, kKeyWidth);
  AddFull(k, b.FUNDCODE);
  AddSort(k, b.DATE);
  AddNum(k, recno, kRecNoWidth);
  return k;
}
std::string StewardDte(const StewardRec& b, long recno) {
  std::string k;
  k.reserve(kSortWidth + kRecNoWidth);
  AddSort(k, b.DATE);
  AddNum(k, recno, kRecNoWidth);
  return k;
}

std::string StwWork(const StwWorkRec& b, long recno) {
  return UpperFixed(Full(b.MEMBERNAME)) + Full(b.FUNDCODE) + Num(recno, kRecNoWidth);
}
// The record itself is not read: this key simply gives the table in record order.
std::string StwWrk2(const StwWorkRec&, long recno) {
  return Num(recno, kRecNoWidth);
}
std::string StwWrk3(const StwWorkRec& b, long recno) {
  return Full(b.FUNDCODE) + Num(recno, kRecNoWidth);
}

// The row form of a key maker: its record copied out of the image (a
// table's record image has no alignment of its own).
template <typename Rec, std::string (*Of)(const Rec&, long)>
std::string FromImage(const void* image, long recno) {
  // The copy is local to the call, so calls share no state. The image must hold at least
  // sizeof(Rec) bytes in the layout of Rec.
  Rec b;
  std::memcpy(&b, image, sizeof b);
  return Of(b, recno);
}

struct Form {
  std::string (*key_maker)();
  RowKeyMaker row_form;
  const char* fields;  // the fields it reads, by name, separated by blanks
};

}  // namespace

// Like the makers below that pass RecNo(), this needs the table's own work area to be current: the
// buffer is fixed by name, but the record number comes from whichever area is selected.
std::string AttendGKey() {
  return AttendG(AttendBuf, RecNo());
}
std::string AttendMKey() {
  return AttendM(AttendBuf, RecNo());
}
std::string ChStatKey() {
  return ChStat(ChStatBuf, RecNo());
}
std::string DateCKey() {
  return DateC(DateDataBuf, RecNo());
}
std::string DateMKey() {
  return DateM(DateDataBuf, RecNo());
}
std::string DatesKey() {
  return Dates(DatesBuf, RecNo());
}
std::string DateCodeKey() {
  return DateCode(DatesBuf, RecNo());
}
std::string FamilySKey() {
  return FamilyS(FamilyBuf, RecNo());
}
std::string FamilyCKey() {
  return FamilyC(FamilyBuf, RecNo());
}
std::string FamilyAKey() {
  return FamilyA(FamilyBuf, RecNo());
}
// Has no record number and no entry in FormOf, so RowFormOf returns nullptr for it; FamilyZ
// appends the number to make the index key.
std::string PostalSortKey() {
  return Postal(FamilyBuf);
}
std::string FamilyZKey() {
  return FamilyZ(FamilyBuf, RecNo());
}
std::string FundsKey() {
  return Funds(FundsBuf, RecNo());
}
std::string MemCKey() {
  return MemC(MembersBuf, RecNo());
}
std::string MemFKey() {
  return MemF(MembersBuf, RecNo());
}
std::string MemAKey() {
  return MemA(MembersBuf, RecNo());
}
std::string MemSKey() {
  return MemS(MembersBuf, RecNo());
}
std::string MemEKey() {
  return MemE(MembersBuf, RecNo());
}
std::string MemKeysKey() {
  return MemKeys(MemKeysBuf, RecNo());
}
std::string OrgsKey() {
  return Orgs(OrgsBuf, RecNo());
}
std::string Orgs2Key() {
  return Orgs2(OrgsBuf, RecNo());
}
std::string PledgeCKey() {
  return PledgeC(PledgesBuf, RecNo());
}
std::string PledgeMKey() {
  return PledgeM(PledgesBuf, RecNo());
}
std::string PledgeDKey() {
  return PledgeD(PledgesBuf, RecNo());
}
std::string ShepCKey() {
  return ShepC(ShepherdBuf, RecNo());
}
std::string ShepMKey() {
  return ShepM(ShepherdBuf, RecNo());
}
std::string ShepAKey() {
  return ShepA(ShepherdBuf, RecNo());
}
std::string SigsKey() {
  return Sigs(SigsBuf, RecNo());
}
std::string StewardFunKey() {
  return StewardFun(StewardBuf, RecNo());
}
std::string StewardMemKey() {
  return StewardMem(StewardBuf, RecNo());
}
std::string StewardDteKey() {
  return StewardDte(StewardBuf, RecNo());
}
std::string StwWorkKey() {
  return StwWork(StwWorkBuf, RecNo());
}
std::string StwWrk2Key() {
  return StwWrk2(StwWorkBuf, RecNo());
}
std::string StwWrk3Key() {
  return StwWrk3(StwWorkBuf, RecNo());
}

namespace {

// Finds a key maker by its function address. A new key maker needs an entry here, or it has no row
// form.
const Form* FormOf(std::string (*key_maker)()) {
  // The third column must name every field the record function can read, since a caller may decode
  // only those. FAMILY_Z lists all three ZIP fields because MAILGOESTO picks one of them row by
  // row.
  static const Form kForms[] = {
      {AttendGKey, FromImage<AttendRec, AttendG>, "GROUPCODE SORTCODE"},
      {AttendMKey, FromImage<AttendRec, AttendM>, "MEMBERKEY GROUPCODE"},
      {ChStatKey, FromImage<ChStatRec, ChStat>, "CODE"},
      {DateCKey, FromImage<DateDataRec, DateC>, "DATECODE"},
      {DateMKey, FromImage<DateDataRec, DateM>, "MEMBERKEY DATECODE"},
      {DatesKey, FromImage<DatesRec, Dates>, "DATENAME"},
      {DateCodeKey, FromImage<DatesRec, DateCode>, "DATECODE"},
      {FamilySKey, FromImage<FamilyRec, FamilyS>, "SHEPCODE SORTNAME"},
      {FamilyCKey, FromImage<FamilyRec, FamilyC>, "FAMILYKEY"},
      {FamilyAKey, FromImage<FamilyRec, FamilyA>, "SORTNAME"},
      {FamilyZKey, FromImage<FamilyRec, FamilyZ>, "MAILGOESTO MAIL_ZIP RES_ZIP ALT_ZIP SORTNAME"},
      {FundsKey, FromImage<FundsRec, Funds>, "CODE"},
      {MemCKey, FromImage<MembersRec, MemC>, "MEMBERKEY"},
      {MemFKey, FromImage<MembersRec, MemF>, "FAMILYKEY"},
      {MemAKey, FromImage<MembersRec, MemA>, "LASTNAME FIRSTNAME SUBTITLE"},
      {MemSKey, FromImage<MembersRec, MemS>, "CHSTATUS"},
      {MemEKey, FromImage<MembersRec, MemE>, "ENVELOPE"},
      {MemKeysKey, FromImage<MemKeysRec, MemKeys>, "OLDKEY"},
      {OrgsKey, FromImage<OrgsRec, Orgs>, "GROUPNAME"},
      {Orgs2Key, FromImage<OrgsRec, Orgs2>, "GROUPCODE"},
      {PledgeCKey, FromImage<PledgesRec, PledgeC>, "FUNDCODE"},
      {PledgeMKey, FromImage<PledgesRec, PledgeM>, "MEMBERKEY"},
      {PledgeDKey, FromImage<PledgesRec, PledgeD>, "DATEPLEDGE"},
      {ShepCKey, FromImage<ShepherdRec, ShepC>, "SHEPCODE"},
      {ShepMKey, FromImage<ShepherdRec, ShepM>, "MEMBERKEY"},
      {ShepAKey, FromImage<ShepherdRec, ShepA>, "SHEPNAME"},
      {SigsKey, FromImage<SigsRec, Sigs>, "SIGNAME"},
      {StewardFunKey, FromImage<StewardRec, StewardFun>, "FUNDCODE MEMBERKEY"},
      {StewardMemKey, FromImage<StewardRec, StewardMem>, "MEMBERKEY FUNDCODE DATE"},
      {StewardDteKey, FromImage<StewardRec, StewardDte>, "DATE"},
      {StwWorkKey, FromImage<StwWorkRec, StwWork>, "MEMBERNAME FUNDCODE"},
      {StwWrk2Key, FromImage<StwWorkRec, StwWrk2>, ""},
      {StwWrk3Key, FromImage<StwWorkRec, StwWrk3>, "FUNDCODE"},
  };
  for (const Form& f : kForms)
    if (f.key_maker == key_maker) return &f;
  return nullptr;
}

}  // namespace

RowKeyMaker RowFormOf(std::string (*key_maker)()) {
  const Form* f = FormOf(key_maker);
  return f != nullptr ? f->row_form : nullptr;
}

std::vector<std::string> RowFormFields(std::string (*key_maker)()) {
  std::vector<std::string> names;
  const Form* f = FormOf(key_maker);
  // An empty list has two meanings: no row form at all, or a form that reads no field, as with
  // StwWrk2Key. RowFormOf tells them apart.
  if (f == nullptr) return names;
  for (std::string_view rest = f->fields; !rest.empty();) {
    const std::size_t end = rest.find(' ');
    names.emplace_back(rest.substr(0, end));
    // For "MEMBERKEY GROUPCODE" the first blank is at 9, which leaves "GROUPCODE"; the next search
    // finds none and the rest becomes empty. Without the npos test, npos + 1 would wrap to 0 and
    // the last name would repeat forever.
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
  }
  return names;
}

std::string ReportsKey() {
  // The first field follows the deletion flag: a length byte, then its text.
  const std::vector<FieldDef> fields = Fields();
  if (fields.empty()) return "";
  const int width = fields.front().width;
  if (fields.front().type != 'C') return Space(width);
  const uint8_t len = ReportsBuf.image[1];
  // The length is capped at the field's width, so a larger length byte cannot draw in bytes of the
  // fields that follow.
  const std::string text(reinterpret_cast<const char*>(ReportsBuf.image + 2),
                         len < width ? len : width);
  return UpperFixed(PadRight(text, width));
}

void OpenOrBuildIndex(const KeyMaker& key_maker, const std::string& spec, int slot) {
  // Clears an error left by earlier work, so that the test after the attempt sees only this
  // opening.
  ClearError();
  {
    // The block bounds the time the error stop is off: a failed opening comes back as an error
    // code, and the stop applies again before the rebuild starts.
    ErrorStopOff off;
    Set_Index_To(key_maker, spec, slot);
  }
  if (ErrorCode() == 0) return;
  ClearError();

  WriteLn("Indexing " + RTrim(TableFileName()) + " to " + RTrim(spec) + "...");
  Index_On(key_maker, spec);
  Set_Index_To(key_maker, spec, slot);
}

}  // namespace dwx

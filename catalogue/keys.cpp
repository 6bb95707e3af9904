#include "catalogue/keys.h"

#include <charconv>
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

std::string RecNo6() {
  return Num(RecNo(), kRecNoWidth);
}

std::string Sort(const DField& d) {
  return DateSortKey(d.str());
}

// Keys made in one string, each piece appended in place: a key costs one
// allocation (none when it is short) however many pieces it has.
constexpr std::size_t kSortWidth = 10;  // a date's sort key: YYYY.MM.DD

template <int N>
void AddFull(std::string& k, const CField<N>& f) {
  const std::string_view v = f.view();
  k.append(v.data(), v.size());
  k.append(static_cast<std::size_t>(N) - v.size(), ' ');
}

// As Num, appended.
void AddNum(std::string& k, long n, int w) {
  char digits[24];
  const auto r = std::to_chars(digits, digits + sizeof digits, n);
  const auto size = static_cast<std::size_t>(r.ptr - digits);
  const auto width = static_cast<std::size_t>(w);
  if (size < width) k.append(width - size, ' ');
  const std::size_t skip = size > width ? size - width : 0;
  k.append(digits + skip, size - skip);
}

void AddRecNo6(std::string& k) {
  AddNum(k, RecNo(), kRecNoWidth);
}

template <int N>
constexpr std::size_t Width(const CField<N>&) {
  return static_cast<std::size_t>(N);
}

}  // namespace

std::string UpperFixed(const std::string& s) {
  return PadRight(Upper(s), s.size());
}

std::string AttendGKey() {
  std::string k;
  k.reserve(Width(AttendBuf.GROUPCODE) + Width(AttendBuf.SORTCODE) + kRecNoWidth);
  AddFull(k, AttendBuf.GROUPCODE);
  AddFull(k, AttendBuf.SORTCODE);
  AddRecNo6(k);
  return k;
}
std::string AttendMKey() {
  std::string k;
  k.reserve(kKeyWidth + Width(AttendBuf.GROUPCODE));
  AddNum(k, AttendBuf.MEMBERKEY, kKeyWidth);
  AddFull(k, AttendBuf.GROUPCODE);
  return k;
}

std::string ChStatKey() {
  return UpperFixed(Full(ChStatBuf.CODE));
}

std::string DateCKey() {
  std::string k;
  k.reserve(Width(DateDataBuf.DATECODE) + kRecNoWidth);
  AddFull(k, DateDataBuf.DATECODE);
  AddRecNo6(k);
  return k;
}
std::string DateMKey() {
  std::string k;
  k.reserve(kKeyWidth + Width(DateDataBuf.DATECODE) + kRecNoWidth);
  AddNum(k, DateDataBuf.MEMBERKEY, kKeyWidth);
  AddFull(k, DateDataBuf.DATECODE);
  AddRecNo6(k);
  return k;
}

std::string DatesKey() {
  return Full(DatesBuf.DATENAME);
}
std::string DateCodeKey() {
  return Full(DatesBuf.DATECODE);
}

std::string FamilySKey() {
  return Full(FamilyBuf.SHEPCODE) + UpperFixed(Full(FamilyBuf.SORTNAME)) + RecNo6();
}
std::string FamilyCKey() {
  return Num(FamilyBuf.FAMILYKEY, kKeyWidth);
}
std::string FamilyAKey() {
  return UpperFixed(Full(FamilyBuf.SORTNAME)) + RecNo6();
}

std::string PostalSortKey() {
  const std::string name = Full(FamilyBuf.SORTNAME);
  switch (FamilyBuf.MAILGOESTO.len > 0 ? FamilyBuf.MAILGOESTO.s[0] : ' ') {
    case 'M':
      return Full(FamilyBuf.MAIL_ZIP) + name;
    case 'R':
      return Full(FamilyBuf.RES_ZIP) + name;
    case 'A':
      return Full(FamilyBuf.ALT_ZIP) + name;
    default:
      return Space(kPostalWidth);
  }
}
std::string FamilyZKey() {
  return PostalSortKey() + RecNo6();
}

std::string FundsKey() {
  return Full(FundsBuf.CODE);
}

std::string MemCKey() {
  return Num(MembersBuf.MEMBERKEY, kKeyWidth);
}
std::string MemFKey() {
  return Num(MembersBuf.FAMILYKEY, kKeyWidth) + RecNo6();
}
std::string MemAKey() {
  return UpperFixed(Full(MembersBuf.LASTNAME) + Full(MembersBuf.FIRSTNAME) +
                    Full(MembersBuf.SUBTITLE)) +
         RecNo6();
}
std::string MemSKey() {
  return Full(MembersBuf.CHSTATUS) + RecNo6();
}
std::string MemEKey() {
  return Num(MembersBuf.ENVELOPE, kEnvelopeWidth) + RecNo6();
}

std::string MemKeysKey() {
  return Full(MemKeysBuf.OLDKEY) + RecNo6();
}

std::string OrgsKey() {
  return UpperFixed(Full(OrgsBuf.GROUPNAME));
}
std::string Orgs2Key() {
  return Full(OrgsBuf.GROUPCODE);
}

std::string PledgeCKey() {
  std::string k;
  k.reserve(Width(PledgesBuf.FUNDCODE) + kRecNoWidth);
  AddFull(k, PledgesBuf.FUNDCODE);
  AddRecNo6(k);
  return k;
}
std::string PledgeMKey() {
  std::string k;
  k.reserve(kKeyWidth + kRecNoWidth);
  AddNum(k, PledgesBuf.MEMBERKEY, kKeyWidth);
  AddRecNo6(k);
  return k;
}
std::string PledgeDKey() {
  std::string k = Sort(PledgesBuf.DATEPLEDGE);
  AddRecNo6(k);
  return k;
}

std::string ShepCKey() {
  return Full(ShepherdBuf.SHEPCODE);
}
std::string ShepMKey() {
  return Num(ShepherdBuf.MEMBERKEY, kKeyWidth);
}
std::string ShepAKey() {
  return UpperFixed(Full(ShepherdBuf.SHEPNAME));
}

std::string SigsKey() {
  return UpperFixed(Full(SigsBuf.SIGNAME));
}

std::string StewardFunKey() {
  std::string k;
  k.reserve(Width(StewardBuf.FUNDCODE) + kKeyWidth + kRecNoWidth);
  AddFull(k, StewardBuf.FUNDCODE);
  AddNum(k, StewardBuf.MEMBERKEY, kKeyWidth);
  AddRecNo6(k);
  return k;
}
std::string StewardMemKey() {
  std::string k;
  k.reserve(kKeyWidth + Width(StewardBuf.FUNDCODE) + kSortWidth + kRecNoWidth);
  AddNum(k, StewardBuf.MEMBERKEY, kKeyWidth);
  AddFull(k, StewardBuf.FUNDCODE);
  k += Sort(StewardBuf.DATE);
  AddRecNo6(k);
  return k;
}
std::string StewardDteKey() {
  std::string k = Sort(StewardBuf.DATE);
  AddRecNo6(k);
  return k;
}

std::string StwWorkKey() {
  return UpperFixed(Full(StwWorkBuf.MEMBERNAME)) + Full(StwWorkBuf.FUNDCODE) + RecNo6();
}
std::string StwWrk2Key() {
  return RecNo6();
}
std::string StwWrk3Key() {
  return Full(StwWorkBuf.FUNDCODE) + RecNo6();
}

std::string ReportsKey() {
  // The first field follows the deletion flag: a length byte, then its text.
  const std::vector<FieldDef> fields = Fields();
  if (fields.empty()) return "";
  const int width = fields.front().width;
  if (fields.front().type != 'C') return Space(width);
  const uint8_t len = ReportsBuf.image[1];
  const std::string text(reinterpret_cast<const char*>(ReportsBuf.image + 2),
                         len < width ? len : width);
  return UpperFixed(PadRight(text, width));
}

void OpenOrBuildIndex(const KeyMaker& key_maker, const std::string& spec, int slot) {
  ClearError();
  {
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

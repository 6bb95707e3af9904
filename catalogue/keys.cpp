#include "catalogue/keys.h"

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

}  // namespace

std::string UpperFixed(const std::string& s) {
  return PadRight(Upper(s), s.size());
}

std::string AttendGKey() {
  return Full(AttendBuf.GROUPCODE) + Full(AttendBuf.SORTCODE) + RecNo6();
}
std::string AttendMKey() {
  return Num(AttendBuf.MEMBERKEY, kKeyWidth) + Full(AttendBuf.GROUPCODE);
}

std::string ChStatKey() {
  return UpperFixed(Full(ChStatBuf.CODE));
}

std::string DateCKey() {
  return Full(DateDataBuf.DATECODE) + RecNo6();
}
std::string DateMKey() {
  return Num(DateDataBuf.MEMBERKEY, kKeyWidth) + Full(DateDataBuf.DATECODE) + RecNo6();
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
  return Full(PledgesBuf.FUNDCODE) + RecNo6();
}
std::string PledgeMKey() {
  return Num(PledgesBuf.MEMBERKEY, kKeyWidth) + RecNo6();
}
std::string PledgeDKey() {
  return Sort(PledgesBuf.DATEPLEDGE) + RecNo6();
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
  return Full(StewardBuf.FUNDCODE) + Num(StewardBuf.MEMBERKEY, kKeyWidth) + RecNo6();
}
std::string StewardMemKey() {
  return Num(StewardBuf.MEMBERKEY, kKeyWidth) + Full(StewardBuf.FUNDCODE) + Sort(StewardBuf.DATE) +
         RecNo6();
}
std::string StewardDteKey() {
  return Sort(StewardBuf.DATE) + RecNo6();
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
  const bool stop = ErrorStop();
  ClearError();
  SetErrorStop(false);
  Set_Index_To(key_maker, spec, slot);
  SetErrorStop(stop);
  if (ErrorCode() == 0) return;
  ClearError();

  WriteLn("Indexing " + RTrim(TableFileName()) + " to " + RTrim(spec) + "...");
  Index_On(key_maker, spec);
  Set_Index_To(key_maker, spec, slot);
}

}  // namespace dwx

// The key makers' row forms: a row form given a record image in which only
// the fields it names (RowFormFields) are decoded makes the same key as
// given the whole image, on rows whose every field holds a value; every
// key maker of an index of the catalogue but REPORTS.IND's has one.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "catalogue/database.h"
#include "catalogue/keys.h"
#include "catalogue/tables.h"
#include "toolkit/dbf_format.h"

namespace dwx {
namespace {

constexpr const TableSheet* kSheets[] = {
    &kAttendTable,   &kChStatTable,  &kDateDataTable, &kDatesTable,   &kFamilyTable,
    &kFundsTable,    &kMembersTable, &kMemKeysTable,  &kOrgsTable,    &kPledgesTable,
    &kShepherdTable, &kSigsTable,    &kStewardTable,  &kStwWorkTable, &kReportsTable};

// A stored row with a value in every field: text from a few letters (the
// postal key's M, R and A among them, and a sharp s), numbers, dates.
std::string StoredRow(const dbf::Layout& layout, std::mt19937& random) {
  const std::string letters = "MRAmra xz09\xE1\x84";
  std::string row(static_cast<std::size_t>(layout.row_length), ' ');
  const auto digit = [&] { return static_cast<char>('0' + random() % 10); };
  for (const dbf::FieldSlot& s : layout.slots) {
    char* p = row.data() + s.row_offset;
    const int w = s.def.width;
    switch (s.def.type) {
      case 'C':
        for (int i = 0; i < w; ++i) p[i] = letters[random() % letters.size()];
        break;
      case 'N':
        for (int i = 1 + static_cast<int>(random() % 3); i < w; ++i) p[i] = digit();
        if (s.def.decimals > 0) p[w - s.def.decimals - 1] = '.';
        break;
      case 'D': {
        const std::string date = "19" + std::string{digit(), digit()} + "0" +
                                 std::string(1, static_cast<char>('1' + random() % 9)) + "1" +
                                 digit();
        date.copy(p, 8);
        break;
      }
      case 'L':
        p[0] = random() % 2 ? 'T' : 'F';
        break;
      default:
        break;
    }
  }
  return row;
}

TEST(KeyRowForms, TheFieldsTheyNameMakeTheWholeKey) {
  std::mt19937 random(15);
  for (const TableSheet* sheet : kSheets) {
    const dbf::Layout layout = dbf::MakeLayout(EntryOf(*sheet).Fields());
    for (const IndexSheet& index : sheet->indexes) {
      SCOPED_TRACE(index.file);
      const RowKeyMaker form = RowFormOf(index.key);
      if (sheet == &kReportsTable) {
        EXPECT_EQ(form, nullptr);
        continue;
      }
      ASSERT_NE(form, nullptr);
      dbf::Layout own = layout;
      own.slots.clear();
      const std::vector<std::string> names = RowFormFields(index.key);
      for (const dbf::FieldSlot& s : layout.slots)
        for (const std::string& name : names)
          if (s.def.name == name) own.slots.push_back(s);
      ASSERT_EQ(own.slots.size(), names.size()) << "a field the table does not have";
      for (long recno = 1; recno <= 50; ++recno) {
        const std::string row = StoredRow(layout, random);
        std::vector<uint8_t> whole(static_cast<std::size_t>(layout.image_size));
        std::vector<uint8_t> part(whole.size());
        dbf::DecodeRow(layout, row.data(), whole.data());
        dbf::DecodeRow(own, row.data(), part.data());
        EXPECT_EQ(form(part.data(), recno * 99991), form(whole.data(), recno * 99991)) << row;
      }
    }
  }
}

}  // namespace
}  // namespace dwx

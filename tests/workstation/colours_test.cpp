// The message colour scheme: every kind in both palettes, drawn in a real box.
#include "workstation/colours.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "test_support/temp_dir.h"
#include "toolkit/screen.h"

namespace dwx {
namespace {

class MessageKindTest : public testing::Test {
 protected:
  void SetUp() override {
    setenv("DWX_KEYS", "", 1);
    unsetenv("DWX_SCREEN_DUMP");
    InitScreen();
  }
  void TearDown() override { SetMonitorField(nullptr); }

  // Frame and text attributes of a one-line box shown after SetMessageKind(kind).
  std::pair<int, int> BoxColours(int kind) {
    SetMessageKind(kind);
    MessageBox("x", std::string(1, '\0'));
    std::pair<int, int> seen{CellAttr(38, 12), CellAttr(40, 13)};
    CloseMessageBox();
    return seen;
  }
};

// attr = background * 16 + foreground
constexpr int kColour[5][2] = {
    {0x1E, 0x1E}, {0x31, 0x30}, {0x47, 0x4F}, {0x31, 0x30}, {0x4E, 0x4E}};
constexpr int kMonochrome[5][2] = {
    {0x07, 0x0F}, {0x07, 0x0F}, {0x70, 0x70}, {0x70, 0x70}, {0x07, 0x07}};

TEST_F(MessageKindTest, ColourMonitorPalette) {
  CField<1> monitor;
  monitor = "C";
  SetMonitorField(&monitor);
  for (int kind = 0; kind <= 4; ++kind) {
    SCOPED_TRACE(kind);
    EXPECT_EQ(BoxColours(kind), std::make_pair(kColour[kind][0], kColour[kind][1]));
  }
}

TEST_F(MessageKindTest, EverythingButExactlyCIsMonochrome) {
  CField<1> monitor;
  for (const char* value : {"c", "M", "", " "}) {
    monitor = value;
    SetMonitorField(&monitor);
    for (int kind = 0; kind <= 4; ++kind) {
      SCOPED_TRACE(std::string("'") + value + "' kind " + std::to_string(kind));
      EXPECT_EQ(BoxColours(kind), std::make_pair(kMonochrome[kind][0], kMonochrome[kind][1]));
    }
  }
  SetMonitorField(nullptr);  // before the configuration table is registered
  EXPECT_EQ(BoxColours(2), std::make_pair(0x70, 0x70));
}

TEST_F(MessageKindTest, MonitorIsReadAtEachCall) {
  CField<1> monitor;
  SetMonitorField(&monitor);
  EXPECT_EQ(BoxColours(4), std::make_pair(0x07, 0x07));
  monitor = "C";  // the record buffer filled later
  EXPECT_EQ(BoxColours(4), std::make_pair(0x4E, 0x4E));
}

TEST_F(MessageKindTest, EveryKindCentresTheBoxWithShadowAndNoTitle) {
  SetMessageColors(1, 2, 3, 4);
  SetMessageBox(3, 1, " Title ");
  SetMessageKind(9);  // outside 0-4: position and frame only
  MessageBox("x", std::string(1, '\0'));
  EXPECT_EQ(CellChar(38, 12), 213);  // double top, single side
  EXPECT_EQ(CellChar(39, 12), 205);
  EXPECT_EQ(CellChar(38, 13), 179);
  EXPECT_EQ(CellAttr(43, 13), 0x08);  // shadow
  EXPECT_EQ(CellAttr(38, 12), 0x21);
  EXPECT_EQ(CellAttr(40, 13), 0x43);
  EXPECT_EQ(MessageBoxTop(), 12);
}

}  // namespace
}  // namespace dwx

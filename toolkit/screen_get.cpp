// Input fields: SayGet declares them, ReadGets edits them in turn.
//
// Kind 5 is a time text edited through the template "99:99:99" (digits or
// blanks at the 9s, the colons fixed); kind 7 a text of the field's width;
// kind 11 a 32-bit number, whose first typed character replaces the shown
// value. Fields start in overwrite mode; Ins toggles insert mode for texts.
// The bound variable is written when its field is left, before the field's
// valid routine runs; Esc (while it ends fields) puts every variable back.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/screen.h"
#include "toolkit/screen_internal.h"
#include "toolkit/strings.h"

namespace dwx {
namespace screen_detail {
namespace {

constexpr std::string_view kTimeTemplate = "99:99:99";

struct Field {
  int col = 0, row = 0;  // where the editable text starts
  // Points to an int32_t for kGetLong and to a std::string for the other kinds; not owned, so it
  // must outlive the ReadGets call.
  void* var = nullptr;
  int kind = kGetText;
  int width = 0;
  bool upper = false;
  std::function<void()> valid;
  // The edited text; editing keeps its length at width, and var is untouched until Commit.
  std::string text;
};

struct GetState {
  std::vector<Field> fields;
  bool esc_ends = false;
  bool valid_flag = true;
  // Text of the field whose valid routine was started last.
  std::string current;
};

GetState& G() {
  static GetState* g = new GetState;
  return *g;
}

// For a time field pos must lie inside the template; its width is set to the template's length for
// that reason.
bool Editable(const Field& f, int pos) {
  return f.kind != kGetTime || kTimeTemplate[static_cast<std::size_t>(pos)] == '9';
}

int FirstPos(const Field& f) {
  for (int i = 0; i < f.width; ++i)
    if (Editable(f, i)) return i;
  return 0;
}

// Gives 7 for a time field.
int LastPos(const Field& f) {
  for (int i = f.width - 1; i > 0; --i)
    if (Editable(f, i)) return i;
  return FirstPos(f);
}

// Steps over the colons: from 1 in a time field to 3. With no editable place left it returns pos
// itself, so typing on at the end overwrites the last character.
int NextPos(const Field& f, int pos) {
  for (int i = pos + 1; i < f.width; ++i)
    if (Editable(f, i)) return i;
  return pos;
}

// Returning pos unchanged means there is nothing to the left; Backspace relies on this.
int PrevPos(const Field& f, int pos) {
  for (int i = pos - 1; i >= 0; --i)
    if (Editable(f, i)) return i;
  return pos;
}

std::string ShownText(const Field& f) {
  std::string t;
  switch (f.kind) {
    case kGetLong:
      t = std::to_string(*static_cast<int32_t*>(f.var));
      break;
    case kGetTime: {
      t = PadRight(*static_cast<std::string*>(f.var), f.width);
      // Forces the colons in whatever the variable holds, so an empty one shows as blanks between
      // two colons.
      for (int i = 0; i < f.width; ++i)
        if (!Editable(f, i))
          t[static_cast<std::size_t>(i)] = kTimeTemplate[static_cast<std::size_t>(i)];
      return t;
    }
    default:
      t = *static_cast<std::string*>(f.var);
      break;
  }
  if (f.upper) t = Upper(t);
  return PadRight(t, static_cast<std::size_t>(f.width));
}

void DrawField(const Field& f) {
  PutText(f.col, f.row, f.text, FieldAttr());
}

void Commit(const Field& f) {
  // Texts are stored at full field width, trailing blanks included.
  if (f.kind == kGetLong)
    *static_cast<int32_t*>(f.var) = LongVal(f.text);
  else
    *static_cast<std::string*>(f.var) = f.text;
}

bool Accepts(const Field& f, int key) {
  // Lets through only codes that fit one character of the text, including the upper half of the
  // code page.
  if (key < 32 || key > 255 || key == 127) return false;
  if (f.kind == kGetTime) return (key >= '0' && key <= '9') || key == ' ';
  if (f.kind == kGetLong) return (key >= '0' && key <= '9') || key == '-' || key == ' ';
  return true;
}

// Takes a typed character into the field at pos; returns the new position.
int Type(Field& f, int pos, int key, bool insert) {
  char c = static_cast<char>(key);
  if (f.upper) c = Upper(std::string(1, c))[0];
  std::size_t at = static_cast<std::size_t>(pos);
  // A time is always overwritten, since inserting would push the colons out of place.
  if (insert && f.kind != kGetTime) {
    f.text.insert(at, 1, c);
    // Drops what was pushed past the end: X inserted at 1 in "ABCD" gives "AXBC".
    f.text.resize(static_cast<std::size_t>(f.width));
  } else {
    f.text[at] = c;
  }
  return NextPos(f, pos);
}

void DeleteAt(Field& f, int pos) {
  std::size_t at = static_cast<std::size_t>(pos);
  // A time digit is only blanked; other texts close up and gain a blank at the end, so "ABCD"
  // without its B is "ACD ".
  if (f.kind == kGetTime) {
    f.text[at] = ' ';
  } else {
    f.text.erase(at, 1);
    f.text.push_back(' ');
  }
}

enum class Leave { kStay, kNext, kPrev, kEsc };

// Edits one field until it is left; returns how.
Leave EditField(Field& f, bool& insert) {
  GetState& g = G();
  int pos = FirstPos(f);
  bool fresh = f.kind == kGetLong;
  for (;;) {
    DrawField(f);
    SetCursorAt(f.col + pos, f.row);
    int key = ReadKey();
    bool first = fresh;
    // Any first key ends the replacing, so an arrow key before typing lets the shown number be
    // edited instead.
    fresh = false;
    switch (key) {
      case kEnter:
      case kTab:
      case kDown:
        return Leave::kNext;
      case kShiftTab:
      case kUp:
        return Leave::kPrev;
      case kEsc:
        // Unless Esc may end the fields, it is ignored.
        if (g.esc_ends) return Leave::kEsc;
        break;
      case kLeft:
        pos = PrevPos(f, pos);
        break;
      case kRight:
        pos = NextPos(f, pos);
        break;
      case kHome:
        pos = FirstPos(f);
        break;
      case kEnd: {
        if (f.kind == kGetTime) {
          pos = LastPos(f);
        } else {
          std::size_t end = f.text.find_last_not_of(' ');
          // Goes just behind the last character that isn't blank, but stays inside the field: "AB
          // " gives 2, a full "ABCD" gives 3.
          int after = end == std::string::npos ? 0 : static_cast<int>(end) + 1;
          pos = std::min(after, f.width - 1);
        }
        break;
      }
      case kBackspace:
        // At the first place nothing is deleted. In a time field, Backspace at 3 skips the colon
        // and blanks 1.
        if (PrevPos(f, pos) != pos) {
          pos = PrevPos(f, pos);
          DeleteAt(f, pos);
        }
        break;
      case kDel:
        DeleteAt(f, pos);
        break;
      case kIns:
        insert = !insert;
        break;
      default:
        if (Accepts(f, key)) {
          // Clears the old number first: typing 7 over "42" leaves 7 and blanks.
          if (first) f.text.assign(static_cast<std::size_t>(f.width), ' ');
          pos = Type(f, pos, key, insert);
        }
        break;
    }
  }
}

}  // namespace

void ResetGets() {
  G() = GetState{};
}

}  // namespace screen_detail

using namespace screen_detail;

// Draws the prompt and the field at once and queues the field; nothing is edited until ReadGets.
void SayGet(int col, int row, const std::string& prompt, void* var, int kind, int width,
            int /*option*/) {
  Field f;
  PutText(col, row, prompt, TextAttr());
  f.col = col + static_cast<int>(prompt.size());
  f.row = row;
  f.var = var;
  // Any kind other than time and number is treated as text, so var must then be a std::string.
  f.kind = kind == kGetTime || kind == kGetLong ? kind : kGetText;
  f.width = f.kind == kGetTime ? static_cast<int>(kTimeTemplate.size()) : std::max(1, width);
  f.text = ShownText(f);
  DrawField(f);
  G().fields.push_back(std::move(f));
}

// Applies to the field declared last and knows only "@!", upper case. The variable itself changes
// only when the field is left.
void PICTURE(const std::string& picture) {
  GetState& g = G();
  if (g.fields.empty() || picture != "@!") return;
  Field& f = g.fields.back();
  f.upper = true;
  f.text = Upper(f.text);
  DrawField(f);
}

// Attaches to the field declared last; without one the call does nothing.
void SetValid(std::function<void()> validator) {
  if (!G().fields.empty()) G().fields.back().valid = std::move(validator);
}

// A valid routine calls this with false to refuse the value; ReadGets sets the flag to true before
// each routine.
void SetValidFlag(bool valid) {
  G().valid_flag = valid;
}

const std::string& CurrentGetText() {
  return G().current;
}

int ReadGets() {
  GetState& g = G();
  // Takes the list out of the shared state, so fields that a valid routine declares don't mix with
  // the ones being edited.
  std::vector<Field> fields = std::move(g.fields);
  g.fields.clear();
  if (fields.empty()) return 0;

  // What Esc puts back.
  std::vector<std::string> old_text;
  // Numbers and texts are kept in two lists, each in field order; the Esc branch walks the fields
  // in the same order to match them up.
  std::vector<int32_t> old_long;
  for (const Field& f : fields) {
    if (f.kind == kGetLong)
      old_long.push_back(*static_cast<int32_t*>(f.var));
    else
      old_text.push_back(*static_cast<std::string*>(f.var));
  }

  bool cursor = CursorShown();
  ShowCursor(true);
  bool insert = false;
  int status = 0;
  std::size_t i = 0;
  for (;;) {
    Field& f = fields[i];
    Leave how = EditField(f, insert);
    if (how == Leave::kEsc) {
      std::size_t t = 0, l = 0;
      for (const Field& ff : fields) {
        if (ff.kind == kGetLong)
          *static_cast<int32_t*>(ff.var) = old_long[l++];
        else
          *static_cast<std::string*>(ff.var) = old_text[t++];
      }
      status = kEsc;
      break;
    }
    // Stored first, so that the valid routine sees the new value in the variable.
    Commit(f);
    if (f.valid) {
      g.current = f.text;
      g.valid_flag = true;
      f.valid();
      // A refused value holds the cursor here whichever way the field was left, but the variable
      // keeps what was just stored.
      if (!g.valid_flag) continue;  // the cursor stays in the field
    }
    if (how == Leave::kPrev) {
      // Going back from the first field edits it again.
      if (i > 0) --i;
      continue;
    }
    // Leaving the last field forwards ends the input with status 0.
    if (++i == fields.size()) break;
  }
  ShowCursor(cursor);
  Present(false);
  return status;
}

// Stays in force for later ReadGets calls until it is set again or ResetGets clears it.
void SetEscEndsGet(bool on) {
  G().esc_ends = on;
}

}  // namespace dwx

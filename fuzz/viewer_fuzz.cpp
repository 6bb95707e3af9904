// Fuzzes the text viewer's loading: any bytes as the file shown, read as text
// or, when they begin with byte 255 and "WPC", as a word-processor document,
// then browsed with keys from the input, headless.
//
// Input: one byte of choices, then the keys (in the key language of
// DWX_KEYS) up to the first NUL byte, then the file's bytes; with no NUL the
// rest is the file and no key is typed. Three Esc follow the keys, enough to
// leave any prompt and the viewer; a viewer that waits for more keys ends the
// process with "Out of keys" (a finding).
//   choice bit 0     the status line (Find, Go to line) on
//   choice bits 1-2  the window: full screen framed, full screen bare, a
//                    small window with a shadow, a window of three rows
//   choice bits 3-4  the memory left: all, 20,000, 2,000 or 600 bytes
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "toolkit/error.h"
#include "toolkit/host.h"
#include "toolkit/screen.h"
#include "toolkit/table.h"
#include "workstation/viewer.h"

namespace {

constexpr const char* kName = "viewer-fuzz";
constexpr const char* kFile = "DOC.TXT";

struct WindowChoice {
  int left, top, right, bottom, style;
  const char* title;
};
constexpr WindowChoice kWindows[] = {
    {1, 1, 80, 25, 1, " Review of problems encountered during data conversion. "},
    {1, 1, 80, 25, 0, ""},
    {10, 5, 70, 20, 129, " T "},
    {30, 10, 50, 12, 2, ""},
};
constexpr long kMemoryLeft[] = {-1, 20000, 2000, 600};

// A word-processor document: the mark, the offset of the text, a prefix
// area, then text with attribute bytes and function codes.
std::string Document(const std::string& body) {
  std::string d = "\xffWPC";
  d += std::string("\x10\0\0\0", 4);
  d += std::string(8, '\0');
  return d + body;
}

void WriteSeeds(const std::string& dir) {
  const std::string sample_log =
      "\r\nIn the Family: MILLER, JOHN\r\n   For the Member: JOHN MILLER\r\n"
      "   Could not convert the partial Birthday date: 00/12/45\r\n"
      "   This date was LEFT BLANK in the new database\r\n";
  struct Seed {
    const char* name;
    std::string bytes;
  };
  const Seed seeds[] = {
      {"text-log", std::string("\x01", 1) + "<PgDn><End><Home><Up><Down>" + '\0' + sample_log},
      {"text-find", std::string("\x01", 1) + "FMEMBER<Enter>GL12<Enter><Right><Tab><S-Tab><Left>" +
                        '\0' + sample_log + sample_log + sample_log},
      {"text-lone-cr-lf-ctrlz",
       std::string("\x00", 1) + "<PgDn>" + '\0' + "one\rtwo\nthree\r\n\x1a"},
      {"text-long-line", std::string("\x02", 1) + '\0' + std::string(300, 'x') + "\r\nshort\r\n"},
      {"text-low-memory", std::string("\x18", 1) + "<End>" + '\0' + sample_log + sample_log},
      {"document", std::string("\x01", 1) + "<End>" + '\0' +
                       Document("Dear \xc3"
                                "Bold\xc3"
                                " member,\r\n\x80\xbftext\x0a\xd0"
                                "code\xd0 end\xc0"
                                "open")},
      {"document-short", std::string("\x04", 1) + '\0' + std::string("\xffWPC\x02\0", 6)},
      {"empty", std::string("\x01", 1) + '\0'},
  };
  for (const Seed& s : seeds) dwx::fuzz::WriteBytes(dir + "/viewer-" + s.name, s.bytes);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  dwx::fuzz::Initialize(argc, argv, WriteSeeds);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace dwx;
  if (size == 0) return 0;
  fuzz::InWorkDir here(kName);
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const int choice = data[0];
  const std::size_t nul = input.find('\0');
  const std::string keys(nul == std::string_view::npos ? std::string_view() : input.substr(0, nul));
  const std::string_view file = nul == std::string_view::npos ? input : input.substr(nul + 1);
  fuzz::WriteBytes(kFile, file.data(), file.size());

  setenv("DWX_KEYS", (keys + "<Esc><Esc><Esc>").c_str(), 1);
  unsetenv("DWX_SCREEN_DUMP");
  InitScreen();
  const WindowChoice& w = kWindows[(choice >> 1) & 3];
  SetViewerWindow(w.left, w.top, w.right, w.bottom, w.style, w.title);
  const long free_before = MemAvail();
  const long left = kMemoryLeft[(choice >> 3) & 3];
  const long charged = left < 0 ? 0 : MemAvail() - left;
  if (charged > 0 && !MemCharge(charged)) std::abort();
  Select(3);
  ViewFile(std::string(kFile) + ((choice & 1) ? "" : " NOSTATUS"));
  if (charged > 0) MemRelease(charged);
  // The viewer gives back the work area it found and the memory of its lines.
  if (CurrentArea() != 3 || AreaInUse(1) || MemAvail() != free_before) std::abort();
  return 0;
}

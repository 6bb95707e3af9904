// A read-only full-screen viewer for a text file, or for the text of a
// word-processor document (a file beginning with byte 255 and "WPC"). The
// file is loaded into an in-memory list of lines and browsed with the cursor
// keys; an optional status line offers Go to line (G or L) and Find (F).
#pragma once

#include <string>

namespace dwx {

// Window of the following ViewFile calls: columns 1-80, rows 1-25; style as
// for message boxes (0 no frame, +128 shadow). Initially 1, 1, 80, 25, 0, "".
void SetViewerWindow(int left, int top, int right, int bottom, int style, const std::string& title);

// spec: a file name, optionally followed by the word NOSTATUS (any case).
// Returns at Esc with the screen, colours, cursor and selected work area as
// they were; a missing file shows nothing.
void ViewFile(const std::string& spec);

}  // namespace dwx

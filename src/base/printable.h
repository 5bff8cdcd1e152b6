// Text from outside (a server's reply, a page, a file or folder name, a
// log's contents) on its way to a terminal or a log line. Control
// characters there could move the cursor, retitle the window, ring the bell
// or overwrite what was shown before: they are replaced at that edge.
#pragma once

#include <string>
#include <string_view>

namespace qc {

// `utf8` with every control character replaced, judged on code points:
// C0 (U+0000-U+001F), DEL (U+007F) and C1 (U+0080-U+009F, "\xC2\x80" to
// "\xC2\x9F" in UTF-8). A line break or a tab becomes a space (the text
// stays one field of one line), any other control '?'. A byte that is no
// part of valid UTF-8 becomes '?' too: a lone 0x9B is CSI to a terminal
// that reads 8-bit controls. A GBK text is converted to UTF-8 first (a
// GBK lead byte 0x80-0x9F is half of a character, no control).
std::string PrintableUtf8(std::string_view utf8);

}  // namespace qc

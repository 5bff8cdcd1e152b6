// Profile (INI) files with the semantics of the Windows profile functions:
// section and key names match without regard to ASCII case, a missing key
// reads as the empty text, and a write changes one line only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/text_array.h"
#include "base/file_io.h"

namespace qc {

// Values are read up to this many bytes.
inline constexpr std::size_t kMaxProfileValueBytes = 10239;
// A settings file is a few hundred bytes; a larger file is refused whole
// rather than read for minutes.
inline constexpr std::size_t kMaxProfileFileBytes = 1024 * 1024;

// A profile file read and parsed once, for several lookups.
class ProfileDocument {
 public:
  // Ok, or Missing (an empty document), or Failed with the reason in
  // `whyNot`: not a regular file, larger than kMaxProfileFileBytes, a
  // UTF-16 text, not text at all (control bytes no text file holds), or
  // unreadable.
  ReadStatus Load(std::string_view path, std::string* whyNot = nullptr);

  // As ReadProfileString and ReadProfileKeys below.
  Text Get(std::string_view section, std::string_view key) const;
  TextArray Keys(std::string_view section) const;

 private:
  // A key line: its section's name, its own name and its raw value, as
  // offsets into file_ (names and value trimmed).
  struct Entry {
    std::uint32_t section, sectionLength, name, nameLength, value, valueLength;
  };
  std::string_view View(std::uint32_t at, std::uint32_t length) const {
    return std::string_view(file_).substr(at, length);
  }

  std::string file_;
  std::vector<Entry> entries_;
};

// The value of `key` in `section`, blanks around it removed and one pair of
// enclosing quotes (" or ') dropped; the first such key wins. Empty when
// the file, the section or the key is missing.
Text ReadProfileString(std::string_view path, std::string_view section, std::string_view key);

// The keys of `section` in file order (each name once). Empty when missing.
TextArray ReadProfileKeys(std::string_view path, std::string_view section);

// Sets `key` in `section` to `value`: replaces that key's line, or adds the
// key at the end of its section, or the section with the key at the end of
// the file (creating it when missing). Every other byte of the file stays
// as it was. The file is replaced atomically (a temporary file in the same
// directory, then a rename); a write that changes nothing leaves the file
// alone. A file the write creates gets mode 0600: it may hold a token.
// False when the file cannot be read or written (`whyNot` then says why),
// or when a name or the value would break the line structure (line
// breaks, a "]" in a section name, a "=" in a key, empty names).
bool WriteProfileString(std::string_view path, std::string_view section, std::string_view key,
                        std::string_view value, std::string* whyNot = nullptr);

}  // namespace qc

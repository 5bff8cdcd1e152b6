/*
 * Encodes and decodes percent-escaped query text and encodes Base64. UrlEncode and UrlDecode cut
 * their input at the first zero byte. Base64Encode reads every byte, zeros included.
 */
#include "base/url_codec.h"

#include "base/bytes.h"

namespace qc {
namespace {

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

// Returns -1 for any character that is not a hex digit, upper or lower case.
int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

void AppendPercentEscape(std::string& out, unsigned char byte) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('%');
  // The high nibble comes first; for example, byte 0x2F appends "%2F".
  out.push_back(kHex[byte >> 4]);
  out.push_back(kHex[byte & 0x0F]);
}

Text UrlEncode(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  text = UpToZero(text);
  // Each byte turns into at most three characters, so the buffer never needs to grow; resize trims
  // it to what was written. For example, "a b/" becomes "a+b%2F".
  Text out(text.size() * 3 + 1, '\0');
  std::size_t used = 0;
  for (char c : text) {
    const unsigned char b = Byte(c);
    if ((b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z') || (b >= '0' && b <= '9')) {
      out[used++] = c;
    } else if (b == ' ') {
      out[used++] = '+';
    } else {
      out[used++] = '%';
      out[used++] = kHex[b >> 4];
      out[used++] = kHex[b & 0x0F];
    }
  }
  out.resize(used);
  return out;
}

Text UrlDecode(std::string_view text) {
  text = UpToZero(text);
  Text out(text.size() + 1, '\0');
  std::size_t used = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '+') {
      out[used++] = ' ';
      continue;
    }
    // Requires two more characters after the '%'. A trailing "%4" is copied literally, and so is
    // "%zz", because of the hex check below.
    if (c == '%' && i + 2 < text.size()) {
      const int high = HexValue(text[i + 1]);
      const int low = HexValue(text[i + 2]);
      if (high >= 0 && low >= 0) {
        const char decoded = static_cast<char>((high << 4) | low);
        if (decoded == '\0') break;  // a Text ends at its first zero byte
        out[used++] = decoded;
        i += 2;
        continue;
      }
    }
    // A '%' without a valid escape reaches this line and is copied as it is.
    out[used++] = c;
  }
  out.resize(used);
  return out;
}

Text Base64Encode(std::string_view bytes) {
  static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  Text out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Each 3-byte group becomes four 6-bit indices into kAlphabet.
  for (; i + 3 <= bytes.size(); i += 3) {
    const unsigned group = (Byte(bytes[i]) << 16) | (Byte(bytes[i + 1]) << 8) | Byte(bytes[i + 2]);
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(kAlphabet[(group >> 6) & 0x3F]);
    out.push_back(kAlphabet[group & 0x3F]);
  }
  const std::size_t rest = bytes.size() - i;
  // For example, "M" gives the group 0x4D0000, whose indices 19 and 16 produce "TQ==".
  if (rest == 1) {
    const unsigned group = Byte(bytes[i]) << 16;
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.append("==");
  } else if (rest == 2) {
    const unsigned group = (Byte(bytes[i]) << 16) | (Byte(bytes[i + 1]) << 8);
    out.push_back(kAlphabet[(group >> 18) & 0x3F]);
    out.push_back(kAlphabet[(group >> 12) & 0x3F]);
    out.push_back(kAlphabet[(group >> 6) & 0x3F]);
    out.push_back('=');
  }
  return out;
}

}  // namespace qc

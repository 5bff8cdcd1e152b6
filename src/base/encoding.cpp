#include "base/encoding.h"

#include "base/bytes.h"
#include "base/url_codec.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qc {
namespace {

// ---------------------------------------------------------------------------
// Small byte helpers

unsigned char Byte(char c) { return static_cast<unsigned char>(c); }

bool IsAllAscii(std::string_view s) {
  for (char c : s) {
    if (Byte(c) >= 0x80) return false;
  }
  return true;
}

// ASCII without zero bytes reads the same in UTF-8 and GBK: the common case
// (markup, URLs, JSON replies) is copied without a trip through code points.
bool IsPlainAscii(std::string_view s) {
  for (char c : s) {
    if (Byte(c) >= 0x80 || c == '\0') return false;
  }
  return true;
}

constexpr char32_t kReplacement = 0xFFFD;

// ---------------------------------------------------------------------------
// iconv, owned

struct IconvCloser {
  void operator()(std::remove_pointer_t<iconv_t>* cd) const noexcept { iconv_close(cd); }
};
using IconvHandle = std::unique_ptr<std::remove_pointer_t<iconv_t>, IconvCloser>;

IconvHandle OpenIconv(const std::string& to, const std::string& from) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return nullptr;
  return IconvHandle(cd);
}

// The calling thread's converter from `from` to `to`, in its initial
// state; null when iconv cannot convert between them. Opening a converter
// costs more than converting a log line, and texts are converted line by
// line, so each thread keeps the ones it opened (a few; all are dropped
// when one more would make too many).
iconv_t ThreadIconv(const std::string& to, const std::string& from) {
  constexpr std::size_t kConvertersPerThread = 16;
  thread_local std::map<std::pair<std::string, std::string>, IconvHandle> opened;
  auto key = std::make_pair(to, from);
  auto it = opened.find(key);
  if (it == opened.end()) {
    if (opened.size() >= kConvertersPerThread) opened.clear();
    it = opened.emplace(std::move(key), OpenIconv(to, from)).first;
  }
  if (!it->second) return nullptr;
  iconv(it->second.get(), nullptr, nullptr, nullptr, nullptr);
  return it->second.get();
}

// Code points travel through iconv as UTF-32LE; the byte order is spelled
// out here rather than taken from the host.
constexpr const char* kPivot = "UTF-32LE";

void PutUtf32Le(char32_t cp, char* out) {
  out[0] = static_cast<char>(cp & 0xFF);
  out[1] = static_cast<char>((cp >> 8) & 0xFF);
  out[2] = static_cast<char>((cp >> 16) & 0xFF);
  out[3] = static_cast<char>((cp >> 24) & 0xFF);
}

char32_t GetUtf32Le(const char* in) {
  return static_cast<char32_t>(Byte(in[0])) | (static_cast<char32_t>(Byte(in[1])) << 8) |
         (static_cast<char32_t>(Byte(in[2])) << 16) | (static_cast<char32_t>(Byte(in[3])) << 24);
}

// ---------------------------------------------------------------------------
// Charsets

enum class CharsetKind { Unknown, Utf8, Gbk, Other };

struct Charset {
  CharsetKind kind = CharsetKind::Unknown;
  std::string iconvName;  // for Gbk and Other
};

Charset Utf8Charset() { return {CharsetKind::Utf8, "UTF-8"}; }
// GB2312 labels and code page 936 are all read as GBK: CP936 is GBK plus
// the euro sign at 0x80, and a GB2312 text is a GBK text.
Charset GbkCharset() { return {CharsetKind::Gbk, "CP936"}; }

bool IconvKnows(const std::string& name) { return OpenIconv(kPivot, name) != nullptr; }

// A charset label (locale codeset, Content-Type charset, "CPn"), any case.
Charset CharsetFromName(std::string_view name) {
  const std::string lower = ToLowerAscii(name);
  if (lower.empty()) return {};
  if (lower == "utf-8" || lower == "utf8") return Utf8Charset();
  if (lower == "gbk" || lower == "gb2312" || lower == "cp936" || lower == "ms936" || lower == "windows-936" ||
      lower == "x-gbk" || lower == "csgb2312" || lower == "gb_2312-80" || lower == "euc-cn" || lower == "x-euc-cn") {
    return GbkCharset();
  }
  std::string iconvName(name);
  if (!IconvKnows(iconvName)) return {};
  return {CharsetKind::Other, std::move(iconvName)};
}

std::string LocaleCodeset() {
  const char* locale = nullptr;
  for (const char* var : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(var);
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (locale == nullptr) return {};
  std::string_view name(locale);
  const std::size_t dot = name.find('.');
  if (dot == std::string_view::npos) return {};
  std::string_view codeset = name.substr(dot + 1);
  codeset = codeset.substr(0, codeset.find('@'));
  return std::string(codeset);
}

Charset AnsiCharset() {
  const Charset charset = CharsetFromName(SystemAnsiCharset());
  if (charset.kind == CharsetKind::Unknown) return Utf8Charset();
  return charset;
}

Charset CharsetFromCodePage(int codePage) {
  if (codePage == kCodePageAnsi) return AnsiCharset();
  if (codePage == kCodePageGbk) return GbkCharset();
  if (codePage == kCodePageUtf8) return Utf8Charset();
  if (codePage < 0) return {};
  return CharsetFromName("CP" + std::to_string(codePage));
}

// ---------------------------------------------------------------------------
// Decoding to code points. Malformed input becomes U+FFFD and decoding goes
// on with the next byte that can start a character.

// One character of UTF-8 at `in[i]` (i < in.size()): its code point in
// `cp` and the bytes it takes. Malformed input is U+FFFD: the longest valid
// prefix of a broken sequence is one U+FFFD, and the byte that broke it
// starts over.
std::size_t DecodeUtf8Char(std::string_view in, std::size_t i, char32_t& cp) {
  const unsigned char b = Byte(in[i]);
  if (b < 0x80) {
    cp = b;
    return 1;
  }
  std::size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2;
    cp = b & 0x1F;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3;
    cp = b & 0x0F;
    if (b == 0xE0) low = 0xA0;    // no overlong forms
    if (b == 0xED) high = 0x9F;   // no surrogates
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4;
    cp = b & 0x07;
    if (b == 0xF0) low = 0x90;
    if (b == 0xF4) high = 0x8F;   // nothing above U+10FFFF
  } else {
    cp = kReplacement;
    return 1;
  }
  std::size_t k = 1;
  for (; k < length && i + k < in.size(); ++k) {
    const unsigned char c = Byte(in[i + k]);
    const unsigned char lo = (k == 1) ? low : 0x80;
    const unsigned char hi = (k == 1) ? high : 0xBF;
    if (c < lo || c > hi) break;
    cp = (cp << 6) | (c & 0x3F);
  }
  if (k != length) cp = kReplacement;
  return k;
}

std::u32string DecodeUtf8(std::string_view in) {
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size();) {
    char32_t cp = 0;
    i += DecodeUtf8Char(in, i, cp);
    out.push_back(cp);
  }
  return out;
}

char32_t CombineSurrogates(char16_t high, char16_t low) {
  return 0x10000 + ((static_cast<char32_t>(high) - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
}

bool IsHighSurrogate(char32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool IsLowSurrogate(char32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

std::u32string DecodeUtf16(std::u16string_view in) {
  std::u32string out;
  out.reserve(in.size());
  for (std::size_t i = 0; i < in.size(); ++i) {
    const char16_t u = in[i];
    if (IsHighSurrogate(u) && i + 1 < in.size() && IsLowSurrogate(in[i + 1])) {
      out.push_back(CombineSurrogates(u, in[i + 1]));
      ++i;
    } else if (IsHighSurrogate(u) || IsLowSurrogate(u)) {
      out.push_back(kReplacement);
    } else {
      out.push_back(u);
    }
  }
  return out;
}

// Bytes through iconv into code points. For GBK a bad pair is skipped as a
// pair when its trail byte could belong to it, so that the next character
// is not eaten; a lone lead byte is skipped alone.
std::u32string DecodeWithIconv(std::string_view in, const Charset& charset) {
  std::u32string out;
  if (in.empty()) return out;
  if (charset.kind == CharsetKind::Gbk && IsAllAscii(in)) {
    out.assign(in.begin(), in.end());
    return out;
  }
  iconv_t cd = ThreadIconv(kPivot, charset.iconvName);
  if (!cd) return out;

  std::string buffer(in.size() * 4 + 16, '\0');
  char* inPtr = const_cast<char*>(in.data());
  std::size_t inLeft = in.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* outPtr = buffer.data() + used;
    std::size_t outLeft = buffer.size() - used;
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    used = buffer.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    const int error = errno;
    if (error == E2BIG) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // EILSEQ or EINVAL (a truncated sequence at the end): replace, skip, go on.
    std::size_t skip = 1;
    if (charset.kind == CharsetKind::Gbk && inLeft >= 2 && IsGbkLeadByte(inPtr[0]) && IsGbkTrailByte(inPtr[1])) skip = 2;
    if (error == EINVAL) skip = inLeft;
    if (buffer.size() - used < 4) buffer.resize(buffer.size() * 2);
    PutUtf32Le(kReplacement, buffer.data() + used);
    used += 4;
    inPtr += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  out.reserve(used / 4);
  for (std::size_t i = 0; i + 4 <= used; i += 4) out.push_back(GetUtf32Le(buffer.data() + i));
  return out;
}

std::u32string Decode(std::string_view in, const Charset& charset) {
  switch (charset.kind) {
    case CharsetKind::Utf8:
      return DecodeUtf8(in);
    case CharsetKind::Gbk:
    case CharsetKind::Other:
      return DecodeWithIconv(in, charset);
    case CharsetKind::Unknown:
      break;
  }
  return {};
}

// ---------------------------------------------------------------------------
// Encoding code points. What the target lacks becomes '?'.

bool IsScalar(char32_t cp) { return cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF); }

std::string EncodeUtf8(std::u32string_view in) {
  std::string out;
  out.reserve(in.size());
  for (char32_t cp : in) AppendUtf8(out, IsScalar(cp) ? cp : kReplacement);
  return out;
}

std::u16string EncodeUtf16(std::u32string_view in) {
  std::u16string out;
  out.reserve(in.size());
  for (char32_t cp : in) {
    if (!IsScalar(cp)) cp = kReplacement;
    if (cp < 0x10000) {
      out.push_back(static_cast<char16_t>(cp));
    } else {
      cp -= 0x10000;
      out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
    }
  }
  return out;
}

// `escapeUnmapped`: a character the target lacks becomes the percent
// escapes of its UTF-8 bytes instead.
std::string EncodeWithIconv(std::u32string_view in, const Charset& charset, bool escapeUnmapped = false) {
  std::string out;
  if (in.empty()) return out;
  bool ascii = true;
  for (char32_t cp : in) ascii = ascii && cp < 0x80;
  if (charset.kind == CharsetKind::Gbk && ascii) {
    out.reserve(in.size());
    for (char32_t cp : in) out.push_back(static_cast<char>(cp));
    return out;
  }
  iconv_t cd = ThreadIconv(charset.iconvName, kPivot);
  if (!cd) return out;

  std::string pivot(in.size() * 4, '\0');
  for (std::size_t i = 0; i < in.size(); ++i) PutUtf32Le(IsScalar(in[i]) ? in[i] : kReplacement, pivot.data() + i * 4);

  std::string buffer(in.size() * 2 + 16, '\0');
  char* inPtr = pivot.data();
  std::size_t inLeft = pivot.size();
  std::size_t used = 0;
  while (inLeft > 0) {
    char* outPtr = buffer.data() + used;
    std::size_t outLeft = buffer.size() - used;
    const std::size_t rc = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft);
    used = buffer.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) {
      buffer.resize(buffer.size() * 2);
      continue;
    }
    // A character the target lacks: its default character, then go on.
    std::string substitute = "?";
    if (escapeUnmapped && inLeft >= 4) {
      std::string utf8;
      AppendUtf8(utf8, GetUtf32Le(inPtr));
      substitute = PercentEscapeWhere(utf8, [](unsigned char) { return true; });
    }
    while (buffer.size() - used < substitute.size()) buffer.resize(buffer.size() * 2);
    substitute.copy(buffer.data() + used, substitute.size());
    used += substitute.size();
    const std::size_t skip = inLeft < 4 ? inLeft : 4;
    inPtr += skip;
    inLeft -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Stateful targets may need a closing shift sequence.
  for (;;) {
    char* outPtr = buffer.data() + used;
    std::size_t outLeft = buffer.size() - used;
    const std::size_t rc = iconv(cd, nullptr, nullptr, &outPtr, &outLeft);
    used = buffer.size() - outLeft;
    if (rc != static_cast<std::size_t>(-1) || errno != E2BIG) break;
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(used);
  return buffer;
}

std::string Encode(std::u32string_view in, const Charset& charset) {
  switch (charset.kind) {
    case CharsetKind::Utf8:
      return EncodeUtf8(in);
    case CharsetKind::Gbk:
    case CharsetKind::Other:
      return EncodeWithIconv(in, charset);
    case CharsetKind::Unknown:
      break;
  }
  return {};
}

std::u32string DropZeros(std::u32string cps) {
  std::erase(cps, U'\0');
  return cps;
}

Text EncodeText(std::u32string_view cps) { return std::string(UpToZero(Encode(cps, GbkCharset()))); }

// UTF-16LE bytes up to the first zero unit. An odd last byte is read as if
// a zero byte followed it, as the zero padding of the input implies.
std::u16string Utf16UnitsFromBytes(std::string_view bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2 + 1);
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    const char16_t low = Byte(bytes[i]);
    const char16_t high = (i + 1 < bytes.size()) ? Byte(bytes[i + 1]) : 0;
    const char16_t unit = static_cast<char16_t>(low | (high << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return units;
}

// ---------------------------------------------------------------------------
// Page-sized conversions through tables of CP936
//
// A crawl converts every page it reads (to a Text, then to UTF-16 for the
// regex engine). Through iconv and a buffer of code points that cost several
// zero-filled buffers of four times the page per page, and page faults on
// each. GBK is stateless, one character at a time: the converter's answer
// for every character, asked once, gives the same bytes in one pass.

struct Cp936Tables {
  // BMP code point to its CP936 bytes as the converter writes them: 0 when
  // it has none, below 0x100 for one byte, else lead << 8 | trail.
  std::vector<std::uint16_t> encode = std::vector<std::uint16_t>(0x10000, 0);
  // What the converter reads at a non-ASCII byte: index 0 for 0x80, else
  // PairIndex(lead, trail); 0 when it reads no BMP character there.
  std::vector<char16_t> decode = std::vector<char16_t>(1 + 126 * 256, 0);
  static std::size_t PairIndex(unsigned char lead, unsigned char trail) {
    return 1 + static_cast<std::size_t>(lead - 0x81) * 256 + trail;
  }
};

// One character through a converter: the bytes it wrote, or none on error.
std::string ConvertOne(iconv_t cd, const char* in, std::size_t size) {
  char output[16];
  char* inPtr = const_cast<char*>(in);
  char* outPtr = output;
  std::size_t outLeft = sizeof output;
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  if (iconv(cd, &inPtr, &size, &outPtr, &outLeft) == static_cast<std::size_t>(-1) || size != 0) return {};
  return std::string(output, sizeof output - outLeft);
}

Cp936Tables MakeCp936Tables() {
  Cp936Tables tables;
  const IconvHandle encoder = OpenIconv(GbkCharset().iconvName, kPivot);
  const IconvHandle decoder = OpenIconv(kPivot, GbkCharset().iconvName);
  if (!encoder || !decoder) return tables;  // empty tables: every page takes the whole way
  for (char32_t cp = 1; cp < 0x10000; ++cp) {
    if (cp >= 0xD800 && cp <= 0xDFFF) continue;
    char pivot[4];
    PutUtf32Le(cp, pivot);
    const std::string bytes = ConvertOne(encoder.get(), pivot, 4);
    if (bytes.size() == 1) tables.encode[cp] = Byte(bytes[0]);
    if (bytes.size() == 2) tables.encode[cp] = static_cast<std::uint16_t>(Byte(bytes[0]) << 8 | Byte(bytes[1]));
  }
  const auto decodeAt = [&](std::size_t index, const char* bytes, std::size_t size) {
    const std::string cp = ConvertOne(decoder.get(), bytes, size);
    if (cp.size() == 4 && GetUtf32Le(cp.data()) < 0x10000) tables.decode[index] = static_cast<char16_t>(GetUtf32Le(cp.data()));
  };
  const char euro = '\x80';
  decodeAt(0, &euro, 1);
  for (int lead = 0x81; lead <= 0xFE; ++lead) {
    for (int trail = 0x40; trail <= 0xFE; ++trail) {
      const char pair[2] = {static_cast<char>(lead), static_cast<char>(trail)};
      decodeAt(Cp936Tables::PairIndex(static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)), pair, 2);
    }
  }
  return tables;
}

const Cp936Tables& Cp936() {
  static const Cp936Tables tables = MakeCp936Tables();
  return tables;
}

// The character GBK bytes start at `in[i]` (not ASCII) as the converter reads
// it, and the bytes it takes; 0 when the converter's error rules decide.
std::size_t TableGbkChar(const Cp936Tables& tables, std::string_view in, std::size_t i, char16_t& unit) {
  const unsigned char lead = Byte(in[i]);
  if (lead == 0x80) {
    unit = tables.decode[0];
    return unit == 0 ? 0 : 1;
  }
  if (lead == 0xFF || i + 1 >= in.size()) return 0;
  unit = tables.decode[Cp936Tables::PairIndex(lead, Byte(in[i + 1]))];
  return unit == 0 ? 0 : 2;
}

// Output gathered in a small block and appended to its string a block at a
// time: a page's characters cost a store each, not a call each.
template <class String>
class BlockWriter {
 public:
  using Char = typename String::value_type;
  explicit BlockWriter(String& out) : out_(out) {}
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;
  ~BlockWriter() { Flush(); }
  void Put(Char c) {
    if (used_ == kSize) Flush();
    block_[used_++] = c;
  }
  void Append(std::basic_string_view<Char> run) {
    if (run.size() > kSize - used_) {
      Flush();
      out_.append(run);
      return;
    }
    std::copy(run.begin(), run.end(), block_ + used_);
    used_ += run.size();
  }
  // ASCII bytes, each as the character of the same value.
  void Widen(std::string_view run) {
    while (!run.empty()) {
      if (used_ == kSize) Flush();
      const std::size_t n = std::min(run.size(), kSize - used_);
      for (std::size_t k = 0; k < n; ++k) block_[used_ + k] = static_cast<Char>(Byte(run[k]));
      used_ += n;
      run.remove_prefix(n);
    }
  }
  void Flush() {
    out_.append(block_, used_);
    used_ = 0;
  }

 private:
  static constexpr std::size_t kSize = 4096;
  String& out_;
  Char block_[kSize];
  std::size_t used_ = 0;
};

// One code point of a page into GBK, as EncodeWithIconv writes it.
void AppendGbk(const Cp936Tables& tables, BlockWriter<Text>& out, char32_t cp, bool escapeUnmapped) {
  const std::uint16_t code = cp < 0x10000 ? tables.encode[cp] : 0;
  if (code >= 0x100) {
    out.Put(static_cast<char>(code >> 8));
    out.Put(static_cast<char>(code & 0xFF));
  } else if (code != 0) {
    out.Put(static_cast<char>(code));
  } else if (cp >= 0x10000) {
    // Beyond the tables: the converter itself, for this one character.
    const char32_t one[] = {cp};
    out.Append(EncodeWithIconv(std::u32string_view(one, 1), GbkCharset(), escapeUnmapped));
  } else if (escapeUnmapped) {
    std::string utf8;
    AppendUtf8(utf8, cp);
    std::string escaped;
    for (char c : utf8) AppendPercentEscape(escaped, Byte(c));
    out.Append(escaped);
  } else {
    out.Put('?');
  }
}

// Where the run of ASCII bytes at `in[i]` ends: eight bytes at a time.
std::size_t AsciiRunEnd(std::string_view in, std::size_t i) {
  constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;
  while (in.size() - i >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, in.data() + i, 8);
    if ((word & kHighBits) != 0) break;
    i += 8;
  }
  while (i < in.size() && Byte(in[i]) < 0x80) ++i;
  return i;
}

// The ASCII run of `in` at `i` (zeros left out); where it ends.
std::size_t AppendAsciiRun(BlockWriter<Text>& out, std::string_view in, std::size_t i) {
  const std::size_t end = AsciiRunEnd(in, i);
  std::string_view run = in.substr(i, end - i);
  for (std::size_t zero = run.find('\0'); zero != std::string_view::npos; zero = run.find('\0')) {
    out.Append(run.substr(0, zero));
    run.remove_prefix(zero + 1);
  }
  out.Append(run);
  return end;
}

// UTF-8 bytes to a Text: Encode(DropZeros(DecodeUtf8(in))) in one pass.
Text Utf8PageToText(std::string_view in, bool escapeUnmapped) {
  const Cp936Tables& tables = Cp936();
  Text out;
  out.reserve(in.size());
  BlockWriter<Text> writer(out);
  for (std::size_t i = 0; i < in.size();) {
    if (Byte(in[i]) < 0x80) {
      i = AppendAsciiRun(writer, in, i);
      continue;
    }
    char32_t cp = 0;
    i += DecodeUtf8Char(in, i, cp);
    AppendGbk(tables, writer, cp, escapeUnmapped);
  }
  writer.Flush();
  return out;
}

// GBK bytes to a Text: the bytes themselves, zeros left out, when every
// character reads back as it came; nothing when one does not, for the
// converter's own rules to decide.
// Whether every character of the GBK bytes `in` reads back as it came
// (ASCII runs, zeros among them, always do).
bool GbkReadsBack(std::string_view in) {
  const Cp936Tables& tables = Cp936();
  for (std::size_t i = 0; i < in.size();) {
    if (Byte(in[i]) < 0x80) {
      i = AsciiRunEnd(in, i);
      continue;
    }
    char16_t unit = 0;
    const std::size_t width = TableGbkChar(tables, in, i, unit);
    const auto back = static_cast<std::uint16_t>(width == 2 ? Byte(in[i]) << 8 | Byte(in[i + 1]) : Byte(in[i]));
    if (width == 0 || tables.encode[unit] != back) return false;
    i += width;
  }
  return true;
}

std::optional<Text> GbkPageToText(std::string_view in) {
  if (!GbkReadsBack(in)) return std::nullopt;
  Text out(in);
  std::erase(out, '\0');
  return out;
}

// A GBK text to UTF-16 units through the table; nothing when a byte needs
// the converter's error rules.
std::optional<std::u16string> GbkToUnits(std::string_view in) {
  const Cp936Tables& tables = Cp936();
  std::u16string out;
  out.reserve(in.size());
  BlockWriter<std::u16string> writer(out);
  for (std::size_t i = 0; i < in.size();) {
    if (Byte(in[i]) < 0x80) {
      const std::size_t end = AsciiRunEnd(in, i);
      writer.Widen(in.substr(i, end - i));
      i = end;
      continue;
    }
    char16_t unit = 0;
    const std::size_t width = TableGbkChar(tables, in, i, unit);
    if (width == 0) return std::nullopt;
    writer.Put(unit);
    i += width;
  }
  writer.Flush();
  return out;
}

// Texts shorter than this take the whole way: building the tables costs
// more than converting a few lines.
constexpr std::size_t kTableWorthBytes = 4096;

}  // namespace

// ---------------------------------------------------------------------------

std::string SystemAnsiCharset() {
  std::string codeset = LocaleCodeset();
  if (codeset.empty() || CharsetFromName(codeset).kind == CharsetKind::Unknown) return "UTF-8";
  return codeset;
}

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

Text DecodeBytesToText(std::string_view utf8) {
  utf8 = UpToZero(utf8);
  if (IsPlainAscii(utf8)) return Text(utf8);
  return EncodeText(DecodeUtf8(utf8));
}

Bytes BytesToUtf16(std::string_view bytes, int codePage) {
  bytes = UpToZero(bytes);
  if (bytes.empty()) return {};
  const Charset charset = CharsetFromCodePage(codePage);
  if (charset.kind == CharsetKind::Unknown) return {};
  const std::u16string units = EncodeUtf16(DropZeros(Decode(bytes, charset)));
  Bytes out;
  out.reserve(units.size() * 2 + 2);
  for (char16_t u : units) {
    out.push_back(static_cast<char>(u & 0xFF));
    out.push_back(static_cast<char>(u >> 8));
  }
  out.append(2, '\0');
  return out;
}

Text Utf16ToText(std::string_view utf16le, int codePage, bool useCodePage) {
  const std::u16string units = Utf16UnitsFromBytes(utf16le);
  if (units.empty()) return {};
  const Charset charset = CharsetFromCodePage(useCodePage ? codePage : kCodePageAnsi);
  if (charset.kind == CharsetKind::Unknown) return {};
  return std::string(UpToZero(Encode(DecodeUtf16(units), charset)));
}

namespace {

// The program's own words (a log line's fixed parts, captions) are
// converted over and over, a few per URL of a crawl: short texts keep their
// conversion, per thread and per direction, in a small table that starts
// over when full.
template <class Convert>
std::string Remembered(std::string_view in, Convert convert) {
  constexpr std::size_t kLongest = 64;
  constexpr std::size_t kEntries = 256;
  if (in.size() > kLongest) return convert(in);
  thread_local std::unordered_map<std::string, std::string> known;
  if (const auto found = known.find(std::string(in)); found != known.end()) return found->second;
  std::string out = convert(in);
  if (known.size() >= kEntries) known.clear();
  known.emplace(std::string(in), out);
  return out;
}

}  // namespace

Text Utf8ToText(std::string_view utf8) {
  if (IsPlainAscii(utf8)) return Text(utf8);
  struct Convert {
    std::string operator()(std::string_view in) const { return EncodeText(DropZeros(DecodeUtf8(in))); }
  };
  return Remembered(utf8, Convert{});
}

namespace {

struct GbkToUtf8 {
  std::string operator()(std::string_view in) const { return EncodeUtf8(Decode(in, GbkCharset())); }
};

// GBK text to UTF-8 through the table; nothing when a byte needs the
// converter's error rules.
std::optional<std::string> GbkToUtf8ByTable(std::string_view in) {
  const Cp936Tables& tables = Cp936();
  std::string out;
  out.reserve(in.size() + in.size() / 2);
  BlockWriter<std::string> writer(out);
  for (std::size_t i = 0; i < in.size();) {
    if (Byte(in[i]) < 0x80) {
      const std::size_t end = AsciiRunEnd(in, i);
      writer.Append(in.substr(i, end - i));
      i = end;
      continue;
    }
    char16_t unit = 0;
    const std::size_t width = TableGbkChar(tables, in, i, unit);
    if (width == 0) return std::nullopt;
    if (unit < 0x80) {
      writer.Put(static_cast<char>(unit));
    } else if (unit < 0x800) {
      writer.Put(static_cast<char>(0xC0 | (unit >> 6)));
      writer.Put(static_cast<char>(0x80 | (unit & 0x3F)));
    } else {
      writer.Put(static_cast<char>(0xE0 | (unit >> 12)));
      writer.Put(static_cast<char>(0x80 | ((unit >> 6) & 0x3F)));
      writer.Put(static_cast<char>(0x80 | (unit & 0x3F)));
    }
    i += width;
  }
  writer.Flush();
  return out;
}

}  // namespace

std::string TextToUtf8(std::string_view text) {
  if (IsPlainAscii(text)) return std::string(text);
  // Log lines on their way to the terminal, a few per URL of a crawl:
  // through the table, character by character, instead of iconv.
  if (auto utf8 = GbkToUtf8ByTable(text)) return std::move(*utf8);
  return GbkToUtf8{}(text);  // odd bytes: the converter's own rules
}

namespace detail {

std::string TextToUtf8Whole(std::string_view text) { return GbkToUtf8{}(text); }

}  // namespace detail

std::u16string TextToUtf16(std::string_view text) {
  if (text.size() >= kTableWorthBytes) {
    if (auto units = GbkToUnits(text)) return std::move(*units);
  }
  return detail::TextToUtf16Whole(text);
}

Text Utf16ToTextUnits(std::u16string_view units) { return EncodeText(DropZeros(DecodeUtf16(units))); }

namespace {

// The charset a Content-Type parameter names (it may be quoted or padded);
// UTF-8 when it names none iconv knows.
Charset BodyCharset(std::string_view label) {
  while (!label.empty() && (label.front() == ' ' || label.front() == '\t' || label.front() == '"')) {
    label.remove_prefix(1);
  }
  while (!label.empty() && (label.back() == ' ' || label.back() == '\t' || label.back() == '"')) {
    label.remove_suffix(1);
  }
  const Charset source = CharsetFromName(label);
  return source.kind == CharsetKind::Unknown ? Utf8Charset() : source;
}

}  // namespace

Text CharsetToText(std::string_view bytes, std::string_view charset, bool escapeUnmapped) {
  const Charset source = BodyCharset(charset);
  if (source.kind != CharsetKind::Other && IsPlainAscii(bytes)) return Text(bytes);
  if (bytes.size() >= kTableWorthBytes && source.kind == CharsetKind::Utf8) return Utf8PageToText(bytes, escapeUnmapped);
  if (bytes.size() >= kTableWorthBytes && source.kind == CharsetKind::Gbk) {
    if (auto text = GbkPageToText(bytes)) return std::move(*text);
  }
  return detail::CharsetToTextWhole(bytes, charset, escapeUnmapped);
}

std::optional<PieceCharset> PiecewiseCharset(std::string_view bytes, std::string_view charset) {
  if (bytes.find('\0') != std::string_view::npos) return std::nullopt;
  const Charset source = BodyCharset(charset);
  if (source.kind == CharsetKind::Utf8) return PieceCharset::Utf8;
  if (source.kind == CharsetKind::Gbk && GbkReadsBack(bytes)) return PieceCharset::Gbk;
  return std::nullopt;
}

namespace detail {

std::u16string TextToUtf16Whole(std::string_view text) { return EncodeUtf16(Decode(text, GbkCharset())); }

Text CharsetToTextWhole(std::string_view bytes, std::string_view charset, bool escapeUnmapped) {
  const Charset source = BodyCharset(charset);
  if (escapeUnmapped) return std::string(UpToZero(EncodeWithIconv(DropZeros(Decode(bytes, source)), GbkCharset(), true)));
  return EncodeText(DropZeros(Decode(bytes, source)));
}

}  // namespace detail

}  // namespace qc

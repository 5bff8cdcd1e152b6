// Text encodings: conversions between GBK texts and the rest of the world.
//
// Texts are GBK (base/text.h); the conversions here are the edges where
// they meet UTF-8, UTF-16 and the charsets of the wire.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "base/text.h"

namespace qc {

// Windows code page numbers, as the rest of the program names them. Any
// other number n means iconv's "CPn"; a code page iconv does not know
// converts to the empty result.
inline constexpr int kCodePageAnsi = 0;  // the system's ANSI code page (the locale's charset here)
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageUtf8 = 65001;

// The charset that stands for the system's ANSI code page: the codeset
// named by the user's locale (LC_ALL, else LC_CTYPE, else LANG, as in
// "zh_CN.GBK"), or UTF-8 when the locale names none ("C", "POSIX", unset,
// a bare language) or one iconv does not know. A GB2312 codeset means GBK.
std::string SystemAnsiCharset();

// UTF-8 bytes to a GBK text. Reads up to the first zero byte; malformed
// input is replaced, never reported; a character GBK lacks becomes '?'.
Text DecodeBytesToText(std::string_view utf8);

// Multi-byte string in `codePage` (read up to its first zero byte) to
// UTF-16LE bytes followed by one zero unit; empty input gives empty bytes.
Bytes BytesToUtf16(std::string_view bytes, int codePage);

// UTF-16LE bytes (read up to the first zero unit) to a text in `codePage`
// when `useCodePage`, else in the system's ANSI code page. An odd last byte
// is read as a unit with a zero high byte; a lone surrogate becomes '?'.
Text Utf16ToText(std::string_view utf16le, int codePage = kCodePageGbk, bool useCodePage = true);

// Conversions for the edges: files and the window speak GBK, the wire and
// the terminal UTF-8, the regex engine UTF-16. Input is read whole (zeros
// included are dropped from the Text result); malformed input is replaced.
Text Utf8ToText(std::string_view utf8);
// Appends the UTF-8 form of one code point (at most 0x10FFFF, no surrogate).
void AppendUtf8(std::string& out, char32_t cp);
std::string TextToUtf8(std::string_view text);
namespace detail {
// TextToUtf8, TextToUtf16 and CharsetToText in one conversion of the whole
// text through iconv, without their shortcut (tables of CP936 asked once).
// Tests hold the shortcuts to them.
std::string TextToUtf8Whole(std::string_view text);
std::u16string TextToUtf16Whole(std::string_view text);
Text CharsetToTextWhole(std::string_view bytes, std::string_view charset, bool escapeUnmapped);
}  // namespace detail
std::u16string TextToUtf16(std::string_view text);
Text Utf16ToTextUnits(std::u16string_view units);
// Body bytes labelled with `charset` (a Content-Type charset name, any
// case) to a Text. Empty or unknown charset: UTF-8. GB2312 is read as GBK.
// With `escapeUnmapped`, a character GBK lacks becomes the percent escapes
// of its UTF-8 bytes ("%F0%9F%98%80"), the form it takes in a URL, instead
// of '?': for pages whose links are read.
Text CharsetToText(std::string_view bytes, std::string_view charset, bool escapeUnmapped = false);

// Whether a page's bytes, labelled `charset`, may be converted a piece at a
// time: a piece that begins and ends next to ASCII bytes then converts
// (CharsetToText, escapeUnmapped or not) to the text it is part of in the
// conversion of the whole page. Utf8: read as UTF-8 (the label says so,
// names nothing known, or is missing); each piece goes through
// CharsetToText. Gbk: a GBK page whose every character reads back as it
// came; each piece is its own Text. Nothing when the page holds a zero byte
// (the whole conversion drops it, joining its neighbours), is GBK that does
// not read back, or is in another charset.
enum class PieceCharset { Utf8, Gbk };
std::optional<PieceCharset> PiecewiseCharset(std::string_view bytes, std::string_view charset);

}  // namespace qc

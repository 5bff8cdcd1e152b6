/*
 * Reads a sitemap a site publishes and writes the accepted URLs out as sitemaps. ParseSitemap
 * tells gzip from plain input by its first two bytes and inflates gzip with zlib under the 50 MB
 * cap. It then streams the XML through libxml2's text reader, checks the root element and collects
 * the trimmed <loc> texts. WriteSitemaps first lets PartStarts split the URLs into files, using
 * the same entry encoding the writer uses. It then writes either one urlset or numbered part files
 * followed by an index, each in about 64 KiB pieces. `urlAt` is called twice per URL, once to size
 * it and once to write it, so it must give the same string both times or the computed splits no
 * longer match the files.
 */
#include "engine/sitemap.h"

#include <libxml/xmlreader.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/bytes.h"
#include "base/file_io.h"
#include "base/url_codec.h"

namespace qc {
namespace {

// Lets unique_ptr free the libxml2 reader on every return path of ParseSitemap, the early error
// returns included.
struct ReaderDeleter {
  void operator()(xmlTextReaderPtr reader) const { xmlFreeTextReader(reader); }
};
using ReaderHandle = std::unique_ptr<xmlTextReader, ReaderDeleter>;

// Fewer than two bytes, or any other first bytes, count as plain XML.
bool IsGzip(std::string_view bytes) { return bytes.size() >= 2 && bytes[0] == '\x1f' && bytes[1] == '\x8b'; }

// Inflates a gzip stream, at most `limit` bytes of output.
bool Gunzip(std::string_view in, std::string& out, std::size_t limit, std::string& error) {
  // Value-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
  z_stream stream{};
  // 16 + MAX_WBITS makes inflate expect a gzip header and trailer instead of a zlib wrapper.
  if (inflateInit2(&stream, 16 + MAX_WBITS) != Z_OK) {
    error = "the compressed sitemap could not be opened";
    return false;
  }
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  // avail_in is a 32-bit uInt, so the input length is clamped to what it can hold.
  stream.avail_in = static_cast<uInt>(std::min<std::size_t>(in.size(), UINT32_MAX));
  char buffer[65536];
  int rc = Z_OK;
  // Each round inflates into the 64 KiB buffer and appends what it produced; the loop ends at the
  // stream's end, on an error, on the size limit or when the input runs out.
  while (rc != Z_STREAM_END) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    rc = inflate(&stream, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) break;
    out.append(buffer, sizeof buffer - stream.avail_out);
    // The check follows each append, so `out` can pass `limit` by up to one buffer before the
    // error is reported.
    if (out.size() > limit) {
      inflateEnd(&stream);
      error = "the sitemap is larger than 50 MB uncompressed";
      return false;
    }
    // All input is used and inflate left room in the buffer, so it is waiting for more data; rc is
    // still Z_OK and is reported as damaged below.
    if (rc == Z_OK && stream.avail_in == 0 && stream.avail_out != 0) break;  // truncated input
  }
  inflateEnd(&stream);
  if (rc != Z_STREAM_END) {
    error = "the compressed sitemap is damaged";
    return false;
  }
  return true;
}

// The local name drops any namespace prefix, so a prefixed "sm:loc" still matches "loc"; a node
// without a name gives an empty view.
std::string_view LocalName(xmlTextReaderPtr reader) {
  const xmlChar* name = xmlTextReaderConstLocalName(reader);
  return name ? std::string_view(reinterpret_cast<const char*>(name)) : std::string_view();
}

// XML specials become entities; control bytes, space, DEL and every byte from 0x80 up are
// percent-escaped, so each byte of a multi-byte UTF-8 character gets its own escape.
void AppendEscapedUrl(std::string& out, std::string_view url) {
  for (char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    switch (ch) {
      case '&': out += "&amp;"; continue;
      case '<': out += "&lt;"; continue;
      case '>': out += "&gt;"; continue;
      case '"': out += "&quot;"; continue;
      case '\'': out += "&apos;"; continue;
      default: break;
    }
    if (c <= 0x20 || c >= 0x7F) {
      AppendPercentEscape(out, c);
    } else {
      out.push_back(ch);
    }
  }
}

// The head and tail of every urlset; together they are the fixed frame that PartStarts counts once
// per file.
constexpr std::string_view kUrlSetHead =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<urlset xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
constexpr std::string_view kUrlSetTail = "</urlset>\n";
constexpr std::string_view kEntryHead = "  <url><loc>";
constexpr std::string_view kEntryTail = "</loc></url>\n";
// Written out in pieces of about this size.
constexpr std::size_t kWritePiece = 1 << 16;

// Used both for sizing in PartStarts and for writing, so the byte counts there match the written
// files exactly.
void AppendUrlEntry(std::string& out, std::string_view url) {
  out += kEntryHead;
  AppendEscapedUrl(out, url);
  out += kEntryTail;
}

// Where each file's URLs begin, and `count` at the end: as many URLs per
// file as the limits let in, in order.
std::vector<std::size_t> PartStarts(std::size_t count, const std::function<std::string(std::size_t)>& urlAt,
                                    SitemapLimits limits) {
  // Consecutive entries form half-open ranges; with count 0 the result is {0, 0}.
  std::vector<std::size_t> starts{0};
  const std::size_t frame = kUrlSetHead.size() + kUrlSetTail.size();
  std::size_t urls = 0;
  std::size_t bytes = frame;
  std::string entry;
  for (std::size_t i = 0; i < count; ++i) {
    entry.clear();
    AppendUrlEntry(entry, urlAt(i));
    // A file is closed before URL i when it is full by count or by bytes. `urls > 0` gives every
    // file at least one URL, even an oversized one. With limits.urls = 2 and count = 5 this yields
    // {0, 2, 4, 5}.
    if (urls > 0 && (urls == limits.urls || bytes + entry.size() > limits.bytes)) {
      starts.push_back(i);
      urls = 0;
      bytes = frame;
    }
    ++urls;
    bytes += entry.size();
  }
  starts.push_back(count);
  return starts;
}

// One urlset file of the URLs from `from` to `to`.
bool WriteUrlSet(const std::string& path, std::size_t from, std::size_t to,
                 const std::function<std::string(std::size_t)>& urlAt, std::string& whyNot) {
  return ReplaceFileAtomicallyInPieces(path, [&](const PieceWriter& write) {
    std::string piece(kUrlSetHead);
    for (std::size_t i = from; i < to; ++i) {
      AppendUrlEntry(piece, urlAt(i));
      // Flushes whenever the buffer reaches kWritePiece, so memory stays near 64 KiB plus one
      // entry whatever the URL count.
      if (piece.size() < kWritePiece) continue;
      if (!write(piece)) return false;
      piece.clear();
    }
    // With from == to the file still gets its head and tail: an empty urlset.
    piece += kUrlSetTail;
    return write(piece);
  }, 0644, &whyNot);
}

}  // namespace

SitemapContent ParseSitemap(std::string_view bytes) {
  SitemapContent content;
  std::string inflated;
  if (IsGzip(bytes)) {
    // Gunzip has set content.error, and no locations are returned.
    if (!Gunzip(bytes, inflated, kMaxSitemapBytes, content.error)) return content;
    // `bytes` now views `inflated`, which lives until the function returns and so outlasts the
    // reader.
    bytes = inflated;
  } else if (bytes.size() > kMaxSitemapBytes) {
    content.error = "the sitemap is larger than 50 MB";
    return content;
  }
  if (bytes.empty()) {
    content.error = "the sitemap is empty";
    return content;
  }

  // No network, no DTD, no entity substitution: a sitemap is plain data.
  const int options = XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING | XML_PARSE_NOCDATA;
  ReaderHandle reader(
      xmlReaderForMemory(bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr, options));
  if (!reader) {
    content.error = "the sitemap could not be read";
    return content;
  }
  // `inLoc` gathers all text and CDATA nodes of one <loc> into `loc`, since its text may arrive in
  // several nodes.
  bool sawRoot = false;
  bool inLoc = false;
  std::string loc;
  int rc = 0;
  while ((rc = xmlTextReaderRead(reader.get())) == 1) {
    const int type = xmlTextReaderNodeType(reader.get());
    const std::string_view name = LocalName(reader.get());
    if (type == XML_READER_TYPE_ELEMENT) {
      // Only the first element is checked; a <loc> anywhere below the root is collected.
      if (!sawRoot) {
        sawRoot = true;
        if (name == "sitemapindex") {
          content.isIndex = true;
        } else if (name != "urlset") {
          content.error = "the file is not a sitemap";
          return content;
        }
      }
      // An empty <loc/> produces no end-element node in the reader, so entering it would leave
      // inLoc set; it is skipped.
      if (name == "loc" && !xmlTextReaderIsEmptyElement(reader.get())) {
        inLoc = true;
        loc.clear();
      }
    } else if (inLoc && (type == XML_READER_TYPE_TEXT || type == XML_READER_TYPE_CDATA)) {
      const xmlChar* value = xmlTextReaderConstValue(reader.get());
      if (value) loc += reinterpret_cast<const char*>(value);
    } else if (type == XML_READER_TYPE_END_ELEMENT && name == "loc" && inLoc) {
      inLoc = false;
      // A <loc> holding only whitespace adds nothing.
      const std::string_view trimmed = TrimWhitespace(loc);
      if (!trimmed.empty()) {
        // Checked before adding, so 50,000 entries pass and the 50,001st gives the error, with the
        // first 50,000 kept.
        if (content.locations.size() == kMaxSitemapUrls) {
          content.error = "the sitemap lists more than 50,000 entries";
          return content;
        }
        content.locations.emplace_back(trimmed);
      }
    }
  }
  // The reader returns 0 at the end and -1 on a parse error; locations read before the error are
  // kept alongside it.
  if (rc != 0) {
    content.error = "the sitemap is not well-formed XML";
  } else if (!sawRoot) {
    content.error = "the file is not a sitemap";
  }
  return content;
}

bool WriteSitemaps(const std::string& path, std::size_t count, const std::function<std::string(std::size_t)>& urlAt,
                   std::string_view indexBaseUrl, std::string& error, SitemapLimits limits) {
  error.clear();
  std::string whyNot;
  // A URL limit of 0 would never close a file by count; raising it to 1 gives one URL per file
  // instead.
  limits.urls = std::max<std::size_t>(limits.urls, 1);
  const std::vector<std::size_t> starts = PartStarts(count, urlAt, limits);
  // Two starts, {0, count}, mean everything fits in one file; count 0 writes an empty urlset at
  // `path`.
  if (starts.size() <= 2) {
    if (WriteUrlSet(path, 0, count, urlAt, whyNot)) return true;
    error = "cannot write " + path + ": " + whyNot;
    return false;
  }
  // path "dir/name.ext" -> parts "dir/name-N.ext".
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory: "out.d/sitemap" has no extension, and its
  // parts become "out.d/sitemap-1.xml".
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? path.substr(0, dot) : path;
  const std::string extension = hasExtension ? path.substr(dot) : std::string(".xml");
  std::string base(indexBaseUrl);
  // An empty base leaves bare file names in the index.
  if (!base.empty() && base.back() != '/') base.push_back('/');

  std::string index = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                      "<sitemapindex xmlns=\"http://www.sitemaps.org/schemas/sitemap/0.9\">\n";
  // Every part is written before the index, so a failed part returns before the index at `path` is
  // written.
  for (std::size_t part = 1; part < starts.size(); ++part) {
    const std::string partPath = stem + "-" + std::to_string(part) + extension;
    if (!WriteUrlSet(partPath, starts[part - 1], starts[part], urlAt, whyNot)) {
      error = "cannot write " + partPath + ": " + whyNot;
      return false;
    }
    const std::size_t nameStart = partPath.rfind('/') == std::string::npos ? 0 : partPath.rfind('/') + 1;
    index += "  <sitemap><loc>";
    AppendEscapedUrl(index, base + partPath.substr(nameStart));
    index += "</loc></sitemap>\n";
  }
  index += "</sitemapindex>\n";
  // Unlike the parts, the index is built whole in memory; its size grows with the number of parts.
  if (ReplaceFileAtomically(path, index, 0644, &whyNot)) return true;
  error = "cannot write " + path + ": " + whyNot;
  return false;
}

bool WriteSitemaps(const std::string& path, const std::vector<std::string>& urls, std::string_view indexBaseUrl,
                   std::string& error, SitemapLimits limits) {
  return WriteSitemaps(path, urls.size(), [&urls](std::size_t i) { return urls[i]; }, indexBaseUrl, error, limits);
}

}  // namespace qc

/*
 * Builds the HTML for the three pages. Built-in templates get the version, the settings-file path
 * and the run directory filled in, each HTML-escaped. LoadPage prefers the server's copy fetched
 * through FetchFromServer and falls back to the built-in one when the server gives nothing usable.
 * A server page is passed on unchanged when its Content-Type names UTF-8 or no charset, and
 * converted to UTF-8 otherwise. Server pages are never filled in; only the built-in templates
 * carry the placeholders.
 */
#include "update/pages.h"

#include "app/config_file.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "base/text_search.h"

namespace qc {
namespace {

// Escapes the four characters that could open a tag or an entity, or end a double-quoted
// attribute, so a run directory holding "<" shows as text rather than markup; single quotes pass
// unchanged.
std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Replaces every occurrence of each placeholder in turn, and ConfigFilePath is worked out on each
// call.
std::string Fill(std::string_view page, const PageFacts& facts) {
  std::string out(page);
  const std::pair<std::string_view, std::string> fields[] = {
      {"{version}", EscapeHtml(facts.versionText)},
      {"{config}", EscapeHtml(ConfigFilePath(facts.runDirectory))},
      {"{dir}", EscapeHtml(facts.runDirectory)},
  };
  for (const auto& [name, value] : fields) {
    // The next search starts just past the inserted value, so a value that itself contains a
    // placeholder is not filled again. For example, when "{dir}" becomes "/a{dir}", the search
    // resumes after those 7 bytes.
    for (std::size_t at = out.find(name); at != std::string::npos; at = out.find(name, at + value.size())) {
      out.replace(at, name.size(), value);
    }
  }
  return out;
}

constexpr std::string_view kAboutPage = R"(<h2>Quillcast {version}</h2>
<p>Quillcast 是写给网站站长的链接推送工具。填入网站地址和百度普通收录（链接提交）接口的推送 token，
它从首页开始抓取本站页面，收集站内链接（深度 0 到 5 层），过滤掉外站链接、非 200 的页面和不需要的内容类型，
再把剩下的链接逐条推送给百度，让搜索引擎更快发现新页面。</p>
<h3>使用方法</h3>
<ol>
<li>在“设置”页填写网站地址、推送 token 和“推送额度/采集数量”（百度每天给的配额）。</li>
<li>按需要修改页面爬取深度、Content-type 关键字和 URL 匹配规则；不清楚时保留默认值即可。</li>
<li>点“开始”：蜘蛛开始采集，采集到额度数量或点“停止采集开始推送”后进入推送。</li>
<li>“日志输出”页逐条显示进度；当天推送成功的链接不会再推送第二次。</li>
</ol>
<h3>文件位置</h3>
<ul>
<li>设置文件：{config}（每项设置修改后立即保存）</li>
<li>每日推送成功日志：{dir} 下的“年-月-日推送成功日志.txt”</li>
<li>运行日志只显示在“日志输出”页，不另存文件。</li>
</ul>
<p>Quillcast 只访问你填写的网站、百度推送接口、百度搜索结果页（开启“自动过滤已收录”时）以及设置中配置的更新服务器。</p>
)";

constexpr std::string_view kNoticePage = R"(<h2>软件公告</h2>
<p>当前没有公告。</p>
<p>公告来自设置文件 [Endpoints] 一节中 UpdateServer 指定的更新服务器；没有配置更新服务器时，这里显示程序自带的说明。</p>
)";

constexpr std::string_view kEditionPage = R"(<h2>版本说明</h2>
<p>当前版本：{version}</p>
<ul>
<li>内置蜘蛛按层抓取站内链接，深度 0 到 5 层，达到推送额度后自动停止采集。</li>
<li>按 URL 匹配规则、排除关键字、同站判断、状态码和 Content-type 过滤链接。</li>
<li>可选跳过百度已收录的链接，节省推送额度。</li>
<li>每条链接单独推送，推送成功的链接记入当天的成功日志，当天不再重复推送。</li>
<li>启动时和点“检查更新”时向更新服务器查询新版本；更新服务器的证书会被校验，只打开 http 或 https 下载地址。</li>
</ul>
)";

constexpr std::string_view kLicenseNotice = R"(<hr>
<h3>许可证</h3>
<p>Quillcast 以 MIT 许可证发布。安装包中的全文：/usr/share/doc/quillcast/copyright；源代码中：LICENSE。</p>
<p><small>MIT License<br>
Copyright (c) 2026 the Quillcast authors<br><br>
Permission is hereby granted, free of charge, to any person obtaining a copy of this software and associated
documentation files (the "Software"), to deal in the Software without restriction, including without limitation the
rights to use, copy, modify, merge, publish, distribute, sublicense, and/or sell copies of the Software, and to permit
persons to whom the Software is furnished to do so, subject to the following conditions:<br><br>
The above copyright notice and this permission notice shall be included in all copies or substantial portions of the
Software.<br><br>
THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING BUT NOT LIMITED TO THE
WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR
COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM, DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR
OTHERWISE, ARISING FROM, OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.</small></p>
)";

// The charset named by a Content-Type value; empty when none.
std::string_view CharsetOf(std::string_view contentType) {
  const std::size_t at = FindText(contentType, "charset=", 0, true);
  if (at == std::string_view::npos) return {};
  // Offset 8 is the length of "charset=". Anything from the next ";" on is dropped, then the
  // blanks: "text/html; charset=gbk; x=1" gives "gbk".
  std::string_view value = contentType.substr(at + 8);
  value = value.substr(0, value.find(';'));
  value = TrimWhitespace(value);
  // Quotes are removed only as a pair around the value, so a lone quote character stays.
  if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
  return value;
}

}  // namespace

// About and any other value fall through to about.html, so the switch needs no default.
std::string_view PageFileName(Page page) {
  switch (page) {
    case Page::Notice:
      return "notice.html";
    case Page::Edition:
      return "edition.html";
    case Page::About:
      break;
  }
  return "about.html";
}

std::string_view LicenseNotice() { return kLicenseNotice; }

// Each call fills its template afresh from the current facts.
std::string BuiltInPage(Page page, const PageFacts& facts) {
  switch (page) {
    case Page::Notice:
      return Fill(kNoticePage, facts);
    case Page::Edition:
      return Fill(kEditionPage, facts);
    case Page::About:
      break;
  }
  return Fill(kAboutPage, facts);
}

std::string LoadPage(Page page, std::string_view serverUrl, const PageFacts& facts, int timeoutSeconds,
                     const std::atomic<bool>* cancel) {
  const ServerReply reply = FetchFromServer(serverUrl, PageFileName(page), timeoutSeconds, cancel);
  // The built-in page is used when there was no 200 reply (including when no server is set, since
  // then no request is made), when the body is empty, or when it is over kMaxPageBytes. A body of
  // exactly 1048576 bytes is still shown.
  if (!reply.reached || reply.body.empty() || reply.body.size() > kMaxPageBytes) return BuiltInPage(page, facts);
  const std::string_view charset = CharsetOf(reply.contentType);
  // The charset name is compared ignoring ASCII case, so "UTF-8" and "utf8" both skip conversion.
  // Any other name, such as "gbk", is decoded into Text and then re-encoded as UTF-8.
  if (charset.empty() || EqualsIgnoringAsciiCase(charset, "utf-8") || EqualsIgnoringAsciiCase(charset, "utf8")) {
    return std::string(reply.body);
  }
  return TextToUtf8(CharsetToText(reply.body, charset));
}

}  // namespace qc

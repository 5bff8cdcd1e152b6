/*
 * Decides what an update check leads to. FetchUpdateInfo fetches and parses the server's GBK reply
 * on any thread. AnswerUpdate, on the message-box thread, then compares the versions, checks the
 * download address, asks the user, hands the address to the browser, and ends the program when
 * ProgramEnds says so. Notes are cut to 4096 bytes at a character boundary before they reach the
 * box.
 */
#include "update/update_check.h"

#include <cmath>

#include "app/app_state.h"
#include "base/bytes.h"
#include "base/encoding.h"
#include "base/text_search.h"

namespace qc {
namespace {

// Where a user turns when the download cannot be reached.
constexpr std::string_view kContact = "问题反馈邮箱：issues@quillcast.example";

// Notes longer than this are cut: a message box is no place for a book.
constexpr std::size_t kMaxNotesBytes = 4096;

// Steps through whole characters using GbkCharWidth until the next one would pass maxBytes, and
// adds "..." beyond the limit. With a limit of 5 and two-byte characters, the loop stops at 4
// bytes.
Text CutAtCharacter(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return Text(text);
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t width = GbkCharWidth(text, end);
    if (end + width > maxBytes) break;
    end += width;
  }
  return Text(text.substr(0, end)) + "...";
}

bool IsUrlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  // No blanks, controls, quotes or shell metacharacters; GBK bytes pass.
  if (byte <= 0x20 || byte == 0x7F) return false;
  switch (c) {
    case '"': case '\'': case '`': case '<': case '>': case '\\': case '^': case '{': case '}': case '|':
      return false;
    default:
      return true;
  }
}

}  // namespace

UpdateInfo ParseUpdateReply(std::string_view reply) {
  static const Text versionMarker = Utf8ToText("最新版本[");
  static const Text addressMarker = Utf8ToText("下载地址[");
  static const Text notesMarker = Utf8ToText("更新内容[");
  UpdateInfo info;
  info.latestVersion = TextToNumber(TextBetween(reply, versionMarker, "]"));
  // A non-finite number becomes 0, so the comparison in AnswerUpdate sees a plain value.
  if (!std::isfinite(info.latestVersion)) info.latestVersion = 0;
  info.downloadUrl = TextBetween(reply, addressMarker, "]");
  info.notes = TextBetween(reply, notesMarker, "]");
  return info;
}

bool IsOpenableDownloadUrl(std::string_view url) {
  std::string_view rest;
  if (StartsWithIgnoringAsciiCase(url, "https://")) {
    rest = url.substr(8);
  } else if (StartsWithIgnoringAsciiCase(url, "http://")) {
    rest = url.substr(7);
  } else {
    return false;
  }
  // The whole URL is checked, scheme included.
  for (char c : url) {
    if (!IsUrlByte(c)) return false;
  }
  // A host must follow the scheme.
  const std::size_t hostEnd = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, hostEnd);
  const std::size_t at = authority.rfind('@');
  const std::string_view host = at == std::string_view::npos ? authority : authority.substr(at + 1);
  return !host.empty() && host.front() != ':';
}

const Text& UpToDateMessage() {
  static const Text text = Utf8ToText("当前为最新版本，没有检查到新版本发布。");
  return text;
}

const Text& UnreachableMessage() {
  static const Text text = Utf8ToText("无法连接更新服务器，未能检查是否有新版本，请稍后再试。");
  return text;
}

Text UpdatePromptText(std::string_view notes) {
  static const Text question = Utf8ToText("有新版本更新,是否更新！\r\n不更新将无法继续使用。\r\n若无法下载联系");
  static const Text contact = Utf8ToText(kContact);
  return question + contact + "\r\n\r\n" + CutAtCharacter(notes, kMaxNotesBytes);
}

bool ProgramEnds(UpdateOutcome outcome, bool atStartup) {
  return outcome == UpdateOutcome::Accepted || (atStartup && outcome == UpdateOutcome::Declined);
}

std::optional<UpdateInfo> FetchUpdateInfo(std::string_view serverUrl, int timeoutSeconds,
                                          const std::atomic<bool>* cancel) {
  const ServerReply reply = FetchFromServer(serverUrl, kUpdateEndpoint, timeoutSeconds, cancel);
  if (!reply.reached) return std::nullopt;
  return ParseUpdateReply(DecodeBytesToText(reply.body));
}

UpdateOutcome AnswerUpdate(bool atStartup, const std::optional<UpdateInfo>& info, const UpdateCheck& check) {
  UpdateOutcome outcome = UpdateOutcome::Current;
  if (!info) {
    // An empty server URL made no request, so it is NoServer rather than Unreachable.
    outcome = TrimWhitespace(check.serverUrl).empty() ? UpdateOutcome::NoServer : UpdateOutcome::Unreachable;
  } else if (check.installedVersion - info->latestVersion < -kVersionTolerance) {
    // A newer version whose address cannot be opened safely is no offer.
    const Text address(TrimWhitespace(info->downloadUrl));
    // The branch above counts a version as newer only when it is ahead by more than
    // kVersionTolerance: installed 2.75 against latest 2.76 differs by -0.01, so it is newer,
    // while a latest of 0 never is. A newer version whose address fails the check becomes Refused
    // and no question is asked.
    outcome = IsOpenableDownloadUrl(address) ? UpdateOutcome::Declined : UpdateOutcome::Refused;
    // Answering Yes makes the outcome Accepted whatever OpenUrl returns.
    if (outcome == UpdateOutcome::Declined &&
        check.prompter.AskYesNoWithIcon(UpdatePromptText(info->notes), Text(), MessageIcon::Information)) {
      check.browser.OpenUrl(address);
      outcome = UpdateOutcome::Accepted;
    }
  }
  const bool offered = outcome == UpdateOutcome::Declined || outcome == UpdateOutcome::Accepted;
  // Asked for, the check says what it found; a server it could not reach
  // told it nothing, and saying "up to date" then would be a guess.
  if (!offered && !atStartup) {
    // When the user asked, Refused and NoServer also show the up-to-date message.
    if (outcome == UpdateOutcome::Unreachable) {
      check.prompter.ShowMessage(UnreachableMessage(), Text(), MessageIcon::Warning);
    } else {
      check.prompter.ShowMessage(UpToDateMessage(), Text(), MessageIcon::None);
    }
  }
  // endProgram may be empty when the caller ends the program itself based on the returned outcome.
  if (ProgramEnds(outcome, atStartup) && check.endProgram) check.endProgram();
  return outcome;
}

UpdateOutcome CheckForUpdate(bool atStartup, const UpdateCheck& check) {
  return AnswerUpdate(atStartup, FetchUpdateInfo(check.serverUrl, check.timeoutSeconds, check.cancel), check);
}

}  // namespace qc

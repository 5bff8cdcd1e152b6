/*
 * Tests the update check against loopback servers. Each test serves a fixed reply at the update
 * page, runs CheckForUpdate through CheckRun with a scripted prompter and a recording opener, then
 * checks the outcome, the boxes shown, the addresses opened and whether the end callback ran.
 * Checks at startup show a box only when a newer version is offered, while checks from the window
 * also report up-to-date and unreachable servers. Later tests cover certificate verification,
 * stalled and dripping servers against the time-out and a cancel flag, and the reply parser and
 * prompt text on their own.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "app/app_state.h"
#include "base/encoding.h"
#include "support/fake_ports.h"
#include "support/loopback_server.h"
#include "support/loopback_socket_server.h"
#include "update/recording_opener.h"
#include "update/update_check.h"

namespace qc {
namespace {

using std::chrono::steady_clock;

// The installed version every check compares against: a reply counts as newer only when its
// version exceeds this by more than a small tolerance, so 2.75000005 is still current.
constexpr double kInstalled = 2.75;

// An update server on loopback that answers baidu_upload.php with `reply`
// (UTF-8) and counts what it was asked.
class UpdateServer {
 public:
  explicit UpdateServer(std::string reply) {
    // The reply is captured by value because the handler runs on the server's threads long after
    // the constructor's argument is gone.
    server_.Get("/baidu_upload.php", [reply](const httplib::Request&, httplib::Response& res) {
      res.set_content(reply, "text/html; charset=utf-8");
    });
    EXPECT_TRUE(server_.Start());
  }
  std::string BaseUrl() const { return server_.BaseUrl(); }
  // Counts the requests the server received, so a test can confirm each check made exactly one
  // request.
  int Requests() const { return server_.RequestCount(); }

 private:
  test::LoopbackServer server_;
};

// One check with faked boxes, browser and ending.
struct CheckRun {
  test::ScriptedPrompter prompter;
  test::RecordingOpener opener;
  int ended = 0;

  // Every check uses kInstalled and counts a call of the end callback in `ended`, so a test can
  // tell whether the program was asked to end; the time-out and cancel flag reach the check
  // unchanged.
  UpdateOutcome Check(bool atStartup, const std::string& serverUrl, int timeoutSeconds = kUpdateServerTimeoutSeconds,
                      const std::atomic<bool>* cancel = nullptr) {
    const UpdateCheck check{serverUrl, kInstalled, prompter, opener, [this] { ++ended; }, timeoutSeconds, cancel};
    return CheckForUpdate(atStartup, check);
  }
};

// The up-to-date box of the manual check: this text, no icon, no title.
void ExpectUpToDateBox(test::ScriptedPrompter& prompter) {
  const auto shown = prompter.ShownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, Utf8ToText("当前为最新版本，没有检查到新版本发布。"));
  EXPECT_TRUE(shown[0].title.empty());
  EXPECT_EQ(shown[0].icon, MessageIcon::None);
  EXPECT_FALSE(shown[0].question);
}

// Each reply is either not newer or unreadable: the same version, a version within the tolerance,
// a lower one, no version field, a non-numeric one, one without a closing bracket, or nothing at
// all.
TEST(UpdateCheck, RepliesThatAreNotNewerShowNothingAtStartAndTheUpToDateBoxOnRequest) {
  const char* replies[] = {
      "最新版本[2.75]下载地址[https://dl.quillcast.example/q.tar.gz]更新内容[无]",
      "最新版本[2.75000005]下载地址[https://dl.quillcast.example/q.tar.gz]",  // within the tolerance
      "最新版本[2.7]",
      "下载地址[https://dl.quillcast.example/q.tar.gz]",  // no version field reads as 0
      "最新版本[abc]",
      "最新版本[9.9",  // no closing bracket
      "",
  };
  for (const char* reply : replies) {
    SCOPED_TRACE(reply);
    UpdateServer server(reply);
    CheckRun atStart;
    EXPECT_EQ(atStart.Check(true, server.BaseUrl()), UpdateOutcome::Current);
    EXPECT_TRUE(atStart.prompter.ShownBoxes().empty());
    CheckRun fromWindow;
    EXPECT_EQ(fromWindow.Check(false, server.BaseUrl()), UpdateOutcome::Current);
    ExpectUpToDateBox(fromWindow.prompter);
    // One request from each of the two checks; a second request from either would raise this
    // count.
    EXPECT_EQ(server.Requests(), 2);
    EXPECT_EQ(atStart.ended + fromWindow.ended, 0);
    EXPECT_TRUE(atStart.opener.Opened().empty() && fromWindow.opener.Opened().empty());
  }
}

// No answer is queued, and the outcome is Declined, which shows that an unanswered question counts
// as No.
TEST(UpdateCheck, ANewerVersionIsOfferedWithTheNotesAfterTwoLineBreaks) {
  UpdateServer server("最新版本[3.0]下载地址[https://dl.quillcast.example/q-3.0.tar.gz]更新内容[修复]");
  CheckRun run;
  EXPECT_EQ(run.Check(false, server.BaseUrl()), UpdateOutcome::Declined);
  const auto shown = run.prompter.ShownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_TRUE(shown[0].question);
  EXPECT_EQ(shown[0].icon, MessageIcon::Information);
  const std::string text = TextToUtf8(shown[0].text);
  // rfind with position 0 can only match at the start, so this is a starts-with test.
  EXPECT_EQ(text.rfind("有新版本更新,是否更新！\r\n不更新将无法继续使用。\r\n若无法下载联系", 0), 0u) << text;
  // The notes come last, after two CRLF pairs, and are left as sent.
  const std::string tail = "\r\n\r\n修复";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
}

TEST(UpdateCheck, YesOpensTheDownloadAndEndsNoEndsOnlyAtStart) {
  struct Case {
    bool atStartup;
    bool yes;
    UpdateOutcome outcome;
    bool ends;
  };
  // Yes opens the download and ends the program in either mode; No ends it only at startup.
  // ProgramEnds must agree with the number of end callbacks in every row.
  const Case cases[] = {
      {true, true, UpdateOutcome::Accepted, true},
      {true, false, UpdateOutcome::Declined, true},
      {false, true, UpdateOutcome::Accepted, true},
      {false, false, UpdateOutcome::Declined, false},
  };
  UpdateServer server("最新版本[2.76]下载地址[https://dl.quillcast.example/q-2.76.tar.gz]更新内容[新功能]");
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.atStartup ? "at start, " : "from the window, ") + (c.yes ? "Yes" : "No"));
    CheckRun run;
    run.prompter.QueueAnswer(c.yes);
    const UpdateOutcome outcome = run.Check(c.atStartup, server.BaseUrl());
    EXPECT_EQ(outcome, c.outcome);
    EXPECT_EQ(ProgramEnds(outcome, c.atStartup), c.ends);
    EXPECT_EQ(run.ended, c.ends ? 1 : 0);
    EXPECT_EQ(run.prompter.ShownBoxes().size(), 1u);  // the offer, nothing after it
    const auto opened = run.opener.Opened();
    if (c.yes) {
      ASSERT_EQ(opened.size(), 1u);
      EXPECT_EQ(opened[0], "https://dl.quillcast.example/q-2.76.tar.gz");
    } else {
      EXPECT_TRUE(opened.empty());
    }
  }
}

// Each address is refused: a scheme other than http or https, text that looks like an option, an
// empty address or one with no host, or an address containing spaces, quotes or shell characters.
// Even with Yes queued, a refused address is treated as no update.
TEST(UpdateCheck, AForgedDownloadAddressIsNeverOpenedAndCountsAsNoUpdate) {
  const char* addresses[] = {
      "file:///etc/passwd",
      "javascript:alert(1)",
      "-–flag",
      "--new-window=http://x.example",
      "",
      "https://",
      "http://:80/x",
      "http://dl.example/a b",
      "http://dl.example/a\"onclick",
      "https://dl.example/$(reboot)|x",
      "ftp://dl.example/q.tar.gz",
  };
  for (const char* address : addresses) {
    SCOPED_TRACE(address);
    UpdateServer server(std::string("最新版本[9.0]下载地址[") + address + "]更新内容[x]");
    CheckRun atStart;
    atStart.prompter.QueueAnswer(true);
    EXPECT_EQ(atStart.Check(true, server.BaseUrl()), UpdateOutcome::Refused);
    EXPECT_TRUE(atStart.prompter.ShownBoxes().empty());
    EXPECT_EQ(atStart.ended, 0);
    CheckRun fromWindow;
    fromWindow.prompter.QueueAnswer(true);
    EXPECT_EQ(fromWindow.Check(false, server.BaseUrl()), UpdateOutcome::Refused);
    ExpectUpToDateBox(fromWindow.prompter);
    EXPECT_TRUE(atStart.opener.Opened().empty() && fromWindow.opener.Opened().empty());
  }
  // The check is on the scheme and the words, not on the case.
  EXPECT_TRUE(IsOpenableDownloadUrl("HTTPS://dl.example/q.tar.gz?v=3#x"));
  EXPECT_TRUE(IsOpenableDownloadUrl("http://127.0.0.1:8080/"));
}

TEST(UpdateCheck, NoServerMakesNoRequestAndAnUnreachableOneSaysItCouldNotCheck) {
  CheckRun noServer;
  // An empty or blank server address makes no request, but the window still shows the up-to-date
  // box.
  EXPECT_EQ(noServer.Check(true, ""), UpdateOutcome::NoServer);
  EXPECT_TRUE(noServer.prompter.ShownBoxes().empty());
  CheckRun noServerFromWindow;
  EXPECT_EQ(noServerFromWindow.Check(false, "  "), UpdateOutcome::NoServer);
  ExpectUpToDateBox(noServerFromWindow.prompter);

  // A port that was just free: nothing listens there.
  std::string closed;
  {
    test::LoopbackServer gone;
    ASSERT_TRUE(gone.Start());
    closed = gone.BaseUrl();
  }
  CheckRun atStart;
  // The server was destroyed at the end of the block above, so the connection is refused and the
  // check fails without waiting.
  EXPECT_EQ(atStart.Check(true, closed), UpdateOutcome::Unreachable);
  EXPECT_TRUE(atStart.prompter.ShownBoxes().empty());
  CheckRun fromWindow;
  EXPECT_EQ(fromWindow.Check(false, closed), UpdateOutcome::Unreachable);
  const auto shown = fromWindow.prompter.ShownBoxes();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].text, Utf8ToText("无法连接更新服务器，未能检查是否有新版本，请稍后再试。"));
  EXPECT_EQ(shown[0].icon, MessageIcon::Warning);

  // An error page is no reply, whatever it says.
  test::LoopbackServer failing;
  // A 500 status with a well-formed newer-version body still counts as Unreachable, so a reply is
  // read only on success.
  failing.Get("/baidu_upload.php", [](const httplib::Request&, httplib::Response& res) {
    res.status = 500;
    res.set_content("最新版本[9.0]下载地址[https://dl.example/x]", "text/plain; charset=utf-8");
  });
  ASSERT_TRUE(failing.Start());
  CheckRun erred;
  EXPECT_EQ(erred.Check(true, failing.BaseUrl()), UpdateOutcome::Unreachable);
}

TEST(UpdateCheck, TheServersCertificateIsVerified) {
  // The loopback HTTPS server's certificate is self-signed: no trusted
  // authority vouches for it, so its offer must not be believed.
  test::LoopbackServer server(test::LoopbackServer::Scheme::kHttps);
  server.Get("/baidu_upload.php", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("最新版本[9.0]下载地址[https://evil.example/x]", "text/plain; charset=utf-8");
  });
  ASSERT_TRUE(server.Start());
  CheckRun run;
  // The self-signed certificate fails verification, so the check reports Unreachable: no box is
  // shown, the program does not end, and the offer of 9.0 is never seen.
  EXPECT_EQ(run.Check(true, server.BaseUrl()), UpdateOutcome::Unreachable);
  EXPECT_TRUE(run.prompter.ShownBoxes().empty());
  EXPECT_EQ(run.ended, 0);
}

TEST(UpdateCheck, AStalledServerHoldsStartUpForTheTimeOutAtMost) {
  // Accepts, reads the request and never answers.
  test::LoopbackSocketServer stalled([](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.WaitForStop(std::chrono::minutes(2));
  });
  ASSERT_TRUE(stalled.Start());
  CheckRun run;
  const auto start = steady_clock::now();
  EXPECT_EQ(run.Check(true, stalled.BaseUrl()), UpdateOutcome::Unreachable);
  const auto waited = steady_clock::now() - start;
  // The 100 ms below the time-out allows for timer slack, and the two seconds above it show the
  // wait is capped near the time-out.
  EXPECT_GE(waited, std::chrono::seconds(kUpdateServerTimeoutSeconds) - std::chrono::milliseconds(100));
  EXPECT_LT(waited, std::chrono::seconds(kUpdateServerTimeoutSeconds + 2));
  EXPECT_TRUE(run.prompter.ShownBoxes().empty());
  EXPECT_EQ(run.ended, 0);
}

TEST(UpdateCheck, ADrippingServerIsCutOffAtTheTotalTimeOutAndACancelEndsTheWaitEarly) {
  // One byte of a never-ending header every 200 ms: never silent long
  // enough for a silence time-out.
  test::LoopbackSocketServer dripping([](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    connection.Write("HTTP/1.1 200 OK\r\nX-Slow: ");
    while (!connection.WaitForStop(std::chrono::milliseconds(200))) {
      if (!connection.Write("a")) return;
    }
  });
  ASSERT_TRUE(dripping.Start());
  CheckRun run;
  auto start = steady_clock::now();
  // A 2-second time-out: a wait between 1.9 and 3.5 seconds shows that the total time-out applies
  // even while bytes keep arriving.
  EXPECT_EQ(run.Check(true, dripping.BaseUrl(), 2), UpdateOutcome::Unreachable);
  auto waited = steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(1900));
  EXPECT_LT(waited, std::chrono::milliseconds(3500));

  std::atomic<bool> cancel{false};
  // The flag is set after 300 ms while the time-out is 30 seconds, so a wait under 1.8 seconds can
  // only come from the cancel.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancel = true;
  });
  CheckRun cancelled;
  start = steady_clock::now();
  EXPECT_EQ(cancelled.Check(true, dripping.BaseUrl(), 30, &cancel), UpdateOutcome::Unreachable);
  waited = steady_clock::now() - start;
  // The thread is joined after the measurement, so it has finished before `cancel` goes out of
  // scope.
  canceller.join();
  EXPECT_LT(waited, std::chrono::milliseconds(1800));
}

TEST(UpdateCheck, FieldsAreTheTextUpToTheFirstClosingBracketAfterTheFirstMarker) {
  // Markers may appear in any order and only the first of each counts, so the later version 4 is
  // ignored; the number is read past a leading space and stops before "beta".
  const UpdateInfo info = ParseUpdateReply(
      Utf8ToText("前言 更新内容[一，二]最新版本[ 3.10beta]下载地址[http://a.example/x]最新版本[4]"));
  EXPECT_DOUBLE_EQ(info.latestVersion, 3.10);
  EXPECT_EQ(info.downloadUrl, "http://a.example/x");
  EXPECT_EQ(info.notes, Utf8ToText("一，二"));
  // Very long notes are cut for the box, on a character boundary.
  const Text prompt = UpdatePromptText(Utf8ToText(std::string(3000, 'x') + std::string(3000, 'y') + "中文"));
  EXPECT_LT(prompt.size(), 4400u);
  EXPECT_EQ(prompt.substr(prompt.size() - 3), "...");
}

}  // namespace
}  // namespace qc

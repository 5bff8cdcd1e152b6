// Redirects hop by hop and the page GET's redirect policy: the hop loop on
// its own, the policy against the recording request object, and both ways
// of following on the wire, where they part.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "http/http_client.h"
#include "http/redirect_hops.h"
#include "support/http_recording_request.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using test::RecordingRequest;
using Lines = std::vector<std::string>;

TEST(RedirectHops, RedirectStatuses) {
  const std::map<int, bool> cases = {{200, false}, {300, false}, {301, true},  {302, true},  {303, true},
                                     {304, false}, {305, false}, {306, false}, {307, true},  {308, true},
                                     {399, false}, {404, false}, {0, false}};
  for (const auto& [status, redirect] : cases) EXPECT_EQ(IsRedirectStatus(status), redirect) << status;
}

// Replies by URL: where each leads (absent: nowhere).
struct HopCase {
  const char* name;
  std::map<std::string, std::string> leadsTo;
  std::set<std::string> refused;
  Lines sent;  // the hops' requests, after the first
  std::string last;
};

std::map<std::string, std::string> Chain(int length) {
  std::map<std::string, std::string> chain;
  for (int i = 0; i < length; ++i) chain["u" + std::to_string(i)] = "u" + std::to_string(i + 1);
  return chain;
}

TEST(RedirectHops, LoopFollowsWhatItMayUpToTheLimit) {
  const HopCase cases[] = {
      {"no redirect", {}, {}, {}, "u0"},
      {"a chain", Chain(3), {}, {"u1", "u2", "u3"}, "u3"},
      {"ten hops", Chain(10), {}, {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10"}, "u10"},
      {"eleven: the tenth hop's reply is the answer",
       Chain(11),
       {},
       {"u1", "u2", "u3", "u4", "u5", "u6", "u7", "u8", "u9", "u10"},
       "u10"},
      {"a refused hop is never sent", Chain(5), {"u3"}, {"u1", "u2"}, "u2"},
      {"refused at once", Chain(2), {"u1"}, {}, "u0"},
      {"a loop ends at the limit",
       {{"u0", "u1"}, {"u1", "u0"}},
       {},
       {"u1", "u0", "u1", "u0", "u1", "u0", "u1", "u0", "u1", "u0"},
       "u0"},
  };
  for (const HopCase& c : cases) {
    Lines sent;
    RedirectHops hops;
    hops.next = [&](std::string_view url) {
      // Asked about the reply just read: the start's, then the last hop's.
      EXPECT_EQ(url, sent.empty() ? "u0" : sent.back()) << c.name;
      const auto it = c.leadsTo.find(std::string(url));
      return it == c.leadsTo.end() ? Text() : Text(it->second);
    };
    hops.mayFollow = [&](std::string_view target) { return !c.refused.contains(std::string(target)); };
    hops.send = [&](std::string_view url) { sent.emplace_back(url); };
    EXPECT_EQ(FollowRedirectHops("u0", hops), c.last) << c.name;
    EXPECT_EQ(sent, c.sent) << c.name;
  }
  // Without a test every hop is made.
  Lines sent;
  RedirectHops any;
  any.next = [](std::string_view url) { return url == "a" ? Text("b") : Text(); };
  any.send = [&](std::string_view url) { sent.emplace_back(url); };
  EXPECT_EQ(FollowRedirectHops("a", any), "b");
  EXPECT_EQ(sent, Lines{"b"});
}

// The page GET's policy against the recording request object.
struct Recorded {
  std::shared_ptr<RecordingRequest> request = std::make_shared<RecordingRequest>();
  HttpClient client{[r = request] { return r; }};
  // Each request of the GET marks itself, as the crawler sets its user agent.
  Text Get(std::string_view url, const HopTest& mayFollow) {
    return GetFollowingRedirects(client, url, mayFollow, [](HttpClient& c, std::string_view hop) {
      c.OpenRequest("GET", hop);
      c.SetHeader("X-Hop", hop);
    });
  }
};

RecordingRequest::Reply Redirect(int status, const std::string& location) {
  return {status, "Moved", "Location: " + location + "\r\nContent-Length: 0\r\n", ""};
}

const HopTest kOnlyOnA = [](std::string_view target) { return target.starts_with("http://a.example/"); };

TEST(PageRedirectPolicy, WithATestEachHopIsARequestOfItsOwn) {
  Recorded r;
  r.request->replies = {Redirect(302, "b/c.html?x=1&amp;y=2#f"), Redirect(301, "/d"), {200, "OK", "", "page"}};
  EXPECT_EQ(r.Get("http://a.example/dir/x", kOnlyOnA), "http://a.example/d");
  // Locations are read as links are, against the URL they came from.
  EXPECT_EQ(r.request->CallsNamed("Open"),
            (Lines{"Open(GET, http://a.example/dir/x, false)", "Open(GET, http://a.example/dir/b/c.html?x=1&y=2, false)",
                   "Open(GET, http://a.example/d, false)"}));
  EXPECT_EQ(r.request->CallsNamed("SetOption"), (Lines{"SetOption(4, 13056)", "SetOption(6, 0)"}))
      << "the object follows nothing itself";
  EXPECT_EQ(r.request->CallsNamed("SendText").size() + r.request->CallsNamed("Send").size(), 3u);
  Lines marks;
  for (const std::string& header : r.request->HeadersSet()) {
    if (header.starts_with("X-Hop: ")) marks.push_back(header.substr(7));
  }
  EXPECT_EQ(marks, (Lines{"http://a.example/dir/x", "http://a.example/dir/b/c.html?x=1&y=2", "http://a.example/d"}))
      << "every request is opened by the caller";
  EXPECT_EQ(r.client.StatusCode(), 200);
  EXPECT_EQ(r.client.ResponseBytes(), "page");
}

TEST(PageRedirectPolicy, WhatIsNotFollowedIsTheAnswer) {
  struct Case {
    const char* name;
    RecordingRequest::Reply first;
    int status;
  };
  const Case cases[] = {
      {"refused by the test", Redirect(302, "http://b.example/"), 302},
      {"not a redirect status", Redirect(300, "/other"), 300},
      {"not modified", Redirect(304, "/other"), 304},
      {"a success with a Location", {201, "Created", "Location: /new\r\n", "made"}, 201},
      {"no Location", {302, "Found", "Content-Length: 0\r\n", ""}, 302},
      {"a Location that is no http(s) URL", Redirect(302, "ftp://a.example/f"), 302},
  };
  for (const Case& c : cases) {
    Recorded r;
    r.request->replies = {c.first, {200, "OK", "", "never"}};
    EXPECT_EQ(r.Get("http://a.example/x", kOnlyOnA), "http://a.example/x") << c.name;
    EXPECT_EQ(r.request->CallsNamed("Open").size(), 1u) << c.name;
    EXPECT_EQ(r.client.StatusCode(), c.status) << c.name;
  }
}

TEST(PageRedirectPolicy, WithoutATestTheObjectFollowsWithinOneExchange) {
  Recorded r;
  r.request->replies = {{200, "OK", "", "page"}};
  EXPECT_EQ(r.Get("http://a.example/x", nullptr), "http://a.example/x");
  EXPECT_EQ(r.request->CallsNamed("Open"), Lines{"Open(GET, http://a.example/x, false)"});
  EXPECT_EQ(r.request->CallsNamed("SetOption"), (Lines{"SetOption(4, 13056)", "SetOption(6, 1)"}));
}

// Both ways on the wire, where they part: the transport follows any 3xx,
// sends a Location's bytes as they came, and fails past the limit; the hop
// loop follows the redirect statuses, and past the limit answers with the
// last redirect.
class RedirectWire : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(server_.Start()); }

  static std::string Reply(const std::string& path) {
    const auto redirect = [](int status, const std::string& location) {
      return "HTTP/1.1 " + std::to_string(status) + " Moved\r\nLocation: " + location +
             "\r\nContent-Length: 5\r\n\r\nmoved";
    };
    if (path == "/s300") return redirect(300, "/end");
    if (path == "/utf8") return redirect(302, "/\xE4\xB8\xAD");
    if (path == "/off") return redirect(302, "/secret");
    if (path.starts_with("/hop")) return redirect(302, "/hop" + std::to_string(std::stoi(path.substr(4)) + 1));
    return "HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nend";
  }

  // The paths the server was asked for.
  Lines Paths() const {
    Lines paths;
    for (const std::string& request : server_.Requests()) {
      paths.push_back(request.substr(4, request.find(' ', 4) - 4));
    }
    return paths;
  }

  Text Get(HttpClient& client, const std::string& path, const HopTest& mayFollow) {
    return GetFollowingRedirects(client, server_.Url(path), mayFollow,
                                 [](HttpClient& c, std::string_view hop) { c.OpenRequest("GET", hop); });
  }

  test::LoopbackSocketServer server_{[](test::LoopbackConnection& connection) {
    for (;;) {
      const std::string request = connection.ReadRequest();
      if (request.empty()) return;
      connection.Write(Reply(request.substr(4, request.find(' ', 4) - 4)));
    }
  }};
};

const HopTest kAnyHop = [](std::string_view) { return true; };

TEST_F(RedirectWire, TheTransportFollowsAnyRedirectWithinTheLimit) {
  HttpClient a;
  EXPECT_EQ(Get(a, "/s300", nullptr), server_.Url("/end"));
  EXPECT_EQ(a.StatusCode(), 200);
  EXPECT_EQ(a.ResponseBytes(), "end");

  HttpClient b;
  EXPECT_EQ(Get(b, "/utf8", nullptr), server_.Url("/%e4%b8%ad"));
  EXPECT_EQ(b.StatusCode(), 200);

  HttpClient c;
  Get(c, "/hop1", nullptr);
  EXPECT_EQ(c.StatusCode(), 302);
  EXPECT_EQ(c.LastError(), "too many redirects");
  EXPECT_EQ(Paths(), (Lines{"/s300", "/end", "/utf8", "/%e4%b8%ad", "/hop1", "/hop2", "/hop3", "/hop4", "/hop5",
                            "/hop6", "/hop7", "/hop8", "/hop9", "/hop10", "/hop11"}));
}

TEST_F(RedirectWire, TheHopLoopFollowsRedirectStatusesAndWhatTheTestAllows) {
  HttpClient a;
  EXPECT_EQ(Get(a, "/s300", kAnyHop), server_.Url("/s300"));
  EXPECT_EQ(a.StatusCode(), 300);
  EXPECT_EQ(a.ResponseBytes(), "moved");

  HttpClient b;
  EXPECT_EQ(Get(b, "/off", [](std::string_view target) { return !target.ends_with("/secret"); }), server_.Url("/off"));
  EXPECT_EQ(b.StatusCode(), 302);

  HttpClient c;
  EXPECT_EQ(Get(c, "/hop1", kAnyHop), server_.Url("/hop11"));
  EXPECT_EQ(c.StatusCode(), 302);
  EXPECT_EQ(c.LastError(), "");
  EXPECT_EQ(c.ResponseBytes(), "moved");
  EXPECT_EQ(Paths(), (Lines{"/s300", "/off", "/hop1", "/hop2", "/hop3", "/hop4", "/hop5", "/hop6", "/hop7", "/hop8",
                            "/hop9", "/hop10", "/hop11"}));
}

}  // namespace
}  // namespace qc

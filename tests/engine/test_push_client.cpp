#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>

#include "app/profile_file.h"
#include "base/encoding.h"
#include "engine/crawl_task.h"
#include "engine/push_client.h"
#include "support/engine_world.h"
#include "support/loopback_server.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using Reply = test::FakePushApi::Reply;

TEST(PushClient, PostsOneUrlAndReadsTheReply) {
  test::FakePushApi api;
  api.SetReplies([](const test::FakePushApi::Push&) {
    return Reply{R"({"remain":2999,"success":1,"not_same_site":[],"not_valid":["http://x/1","http://x/2"]})"};
  });
  ASSERT_TRUE(api.Start());
  const PushResult result =
      PushUrls(api.BaseUrl(), "http://www.a.example#frag", "tok&extra=1", Utf8ToText("http://www.a.example/中文.html"));
  EXPECT_EQ(result.success, "1");
  EXPECT_EQ(result.remain, "2999");
  EXPECT_EQ(result.not_same_site, "");
  EXPECT_EQ(result.not_valid, "http://x/1,http://x/2");

  const auto pushes = api.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  const auto& push = pushes[0];
  // Site and token are query values, whatever they hold.
  EXPECT_EQ(push.target, "/urls?site=http%3A%2F%2Fwww.a.example%23frag&token=tok%26extra%3D1");
  EXPECT_EQ(push.site, "http://www.a.example#frag");
  EXPECT_EQ(push.token, "tok&extra=1");
  EXPECT_EQ(push.body, "http://www.a.example/中文.html");  // UTF-8 on the wire
  EXPECT_EQ(push.contentType, "application/x-www-form-urlencoded");
}

TEST(PushClient, TheTokenTravelsInTheRequestLineOnly) {
  std::mutex mutex;
  std::string referer;
  std::string seenElsewhere;
  test::LoopbackServer elsewhere;
  elsewhere.Post("/landing", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    for (const auto& [name, value] : req.headers) seenElsewhere += name + ": " + value + "\n";
    res.set_content(R"({"success":1})", "application/json");
  });
  ASSERT_TRUE(elsewhere.Start());
  test::LoopbackServer api;
  api.Post("/urls", [&](const httplib::Request& req, httplib::Response& res) {
    std::lock_guard lock(mutex);
    referer = req.get_header_value("Referer");
    res.status = 307;
    res.set_header("Location", elsewhere.Url("/landing"));
  });
  ASSERT_TRUE(api.Start());

  PushUrls(api.BaseUrl(), "http://www.a.example", "tok-secret-42", "http://www.a.example/a.html");
  std::lock_guard lock(mutex);
  EXPECT_EQ(referer, api.BaseUrl() + "/urls");
  ASSERT_EQ(elsewhere.RequestCount(), 1);
  EXPECT_EQ(seenElsewhere.find("tok-secret-42"), std::string::npos) << seenElsewhere;
}

TEST(PushClient, RepliesThatAreNotTheExpectedJsonGiveEmptyFields) {
  const Reply replies[] = {
      {"<html><body>502 Bad Gateway</body></html>", "text/html", 502},
      {R"({"error":401,"message":"token is not valid"})", "application/json", 401},
      {"", "text/plain", 200},
      {"\x01\x02\xff\xfe junk", "application/octet-stream", 200},
  };
  for (const Reply& reply : replies) {
    test::FakePushApi api;
    api.SetReplies([&](const test::FakePushApi::Push&) { return reply; });
    ASSERT_TRUE(api.Start());
    const PushResult result = PushUrls(api.BaseUrl(), "s", "t", "http://s/");
    EXPECT_EQ(result.success, "") << reply.body;
    EXPECT_EQ(result.remain, "") << reply.body;
  }
  // No server at all.
  const PushResult none = PushUrls("http://127.0.0.1:1", "s", "t", "http://s/", 2);
  EXPECT_EQ(none.success, "");
}

// Members read as their texts, whatever JSON type the interface gives
// them; a broken or hostile reply reads as nothing, without a crash and
// without building a deep tree.
TEST(PushClient, MembersReadAsTheirTextsAndBrokenRepliesAsNothing) {
  struct Case {
    std::string json;
    const char* success;
    const char* remain;
    const char* notValid;
    std::vector<Text> notValidUrls;
  };
  const std::string deep = std::string(200000, '[') + "1" + std::string(200000, ']');
  const Case cases[] = {
      {R"({"success":"1","remain":"12"})", "1", "12", "", {}},
      {R"({"success":1.0,"remain":1e3})", "1", "1000", "", {}},
      {R"({"success":true,"remain":2.5,"not_valid":[]})", "true", "2.5", "", {}},
      {R"({"success":0,"remain":-3,"not_valid":["http://s/a",7,null]})", "0", "-3", "http://s/a,7,",
       {"http://s/a", "", ""}},
      {R"({"success":{"n":1},"remain":[1,[2,3]]})", "[object Object]", "1,2,3", "", {}},
      {R"({"success":1,"remain":)" + deep + "}", "", "", "", {}},
      {"{\"success\":1,\"not_valid\":[\"\xff\xfe\"]}", "", "", "", {}},
      {R"({"success":1} and more)", "", "", "", {}},
      {R"([{"success":1}])", "", "", "", {}},
      {R"({"success":1,"remain":1e999})", "", "", "", {}},
  };
  // One interface for every case: the pushed URL names the case.
  test::FakePushApi api;
  api.SetReplies([&](const test::FakePushApi::Push& push) {
    return Reply{cases[std::stoul(push.body.substr(push.body.rfind('/') + 1))].json};
  });
  ASSERT_TRUE(api.Start());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    const PushResult result = PushUrls(api.BaseUrl(), "s", "t", "http://s/" + std::to_string(i));
    const std::string shown = c.json.substr(0, 80);
    EXPECT_EQ(result.success, c.success) << shown;
    EXPECT_EQ(result.remain, c.remain) << shown;
    EXPECT_EQ(result.not_valid, c.notValid) << shown;
    EXPECT_EQ(result.notValidUrls, c.notValidUrls) << shown;
  }
  // Texts arrive in UTF-8 and are handed on as the program's texts.
  api.SetReplies([](const test::FakePushApi::Push&) { return Reply{R"({"message":"站点未验证"})", "application/json", 400}; });
  EXPECT_EQ(PushUrls(api.BaseUrl(), "s", "t", "http://s/").message, Utf8ToText("站点未验证"));
}

TEST(PushClient, AnErrorStatusIsAFailureWhateverTheBodySays) {
  for (const int status : {401, 500, 302}) {
    test::FakePushApi api;
    api.SetReplies([&](const test::FakePushApi::Push&) {
      return Reply{R"({"remain":5,"success":1})", "application/json", status};
    });
    ASSERT_TRUE(api.Start());
    const PushResult result = PushUrls(api.BaseUrl(), "s", "t", "http://s/");
    EXPECT_NE(result.success, "1") << status;
    EXPECT_EQ(result.status, status);
  }
}

// A reply is complete when its body is: the push does not wait for a
// server that keeps the connection open after the JSON, and a server that
// trickles the JSON itself is given up at the deadline.
TEST(PushClient, TheReplyEndsWithItsBodyAndAtTheDeadline) {
  using namespace std::chrono_literals;
  struct Case {
    const char* name;
    std::string head;
    std::string json;
    int deadlineMs;
    const char* success;
  };
  const std::string json = R"({"remain":7,"success":1})";
  const Case cases[] = {
      {"length given", "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(json.size()) + "\r\n\r\n", json, 10000, "1"},
      {"no length", "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n", json, 10000, "1"},
      {"no length, braces in a string", "HTTP/1.1 200 OK\r\n\r\n", R"({"note":"}{\"}","success":1})", 10000, "1"},
      {"trickled", "HTTP/1.1 200 OK\r\n\r\n", "", 1000, ""},
  };
  for (const Case& c : cases) {
    test::LoopbackSocketServer api([&c](test::LoopbackConnection& connection) {
      connection.ReadRequest();
      connection.Write(c.head + c.json);
      // Then a byte now and then, and no close.
      while (!connection.WaitForStop(200ms)) {
        if (!connection.Write(c.json.empty() ? "{" : " ")) return;
      }
    });
    ASSERT_TRUE(api.Start());
    const auto start = std::chrono::steady_clock::now();
    const PushResult result = PushUrls(api.BaseUrl(), "http://a.example", "t", "http://a.example/1", 0, c.deadlineMs);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_LT(took, 2500ms) << c.name;
    EXPECT_EQ(result.success, c.success) << c.name;
  }
}

TEST(PushClient, QuotaButtonPushesTheSiteAndStoresTheRemainingQuota) {
  test::EngineWorld world;
  world.push.SetReplies([](const test::FakePushApi::Push&) { return Reply{R"({"remain":2999,"success":1})"}; });
  CrawlTask task(world.state, world.ports);
  QuotaAnswer answer = task.FetchQuota("http://www.a.example", world.settings.token);
  EXPECT_FALSE(answer.refusal.has_value());
  EXPECT_EQ(answer.remain, "2999");
  // The answer is the quota now: the quota test's limit, and saved.
  EXPECT_DOUBLE_EQ(world.state.quota.load(), 2999);
  EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Api", "remain"), "2999");
  EXPECT_EQ(world.push.Pushes().back().body, "http://www.a.example");
  EXPECT_EQ(task.crawler().host(), "www.a.example");
  EXPECT_TRUE(world.Log().empty());

  // A refused token says why, without the token, and leaves the quota and
  // the saved quota as they were; so does a reply without a quota.
  struct Case {
    const char* name;
    Reply reply;
    const char* reason;
  };
  const Case cases[] = {
      {"refused token", Reply{R"({"error":401,"message":"token is not valid"})", "application/json", 401},
       "token is not valid"},
      {"no quota in the reply", Reply{R"({"success":1})"}, "接口未回复剩余配额"},
  };
  for (const Case& c : cases) {
    world.push.SetReplies([&c](const test::FakePushApi::Push&) { return c.reply; });
    answer = task.FetchQuota("", world.settings.token);
    EXPECT_EQ(world.push.Pushes().back().target, "/urls?site=&token=secret-token-123");
    ASSERT_TRUE(answer.refusal.has_value()) << c.name;
    EXPECT_EQ(TextToUtf8(answer.refusal->message), std::string("获取配额失败！原因：") + c.reason) << c.name;
    EXPECT_EQ(answer.remain, "") << c.name;
    EXPECT_DOUBLE_EQ(world.state.quota.load(), 2999) << c.name;
    EXPECT_EQ(ReadProfileString(ConfigFilePath(world.dir.path()), "Api", "remain"), "2999") << c.name;
  }
}

// Every request that carries the token verifies the interface's
// certificate: a server with a certificate nobody vouches for hears no
// request at all (the handshake fails before one is sent), so it never sees
// the token, and the failure says why.
TEST(PushClient, AnUntrustedCertificateGetsNoTokenFromAnyTokenRequest) {
  test::LoopbackServer forged(test::LoopbackServer::Scheme::kHttps);
  forged.Post("/urls", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(R"({"remain":5,"success":1})", "application/json");
  });
  ASSERT_TRUE(forged.Start());
  const std::string rejected = "the server certificate was rejected";

  const PushResult one = PushUrls(forged.BaseUrl(), "http://a.example", "tok-secret-42", "http://a.example/1");
  EXPECT_EQ(one.status, 0);
  EXPECT_EQ(one.error, rejected);
  EXPECT_EQ(one.success, "");

  for (const bool batch : {false, true}) {
    test::EngineWorld world;
    world.state.endpoints.pushApi = forged.BaseUrl();
    world.site.Page("/", "<a href=\"/a.html\">a</a>\n<a href=\"/b.html\">b</a>\n");
    world.site.Page("/a.html", "<p>a</p>").Page("/b.html", "<p>b</p>");
    world.settings.batch = batch;
    CrawlTask task(world.state, world.ports);
    EXPECT_EQ(task.FetchQuota(world.site.Url("/"), world.settings.token).remain, "") << batch;
    ASSERT_FALSE(task.Start(world.settings));
    task.Wait();
    EXPECT_EQ(test::LinesStartingWith(world.Log(), "原因："), (std::vector<std::string>(2, "原因：" + rejected)))
        << batch;
  }
  EXPECT_EQ(forged.RequestCount(), 0);
}

// The owner's own site is crawled whatever its certificate (a site under
// construction often has a self-signed one), while its URLs still go only
// to a push interface whose certificate verifies.
TEST(PushClient, TheOwnSiteIsCrawledWhateverItsCertificate) {
  test::LoopbackServer site(test::LoopbackServer::Scheme::kHttps);
  site.Get("/", [](const httplib::Request&, httplib::Response& res) {
    res.set_content("<a href=\"/a.html\">a</a>", "text/html");
  });
  site.Get("/a.html", [](const httplib::Request&, httplib::Response& res) { res.set_content("<p>a</p>", "text/html"); });
  ASSERT_TRUE(site.Start());
  test::EngineWorld world;
  world.settings.site = site.Url("/");
  CrawlTask task(world.state, world.ports);
  ASSERT_FALSE(task.Start(world.settings));
  task.Wait();
  const auto pushes = world.push.Pushes();
  ASSERT_EQ(pushes.size(), 1u);
  EXPECT_EQ(pushes[0].body, site.Url("/a.html"));
}

}  // namespace
}  // namespace qc

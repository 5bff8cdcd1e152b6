// Several threads fetching at once: each through its own connection pool,
// all through the one shared cookie store; and one thread ending another's
// stalled transfer.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "http/cookie_store.h"
#include "http/http_client.h"
#include "http/http_fetch.h"
#include "http/transfer_scope.h"
#include "support/loopback_server.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

TEST(HttpThreads, PoolsPerThreadAndASharedCookieStore) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 25;
  CookieStore::Instance().Clear();
  test::LoopbackServer server;
  server.Get(R"(/t(\d+)/set)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_header("Set-Cookie", "t" + std::string(req.matches[1]) + "=" + req.get_param_value("n") + "; path=/");
    res.set_content("set", "text/plain");
  });
  server.Get(R"(/t\d+/get)", [](const httplib::Request& req, httplib::Response& res) {
    res.set_content(req.get_header_value("Cookie"), "text/plain");
  });
  // Idle connections stay open long enough to be reused between rounds;
  // each closes when its thread ends.
  server.Raw().set_keep_alive_timeout(30);
  ASSERT_TRUE(server.Start());

  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&, t] {
      const std::string base = server.Url("/t" + std::to_string(t));
      for (int n = 0; n < kRounds; ++n) {
        HttpClient setter;
        setter.SetCookieMode(CookieMode::Store);
        setter.OpenRequest(base + "/set?n=" + std::to_string(n));
        setter.SendText();
        if (setter.StatusCode() != 200) ++failures;

        HttpClient getter;
        getter.SetCookieMode(CookieMode::Store);
        getter.OpenRequest(base + "/get");
        getter.SendText();
        const std::string expected = "t" + std::to_string(t) + "=" + std::to_string(n);
        if (getter.ResponseBytes() != expected) ++failures;

        HttpFetchOptions options;
        options.url = base + "/get";
        options.cookies.emplace("own=1");
        if (HttpFetch(options).body != "own=1") ++failures;
      }
    });
  }
  for (auto& thread : threads) thread.join();

  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(server.RequestCount(), kThreads * kRounds * 3);
  EXPECT_LE(server.ConnectionCount(), kThreads) << "one kept-alive connection per thread";
  CookieStore::Instance().Clear();
}

// A stop from another thread ends a transfer that hears nothing, at once
// rather than at a time-out; requests outside the scope are not touched.
TEST(HttpThreads, AScopesStopEndsAStalledTransferAtOnce) {
  using namespace std::chrono_literals;
  std::atomic<bool> requestIn{false};
  test::LoopbackSocketServer stalled([&requestIn](test::LoopbackConnection& connection) {
    connection.ReadRequest();
    requestIn = true;
    connection.WaitForStop(60s);
  });
  ASSERT_TRUE(stalled.Start());

  std::atomic<bool> stop{false};
  std::atomic<long long> stoppedAtNs{0};
  std::atomic<long long> returnedAtNs{0};
  std::atomic<int> status{-1};
  const auto now = [] { return std::chrono::steady_clock::now().time_since_epoch().count(); };
  std::thread worker([&] {
    const TransferScope scope([&] { return stop.load(); });
    HttpFetchOptions options;
    options.url = stalled.Url("/urls");
    options.method = HttpMethod::Post;
    options.body = "http://a.example/";
    options.timeoutSeconds = 30;
    status = HttpFetch(options).status;
    returnedAtNs = now();
  });
  // The stop comes once the request is out and waiting.
  while (!requestIn.load()) std::this_thread::sleep_for(1ms);
  stoppedAtNs = now();
  stop = true;
  worker.join();
  EXPECT_EQ(status.load(), 0);
  // At once: well inside the request's 30 s, with room for two busy cores.
  EXPECT_LT(std::chrono::nanoseconds(returnedAtNs.load() - stoppedAtNs.load()), 5s);

  // The flag set, a request on a thread without the scope still runs.
  test::LoopbackSocketServer answering(test::LoopbackSocketServer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"));
  ASSERT_TRUE(answering.Start());
  HttpFetchOptions options;
  options.url = answering.Url("/");
  EXPECT_EQ(HttpFetch(options).body, "ok");
}

}  // namespace
}  // namespace qc

// Total deadlines: a server that trickles its reply a byte at a time never
// trips the silence time-outs, so every exchange also has a deadline.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "http/http_client.h"
#include "http/http_fetch.h"
#include "http/transfer_scope.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using namespace std::chrono_literals;
using test::LoopbackConnection;
using test::LoopbackSocketServer;

// Answers with a long body, one byte every 200 ms: always busy, never done.
void Trickle(LoopbackConnection& connection) {
  connection.ReadRequest();
  if (!connection.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n")) return;
  while (!connection.WaitForStop(200ms)) {
    if (!connection.Write("x")) return;
  }
}

TEST(HttpDeadline, ATricklingReplyEndsAtTheDeadline) {
  LoopbackSocketServer server(Trickle);
  ASSERT_TRUE(server.Start());

  struct Case {
    const char* name;
    int requestDeadlineMs;  // 0: none of its own
    int scopeDeadlineMs;    // 0: no scope default
  };
  for (const Case& c : {Case{"its own", 1000, 0}, Case{"the thread's default", 0, 1000},
                        Case{"its own before the thread's", 1000, 60000}}) {
    const TransferScope scope(nullptr, c.scopeDeadlineMs);
    HttpClient client;
    client.SetTimeouts(5000, 5000, 5000, 5000);  // silence never lasts that long
    if (c.requestDeadlineMs) client.SetDeadline(c.requestDeadlineMs);
    client.OpenRequest(server.Url("/page"));
    const auto start = std::chrono::steady_clock::now();
    client.SendText();
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, 900ms) << c.name;
    EXPECT_LT(took, 3s) << c.name;
    // The head came whole, so its status stands; the body is what arrived.
    EXPECT_EQ(client.LastError(), "the request timed out") << c.name;
    // Callers that must not take half a reply for the whole one can tell.
    EXPECT_TRUE(client.ReplyCutShort()) << c.name;
    EXPECT_LT(client.ResponseBytes().size(), 20u) << c.name;
  }

  HttpFetchOptions options;
  options.url = server.Url("/fetch");
  options.deadlineMs = 1000;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_LT(HttpFetch(options).body.size(), 20u);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
}

// A reply without a length ends where its body test says it is whole;
// with a length it ends there, whatever the server does next.
TEST(HttpDeadline, AReplyEndsWhenItsBodyIsWhole) {
  struct Case {
    const char* name;
    std::string head;
  };
  for (const Case& c : {Case{"no length", "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\n"},
                        Case{"length", "HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\n"}}) {
    LoopbackSocketServer server([&c](LoopbackConnection& connection) {
      connection.ReadRequest();
      connection.Write(c.head + "{\"a\":1");
      connection.WaitForStop(300ms);
      connection.Write("}");
      // Then trickles on, and never closes.
      while (!connection.WaitForStop(200ms)) {
        if (!connection.Write(" ")) return;
      }
    });
    ASSERT_TRUE(server.Start());
    HttpFetchOptions options;
    options.url = server.Url("/urls");
    options.deadlineMs = 10000;
    options.bodyComplete = [](std::string_view piece) { return piece.find('}') != std::string_view::npos; };
    const auto start = std::chrono::steady_clock::now();
    const HttpFetchResult result = HttpFetch(options);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 2s) << c.name;
    EXPECT_EQ(result.status, 200) << c.name;
    EXPECT_EQ(result.body, "{\"a\":1}") << c.name;
  }
}

}  // namespace
}  // namespace qc

// HttpCall, one exchange as values, against servers on 127.0.0.1.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <vector>

#include "http/http_call.h"
#include "http/request_object.h"
#include "support/loopback_server.h"
#include "support/loopback_socket_server.h"

namespace qc {
namespace {

using namespace std::chrono_literals;
using test::LoopbackConnection;
using test::LoopbackServer;
using test::LoopbackSocketServer;

bool Contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

// What goes out is what the request holds, in its order, and nothing of a
// browser's or a cookie jar's; what comes back is read by value.
TEST(HttpCall, SendsTheRequestAsGivenAndReadsTheReply) {
  LoopbackSocketServer server(LoopbackSocketServer::Reply(
      "HTTP/1.1 201 Created\r\nX-Seen: yes\r\nretry-after:  7 \r\nContent-Length: 4\r\n\r\nbody"));
  ASSERT_TRUE(server.Start());
  HttpRequest request;
  request.method = "POST";
  request.url = server.Url("/in?q=1");
  request.headers = {{"Content-Type", "text/plain"}, {"X-First", "1"}, {"User-Agent", "qc"}};
  request.body = std::string("a\0b", 3);
  const HttpResponse response = HttpCall(request);

  EXPECT_EQ(response.status, 201);
  EXPECT_EQ(response.body, "body");
  EXPECT_EQ(response.error, "");
  EXPECT_EQ(response.Header("x-seen"), "yes");
  EXPECT_EQ(response.Header("Retry-After"), "7");
  EXPECT_EQ(response.Header("Missing"), "");
  const std::vector<std::string> requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string& sent = requests[0];
  EXPECT_TRUE(sent.starts_with("POST /in?q=1 HTTP/1.1\r\n")) << sent;
  const std::size_t type = sent.find("\r\nContent-Type: text/plain\r\n");
  const std::size_t first = sent.find("\r\nX-First: 1\r\n");
  const std::size_t agent = sent.find("\r\nUser-Agent: qc\r\n");
  EXPECT_TRUE(type < first && first < agent && agent != std::string::npos) << sent;
  for (const char* unasked : {"Accept:", "Referer:", "Cookie:", "Accept-Language:", "Expect:"}) {
    EXPECT_FALSE(Contains(sent, std::string("\r\n") + unasked)) << unasked;
  }
  EXPECT_TRUE(sent.ends_with(std::string("\r\n\r\na\0b", 7))) << sent;
}

// A header that would forge another line, or a name that is no name,
// stops the request before anything is sent.
TEST(HttpCall, AForgingHeaderSendsNothing) {
  LoopbackSocketServer server(LoopbackSocketServer::Reply("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"));
  ASSERT_TRUE(server.Start());
  const std::pair<Text, Text> headers[] = {
      {"X-A", "v\r\nX-Forged: 1"}, {"X-A", "v\nX-Forged: 1"}, {"X-A", std::string("v\0w", 3)}, {"X A", "v"},
      {"X:A", "v"},                {"", "v"},
  };
  for (const auto& header : headers) {
    HttpRequest request;
    request.url = server.Url("/");
    request.headers = {header};
    const HttpResponse response = HttpCall(request);
    EXPECT_EQ(response.status, 0) << header.first;
    EXPECT_EQ(response.error, "the request header is not valid") << header.first;
  }
  EXPECT_EQ(server.ConnectionCount(), 0);
}

// Certificates verify unless the request turns that off by name: a
// self-signed server is refused by default, and the failure says why.
TEST(HttpCall, ASelfSignedCertificateIsRefusedUnlessTurnedOff) {
  LoopbackServer server(LoopbackServer::Scheme::kHttps);
  server.Get("/", [](const httplib::Request&, httplib::Response& res) { res.set_content("secure", "text/plain"); });
  ASSERT_TRUE(server.Start());
  HttpRequest request;
  request.url = server.Url("/");

  const HttpResponse refused = HttpCall(request);
  EXPECT_EQ(refused.status, 0);
  EXPECT_EQ(refused.body, "");
  EXPECT_EQ(refused.error, "the server certificate was rejected");
  EXPECT_TRUE(Contains(refused.reason, "certificate")) << refused.reason;
  EXPECT_EQ(server.RequestCount(), 0);

  request.verifyPeer = false;
  const HttpResponse accepted = HttpCall(request);
  EXPECT_EQ(accepted.status, 200);
  EXPECT_EQ(accepted.body, "secure");
}

// A server that never answers: the deadline ends the exchange, and so does
// the cancel test once it answers true, long before the deadline.
TEST(HttpCall, TheDeadlineAndTheCancelTestEndAStalledExchange) {
  std::atomic<int> requestsIn{0};
  LoopbackSocketServer stalled([&requestsIn](LoopbackConnection& connection) {
    connection.ReadRequest();
    ++requestsIn;
    connection.WaitForStop(60s);
  });
  ASSERT_TRUE(stalled.Start());

  HttpRequest request;
  request.url = stalled.Url("/");
  request.deadlineMs = 300;
  const HttpResponse late = HttpCall(request);
  EXPECT_EQ(late.status, 0);
  EXPECT_EQ(late.error, kTimedOutError);
  EXPECT_FALSE(late.reason.empty());

  request.deadlineMs = 60000;
  request.cancelled = [&requestsIn] { return requestsIn.load() == 2; };
  const HttpResponse cancelled = HttpCall(request);
  EXPECT_EQ(cancelled.status, 0);
  EXPECT_EQ(cancelled.error, "the request was aborted");
}

// The reasons name the cause the system gave, never the token in the URL.
TEST(HttpCall, FailureReasonsNameTheCauseNotTheToken) {
  LoopbackSocketServer closed(LoopbackSocketServer::Reply(""));
  ASSERT_TRUE(closed.Start());
  const std::string port = std::to_string(closed.Port());
  closed.Stop();  // now nothing listens there
  const std::string secret = "S3CRET-T0KEN";
  struct Case {
    std::string url;
    std::string_view error;
    std::string_view reason;  // a part of it
  };
  const Case cases[] = {
      {"http://127.0.0.1:" + port + "/urls?site=a&token=" + secret, kRefusedError, "Connection refused"},
      {"http://no-such-host.invalid/urls?token=" + secret, kUnresolvedError, "no-such-host.invalid"},
      {"ftp://127.0.0.1/urls?token=" + secret, "the URL is not valid", "ftp"},
  };
  for (const Case& c : cases) {
    HttpRequest request;
    request.method = "POST";
    request.url = c.url;
    request.body = "x";
    const HttpResponse response = HttpCall(request);
    EXPECT_EQ(response.status, 0) << c.url;
    EXPECT_EQ(response.error, c.error) << c.url;
    EXPECT_TRUE(Contains(response.reason, c.reason)) << response.reason;
    EXPECT_FALSE(Contains(response.reason, secret)) << response.reason;
  }
}

}  // namespace
}  // namespace qc

// The loopback servers of bench/crawl_vs_wget.sh: a generated site and a
// push interface, fast enough that the clients, not the servers, set the
// pace, with an optional wait before every reply and counts of requests and
// connections.
//
//   crawl_site_server PAGES BRANCHING PORT_FILE
//
// The site: "/" and /p1.html ... /p<PAGES-1>.html; page i links to the home
// page, its parent and its children i*BRANCHING+1 .. i*BRANCHING+BRANCHING.
// The push interface answers POST /urls like the real one. On the site's
// port, GET /__delay?ms=N sets the wait before every reply of both servers,
// /__reset zeroes the counts and /__stats reads them (JSON); these are not
// counted. PORT_FILE receives "SITE_PORT PUSH_PORT".
#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

std::string PagePath(int i) { return i == 0 ? "/" : "/p" + std::to_string(i) + ".html"; }

std::vector<std::string> MakeSite(int pages, int branching) {
  std::vector<std::string> site(static_cast<std::size_t>(pages));
  for (int i = 0; i < pages; ++i) {
    std::string body = "<html><head><title>Page " + std::to_string(i) + "</title></head><body>\n<a href=\"/\">首页</a>\n";
    if (i > 0) body += "<a href=\"" + PagePath((i - 1) / branching) + "\">上一级</a>\n";
    for (int c = i * branching + 1; c <= i * branching + branching && c < pages; ++c) {
      body += "<p>第" + std::to_string(c) + "篇 some text about the article</p>\n";
      body += "<a href=\"" + PagePath(c) + "\">article " + std::to_string(c) + "</a>\n";
    }
    body += "</body></html>\n";
    site[static_cast<std::size_t>(i)] = std::move(body);
  }
  return site;
}

struct Counts {
  std::mutex mutex;
  int requests = 0;
  std::set<std::pair<std::string, int>> connections;
  void Count(const httplib::Request& request) {
    std::lock_guard lock(mutex);
    ++requests;
    connections.emplace(request.remote_addr, request.remote_port);
  }
  std::string Json() {
    std::lock_guard lock(mutex);
    return "{\"requests\": " + std::to_string(requests) + ", \"connections\": " + std::to_string(connections.size()) + "}";
  }
  void Reset() {
    std::lock_guard lock(mutex);
    requests = 0;
    connections.clear();
  }
};

// A listen queue as deep as a production server's (nginx: 511). The
// library listens with a queue of 5, and a client that opens a dozen
// connections at once then waits a second for each SYN the kernel
// dropped; listen() again on the bound socket deepens it.
void DeepenListenQueue(int port) {
  for (int fd = 0; fd < 1024; ++fd) {
    sockaddr_in address{};
    socklen_t length = sizeof address;
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sin_family == AF_INET &&
        ntohs(address.sin_port) == port) {
      ::listen(fd, 128);
    }
  }
}

void Configure(httplib::Server& server) {
  // One thread per kept-alive connection: enough for every client at once.
  server.new_task_queue = [] { return new httplib::ThreadPool(64); };
  // Replies go out uncompressed, as from a plain static server: compressing
  // every page (brotli, for a client that accepts it) would cost the server
  // more than the exchange itself and favour clients that do not ask.
  server.set_pre_routing_handler([](const httplib::Request& request, httplib::Response&) {
    const_cast<httplib::Request&>(request).headers.erase("Accept-Encoding");
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_keep_alive_max_count(1000000);
  server.set_keep_alive_timeout(10);
  server.set_tcp_nodelay(true);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: crawl_site_server PAGES BRANCHING PORT_FILE\n");
    return 2;
  }
  const int pages = std::stoi(argv[1]);
  const std::vector<std::string> site = MakeSite(pages, std::stoi(argv[2]));
  std::atomic<int> delayMs{0};
  Counts siteCounts;
  Counts pushCounts;
  std::atomic<long> remain{1000000};
  const auto wait = [&delayMs] {
    if (const int ms = delayMs.load()) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
  };

  httplib::Server siteServer;
  httplib::Server pushServer;
  Configure(siteServer);
  Configure(pushServer);
  siteServer.Get("/__delay", [&](const httplib::Request& request, httplib::Response& response) {
    delayMs = std::stoi(request.get_param_value("ms"));
    response.set_content("{}", "application/json");
  });
  siteServer.Get("/__reset", [&](const httplib::Request&, httplib::Response& response) {
    siteCounts.Reset();
    pushCounts.Reset();
    response.set_content("{}", "application/json");
  });
  siteServer.Get("/__stats", [&](const httplib::Request&, httplib::Response& response) {
    response.set_content("{\"site\": " + siteCounts.Json() + ", \"push\": " + pushCounts.Json() + "}", "application/json");
  });
  siteServer.Get(".*", [&](const httplib::Request& request, httplib::Response& response) {
    siteCounts.Count(request);
    wait();
    int index = -1;
    if (request.path == "/") {
      index = 0;
    } else if (request.path.starts_with("/p") && request.path.ends_with(".html")) {
      const std::string number = request.path.substr(2, request.path.size() - 7);
      if (!number.empty() && number.find_first_not_of("0123456789") == std::string::npos && number.size() < 9) {
        index = std::stoi(number);
      }
    }
    if (index < 0 || index >= pages) {
      response.status = 404;
      response.set_content("not found", "text/plain");
      return;
    }
    response.set_content(site[static_cast<std::size_t>(index)], "text/html; charset=utf-8");
  });
  pushServer.Post("/urls", [&](const httplib::Request& request, httplib::Response& response) {
    pushCounts.Count(request);
    wait();
    response.set_content("{\"remain\":" + std::to_string(--remain) + ",\"success\":1}", "application/json");
  });

  const int sitePort = siteServer.bind_to_any_port("127.0.0.1");
  const int pushPort = pushServer.bind_to_any_port("127.0.0.1");
  if (sitePort <= 0 || pushPort <= 0) return 1;
  DeepenListenQueue(sitePort);
  DeepenListenQueue(pushPort);
  std::thread pushThread([&] { pushServer.listen_after_bind(); });
  {
    const std::string portFile = argv[3];
    std::ofstream(portFile + ".tmp") << sitePort << ' ' << pushPort << '\n';
    std::rename((portFile + ".tmp").c_str(), portFile.c_str());
  }
  siteServer.listen_after_bind();
  pushServer.stop();
  pushThread.join();
  return 0;
}

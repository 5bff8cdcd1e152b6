// The floor under a whole crawl-and-push run on this machine: the same
// requests quillcast-cli makes, made with libcurl alone and nothing else.
// Every page of a list is fetched (GET, kept-alive connections, `siteWidth`
// threads) while every page but the first is pushed (one POST per URL to
// the push interface, `pushWidth` threads), both at once from the start: no
// page is read, no link followed, no reply judged, no log written. The
// pushes need not wait for the crawl here, so this is a bound no crawler of
// the same requests through libcurl can beat; crawl_vs_wget.sh (FLOOR=1)
// times it beside quillcast-cli and wget2.
//
//   curl_floor SITE_BASE PATHS_FILE PUSH_URL [SITE_WIDTH PUSH_WIDTH]
//
// PATHS_FILE holds one path per line ("/a/b.html"); PUSH_URL is the push
// interface's whole address, query included. Prints the requests made and
// the replies that were not 200.
#include <curl/curl.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace {

size_t Discard(char*, size_t size, size_t count, void*) { return size * count; }

// Each thread takes the next index until none is left.
void Serve(const std::vector<std::string>& urls, std::atomic<std::size_t>& next, const std::string* pushUrl,
           std::atomic<int>& failures) {
  CURL* handle = curl_easy_init();
  if (!handle) {
    ++failures;
    return;
  }
  curl_slist* headers = curl_slist_append(nullptr, "Content-Type: text/plain");
  for (std::size_t k = next++; k < urls.size(); k = next++) {
    curl_easy_reset(handle);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);  // as quillcast-cli's transfers: no SIGPIPE dance per request
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, Discard);
    curl_easy_setopt(handle, CURLOPT_USERAGENT, "Mozilla/5.0 (floor)");
    if (pushUrl) {
      curl_easy_setopt(handle, CURLOPT_URL, pushUrl->c_str());
      curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
      curl_easy_setopt(handle, CURLOPT_POSTFIELDS, urls[k].c_str());
    } else {
      curl_easy_setopt(handle, CURLOPT_URL, urls[k].c_str());
    }
    long status = 0;
    if (curl_easy_perform(handle) != CURLE_OK || curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
        status != 200) {
      ++failures;
    }
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(handle);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: curl_floor SITE_BASE PATHS_FILE PUSH_URL [SITE_WIDTH PUSH_WIDTH]\n");
    return 2;
  }
  const std::string base = argv[1];
  const std::string pushUrl = argv[3];
  const int siteWidth = argc == 6 ? std::atoi(argv[4]) : 6;
  const int pushWidth = argc == 6 ? std::atoi(argv[5]) : 6;
  if (siteWidth < 1 || pushWidth < 1) {
    std::fprintf(stderr, "widths must be 1 or more\n");
    return 2;
  }
  std::vector<std::string> pages;
  std::ifstream paths(argv[2]);
  for (std::string path; std::getline(paths, path);) {
    if (!path.empty()) pages.push_back(base + path);
  }
  if (pages.empty()) {
    std::fprintf(stderr, "no paths in %s\n", argv[2]);
    return 2;
  }
  const std::vector<std::string> pushed(pages.begin() + 1, pages.end());

  curl_global_init(CURL_GLOBAL_DEFAULT);
  std::atomic<std::size_t> nextPage{0};
  std::atomic<std::size_t> nextPush{0};
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < siteWidth; ++i) threads.emplace_back([&] { Serve(pages, nextPage, nullptr, failures); });
  for (int i = 0; i < pushWidth; ++i) threads.emplace_back([&] { Serve(pushed, nextPush, &pushUrl, failures); });
  for (std::thread& thread : threads) thread.join();
  curl_global_cleanup();
  std::printf("%zu GETs, %zu pushes, %d not 200\n", pages.size(), pushed.size(), failures.load());
  return failures.load() == 0 ? 0 : 1;
}

#include "support/loopback_server.h"

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>
#include <utility>

namespace qc::test {
namespace {

// Made once with: openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1
//   -nodes -days 36500 -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1
constexpr std::string_view kCertificate = R"(-----BEGIN CERTIFICATE-----
MIIBjzCCATagAwIBAgIUHy/G29pxEWsDhVECWcDjc2IFPT4wCgYIKoZIzj0EAwIw
FDESMBAGA1UEAwwJMTI3LjAuMC4xMCAXDTI2MTIxMTA5MjczNFoYDzIxMjYxMTE3
MDkyNzM0WjAUMRIwEAYDVQQDDAkxMjcuMC4wLjEwWTATBgcqhkjOPQIBBggqhkjO
PQMBBwNCAARk7twiAJ4ultNNKl9gVYKJrtwRJKtr0v3UaGyy4A4LaLK7VnqHZVV/
iDMaBaQzHP+dd4BJmCWoLwZ830Z0h2hxo2QwYjAdBgNVHQ4EFgQUnGhFyEOlemCU
G4WaxBLgufsHWxkwHwYDVR0jBBgwFoAUnGhFyEOlemCUG4WaxBLgufsHWxkwDwYD
VR0TAQH/BAUwAwEB/zAPBgNVHREECDAGhwR/AAABMAoGCCqGSM49BAMCA0cAMEQC
IEACjtVvP2Sqp6gOVRjO61lU05DgGMpOVA/x11pgb5dCAiBvULPVg1JwOZpqudyr
DEXs2KDo2SW2Sa5JCNxqAqTBCw==
-----END CERTIFICATE-----
)";

constexpr std::string_view kKey = R"(-----BEGIN PRIVATE KEY-----
MIGHAgEAMBMGByqGSM49AgEGCCqGSM49AwEHBG0wawIBAQQgCVNNxXIRNvhv+T3X
Mso+LfJPRru6gSuJd4gLCSJzWT+hRANCAARk7twiAJ4ultNNKl9gVYKJrtwRJKtr
0v3UaGyy4A4LaLK7VnqHZVV/iDMaBaQzHP+dd4BJmCWoLwZ830Z0h2hx
-----END PRIVATE KEY-----
)";

// httplib's SSLServer reads its certificate and key from files.
std::unique_ptr<httplib::Server> MakeHttpsServer() {
  namespace fs = std::filesystem;
  static std::atomic<int> counter{0};
  std::error_code ec;
  fs::path dir = fs::temp_directory_path(ec) / ("qc-loopback-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(counter++));
  fs::create_directories(dir, ec);
  fs::path cert = dir / "cert.pem";
  fs::path key = dir / "key.pem";
  std::ofstream(cert) << kCertificate;
  std::ofstream(key) << kKey;
  auto server = std::make_unique<httplib::SSLServer>(cert.c_str(), key.c_str());
  fs::remove_all(dir, ec);
  return server;
}

}  // namespace

struct LoopbackServer::State {
  Scheme scheme = Scheme::kHttp;
  std::unique_ptr<httplib::Server> server;
  std::thread thread;
  int port = 0;
  mutable std::mutex mutex;
  int requests = 0;
  std::set<std::pair<std::string, int>> peers;
};

LoopbackServer::LoopbackServer(Scheme scheme) : state_(std::make_unique<State>()) {
  state_->scheme = scheme;
  state_->server = scheme == Scheme::kHttps ? MakeHttpsServer() : std::make_unique<httplib::Server>();
  State* state = state_.get();
  state->server->set_pre_routing_handler([state](const httplib::Request& req, httplib::Response&) {
    std::lock_guard lock(state->mutex);
    ++state->requests;
    state->peers.emplace(req.remote_addr, req.remote_port);
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Many requests may share one connection; an idle one is dropped soon so
  // that stopping the server does not wait long for it.
  state->server->set_keep_alive_max_count(1000000);
  state->server->set_keep_alive_timeout(1);
  // Head and body go out in separate writes; without this the body of a
  // kept-alive reply waits for the client's delayed acknowledgement.
  state->server->set_tcp_nodelay(true);
}

LoopbackServer::~LoopbackServer() { Stop(); }

LoopbackServer& LoopbackServer::Get(const std::string& pattern, Handler handler) {
  state_->server->Get(pattern, std::move(handler));
  return *this;
}
LoopbackServer& LoopbackServer::Post(const std::string& pattern, Handler handler) {
  state_->server->Post(pattern, std::move(handler));
  return *this;
}
LoopbackServer& LoopbackServer::Put(const std::string& pattern, Handler handler) {
  state_->server->Put(pattern, std::move(handler));
  return *this;
}
LoopbackServer& LoopbackServer::Delete(const std::string& pattern, Handler handler) {
  state_->server->Delete(pattern, std::move(handler));
  return *this;
}
LoopbackServer& LoopbackServer::Options(const std::string& pattern, Handler handler) {
  state_->server->Options(pattern, std::move(handler));
  return *this;
}

httplib::Server& LoopbackServer::Raw() { return *state_->server; }

bool LoopbackServer::Start() {
  if (state_->thread.joinable()) return true;
  if (!state_->server->is_valid()) return false;
  state_->port = state_->server->bind_to_any_port("127.0.0.1");
  if (state_->port <= 0) return false;
  httplib::Server* server = state_->server.get();
  state_->thread = std::thread([server] { server->listen_after_bind(); });
  for (int i = 0; i < 500 && !server->is_running(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return server->is_running();
}

void LoopbackServer::Stop() {
  if (!state_->thread.joinable()) return;
  state_->server->stop();
  state_->thread.join();
}

int LoopbackServer::Port() const { return state_->port; }

std::string LoopbackServer::BaseUrl() const {
  return std::string(state_->scheme == Scheme::kHttps ? "https" : "http") + "://127.0.0.1:" +
         std::to_string(state_->port);
}

std::string LoopbackServer::Url(std::string_view path) const { return BaseUrl() + std::string(path); }

int LoopbackServer::RequestCount() const {
  std::lock_guard lock(state_->mutex);
  return state_->requests;
}

int LoopbackServer::ConnectionCount() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<int>(state_->peers.size());
}

void LoopbackServer::ResetCounts() {
  std::lock_guard lock(state_->mutex);
  state_->requests = 0;
  state_->peers.clear();
}

std::string_view LoopbackCertificatePem() { return kCertificate; }
std::string_view LoopbackKeyPem() { return kKey; }

}  // namespace qc::test

#if defined(__SANITIZE_THREAD__)
// httplib comes as a prebuilt library without ThreadSanitizer's
// instrumentation, so its own thread pool's work shows up as races between
// its threads. Those reports are about that library, not about us.
extern "C" const char* __tsan_default_suppressions() {
  return "called_from_lib:libcpp-httplib.so\n"
         "race:libcpp-httplib.so\n";
}
#endif

// The request object over the per-thread transfer pool: keeps what the
// caller set call by call, runs a synchronous request on the calling
// thread's pool and an async one on a thread of its own with a private
// handle, and hands out the response it got.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>

#include "http/request_object.h"
#include "http/transfer_pool.h"
#include "base/bytes.h"
#include "base/text_search.h"

namespace qc {
namespace {

// Holds settings_ (what each transfer uses), and response_ and lastError_ guarded by mutex_, with
// at most one worker_ thread. A synchronous Send runs PerformTransfer inline on the thread's pool;
// an async one hands a copy of settings_ to a worker that uses private connections, watches
// abort_, publishes response_ and notifies finished_. Response readers return empty until
// response_.done.
class PooledRequest final : public RequestObject {
 public:
  // Joining here keeps a running worker from outliving the object whose response_ it writes.
  ~PooledRequest() override { StopWorker(); }

  // Negative values clamp to 0, which reads as no limit: SetTimeouts(-1, 5000, 0, 0) stores 0,
  // 5000, 0, 0.
  void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
    settings_.resolveMs = std::max(resolveMs, 0);
    settings_.connectMs = std::max(connectMs, 0);
    settings_.sendMs = std::max(sendMs, 0);
    settings_.receiveMs = std::max(receiveMs, 0);
  }

  void SetProxy(ProxySetting setting, std::string_view proxy, std::string_view bypass) override {
    // Default, Direct, and Named with an empty proxy all clear both proxy and bypass, so no
    // earlier bypass list survives.
    settings_.useProxy = setting == ProxySetting::Named && !proxy.empty();
    settings_.proxy = settings_.useProxy ? Text(proxy) : Text();
    settings_.bypass = settings_.useProxy ? Text(bypass) : Text();
  }

  void Open(std::string_view method, std::string_view url, bool async) override {
    // An earlier async worker is stopped first; otherwise it could publish its old response over
    // the fresh empty one set below.
    StopWorker();
    settings_.method = Text(method);
    settings_.url = Text(url);
    settings_.async = async;
    // Request headers never carry over between requests; time-outs, proxy, options and credentials
    // do.
    settings_.headers.clear();
    std::lock_guard lock(mutex_);
    response_ = TransferResponse{};
    opened_ = true;
    lastError_.clear();
  }

  void SetOption(RequestOption option, const OptionValue& value) override {
    // Each option is kept so GetOption can echo it; only these two change the transfer. A text
    // value reads as 0 for SslErrorIgnoreFlags and as true for EnableRedirects.
    options_[option] = value;
    const long long* number = std::get_if<long long>(&value);
    if (option == RequestOption::SslErrorIgnoreFlags) settings_.ignoreCertErrors = number ? *number : 0;
    if (option == RequestOption::EnableRedirects) settings_.followRedirects = number ? *number != 0 : true;
  }

  OptionValue GetOption(RequestOption option) override {
    // These two come back as interpreted: a text set for EnableRedirects reads back 1. An option
    // never set reads back 0.
    if (option == RequestOption::SslErrorIgnoreFlags) return settings_.ignoreCertErrors;
    if (option == RequestOption::EnableRedirects) return settings_.followRedirects ? 1LL : 0LL;
    auto it = options_.find(option);
    return it == options_.end() ? OptionValue{0LL} : it->second;
  }

  void SetCredentials(std::string_view user, std::string_view password, CredentialsFor forWhom) override {
    auto credentials = std::make_pair(Text(user), Text(password));
    if (forWhom == CredentialsFor::Proxy) {
      settings_.proxyCredentials = std::move(credentials);
    } else {
      settings_.serverCredentials = std::move(credentials);
    }
  }

  void SetRequestHeader(std::string_view name, std::string_view value) override {
    // Names are trimmed and matched ignoring ASCII case, so "Accept " then "accept" leave one
    // header, spelled "Accept", holding the second value. A rejected header changes no header and
    // only sets LastError.
    const Text cleanName(TrimSpaces(name));
    // A line break in a name or value would forge further headers.
    if (!ValidHeaderName(cleanName) || !ValidHeaderValue(value)) {
      SetError("the request header is not valid");
      return;
    }
    for (auto& header : settings_.headers) {
      if (EqualsIgnoringAsciiCase(header.first, cleanName)) {
        header.second = Text(value);
        return;
      }
    }
    settings_.headers.emplace_back(cleanName, Text(value));
  }

  void SetClientCertificate(std::string_view certificate) override { settings_.clientCertificate = Text(certificate); }

  void SetDeadline(int milliseconds) override { settings_.deadlineMs = std::max(milliseconds, 0); }

  void SetBodyCompleteTest(std::function<bool(std::string_view)> complete) override {
    settings_.bodyComplete = std::move(complete);
  }

  // Automatic logon has no counterpart here; the policy is accepted and kept.
  void SetAutoLogonPolicy(int policy) override { autoLogonPolicy_ = policy; }

  void Send() override { Start(BodyKind::kNone, {}); }
  void SendText(std::string_view body) override { Start(BodyKind::kText, TextToUtf8(body)); }
  void SendBytes(std::string_view body) override { Start(BodyKind::kBytes, std::string(body)); }

  bool WaitForResponse(int seconds) override {
    std::unique_lock lock(mutex_);
    auto done = [this] { return response_.done; };
    // With no worker joinable this returns at once, reporting only whether a response is done.
    if (!worker_.joinable()) return done();
    if (seconds < 0) {
      finished_.wait(lock, done);
      return true;
    }
    return finished_.wait_for(lock, std::chrono::seconds(seconds), done);
  }

  void Abort() override {
    // A worker is taken as running while joinable, even if it already finished; its response is
    // then replaced by an empty, done one, so readers get empty values and LastError says aborted.
    const bool running = worker_.joinable();
    StopWorker();
    if (!running) return;
    std::lock_guard lock(mutex_);
    response_ = TransferResponse{};
    response_.done = true;
    lastError_ = "the request was aborted";
  }

  Bytes ResponseBody() override {
    std::lock_guard lock(mutex_);
    return response_.done ? response_.body : Bytes();
  }

  Bytes TakeResponseBody() override {
    std::lock_guard lock(mutex_);
    // The body moves out while response_ stays done, so status and headers remain readable.
    return response_.done ? std::move(response_.body) : Bytes();
  }

  Text ResponseText() override {
    std::lock_guard lock(mutex_);
    if (!response_.done) return {};
    return CharsetToText(response_.body, CharsetOf(HeaderValue("Content-Type")));
  }

  Text GetAllResponseHeaders() override {
    std::lock_guard lock(mutex_);
    if (!response_.done) return {};
    Text all;
    // Header lines are held without terminators; with none the result is empty.
    for (const auto& line : response_.headerLines) {
      all += line;
      all += "\r\n";
    }
    return all;
  }

  Text GetResponseHeader(std::string_view name) override {
    std::lock_guard lock(mutex_);
    if (!response_.done) return {};
    return HeaderValue(name);
  }

  int Status() override {
    std::lock_guard lock(mutex_);
    return response_.done ? response_.status : 0;
  }

  Text StatusText() override {
    std::lock_guard lock(mutex_);
    return response_.done ? response_.statusText : Text();
  }

  Text ResponseUrl() override {
    std::lock_guard lock(mutex_);
    return response_.done ? response_.finalUrl : Text();
  }

  Text LastError() override {
    std::lock_guard lock(mutex_);
    return lastError_;
  }

 private:
  void SetError(Text error) {
    std::lock_guard lock(mutex_);
    lastError_ = std::move(error);
  }

  // The value of the first header line named `name`; mutex_ held.
  Text HeaderValue(std::string_view name) const {
    for (const auto& line : response_.headerLines) {
      const std::size_t colon = line.find(':');
      // Lines without a colon, such as a status line, are skipped. "content-type :  text/html;
      // charset=gbk \t" asked for as "Content-Type" yields "text/html; charset=gbk".
      if (colon == Text::npos || !EqualsIgnoringAsciiCase(TrimSpaces(std::string_view(line).substr(0, colon)), name)) {
        continue;
      }
      std::string_view value = std::string_view(line).substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return Text(value);
    }
    return {};
  }

  static Text CharsetOf(std::string_view contentType) {
    const std::size_t at = FindText(contentType, "charset=", 0, true);
    if (at == std::string_view::npos) return {};
    // 8 skips "charset="; "text/html; charset=gbk; x" gives "gbk", and no charset gives empty
    // text.
    std::string_view value = contentType.substr(at + 8);
    return Text(value.substr(0, value.find(';')));
  }

  void Start(BodyKind kind, std::string body) {
    // Without an earlier Open only LastError changes; response_ is left as it was.
    if (!opened_) {
      SetError("the request was not opened");
      return;
    }
    // Stopping an earlier worker first means two transfers never write response_ at once.
    StopWorker();
    if (!settings_.async) {
      // The transfer runs outside the mutex; the lock is held only to publish its result.
      TransferResponse response = PerformTransfer(settings_, kind, body, Connections::kThreadPool, nullptr);
      std::lock_guard lock(mutex_);
      lastError_ = response.error;
      response_ = std::move(response);
      return;
    }
    {
      std::lock_guard lock(mutex_);
      // Cleared before the thread starts, so Status and WaitForResponse report not done until the
      // worker publishes.
      response_ = TransferResponse{};
    }
    // StopWorker left abort_ true; without this reset the new worker would stop at once.
    abort_ = false;
    // The worker gets its own copy of settings_ and owns the body, so setter calls after Send do
    // not reach the transfer in flight.
    worker_ = std::thread([this, settings = settings_, kind, body = std::move(body)] {
      TransferResponse response = PerformTransfer(settings, kind, body, Connections::kPrivate, &abort_);
      {
        std::lock_guard lock(mutex_);
        lastError_ = response.error;
        response_ = std::move(response);
      }
      // Notified after the lock is released; WaitForResponse rechecks response_.done on waking.
      finished_.notify_all();
    });
  }

  void StopWorker() {
    if (!worker_.joinable()) return;
    // abort_ only asks the transfer to stop; join then blocks until it has.
    abort_ = true;
    worker_.join();
  }

  TransferSettings settings_;
  std::map<RequestOption, OptionValue> options_;
  int autoLogonPolicy_ = 0;
  bool opened_ = false;
  std::thread worker_;
  std::atomic<bool> abort_{false};
  std::mutex mutex_;
  std::condition_variable finished_;
  TransferResponse response_;
  Text lastError_;
};

}  // namespace

std::shared_ptr<RequestObject> CreateRequestObject() {
  // libcurl's global setup runs before any request object exists.
  InitCurlOnce();
  return std::make_shared<PooledRequest>();
}

}  // namespace qc

#include "update/server_fetch.h"

#include <chrono>
#include <memory>
#include <thread>

#include "base/bytes.h"
#include "http/http_fetch.h"

namespace qc {
namespace {

// Runs the real request in the background and waits for it against a
// deadline and the cancel flag: HttpFetch's own time-out only bounds
// silence, and a server that sends one byte a second would never trip it.
class BoundedRequest final : public RequestObject {
 public:
  BoundedRequest(std::shared_ptr<RequestObject> inner, std::chrono::milliseconds limit,
                 const std::atomic<bool>* cancel)
      : inner_(std::move(inner)), limit_(limit), cancel_(cancel) {}

  void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) override {
    inner_->SetTimeouts(resolveMs, connectMs, sendMs, receiveMs);
  }
  void SetProxy(ProxySetting setting, std::string_view proxy, std::string_view bypass) override {
    inner_->SetProxy(setting, proxy, bypass);
  }
  void Open(std::string_view method, std::string_view url, bool /*async*/) override { inner_->Open(method, url, true); }
  void SetOption(RequestOption option, const OptionValue& value) override { inner_->SetOption(option, value); }
  OptionValue GetOption(RequestOption option) override { return inner_->GetOption(option); }
  void SetCredentials(std::string_view user, std::string_view password, CredentialsFor forWhom) override {
    inner_->SetCredentials(user, password, forWhom);
  }
  void SetRequestHeader(std::string_view name, std::string_view value) override {
    inner_->SetRequestHeader(name, value);
  }
  void SetClientCertificate(std::string_view certificate) override { inner_->SetClientCertificate(certificate); }
  void SetAutoLogonPolicy(int policy) override { inner_->SetAutoLogonPolicy(policy); }

  void Send() override {
    inner_->Send();
    Wait();
  }
  void SendText(std::string_view body) override {
    inner_->SendText(body);
    Wait();
  }
  void SendBytes(std::string_view body) override {
    inner_->SendBytes(body);
    Wait();
  }
  bool WaitForResponse(int seconds) override { return inner_->WaitForResponse(seconds); }
  void Abort() override { inner_->Abort(); }

  Bytes ResponseBody() override { return inner_->ResponseBody(); }
  Text ResponseText() override { return inner_->ResponseText(); }
  Text GetAllResponseHeaders() override { return inner_->GetAllResponseHeaders(); }
  Text GetResponseHeader(std::string_view name) override { return inner_->GetResponseHeader(name); }
  int Status() override { return inner_->Status(); }
  Text StatusText() override { return inner_->StatusText(); }
  Text ResponseUrl() override { return inner_->ResponseUrl(); }
  Text LastError() override { return inner_->LastError(); }

 private:
  void Wait() {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + limit_;
    while (!inner_->WaitForResponse(0)) {
      if ((cancel_ && cancel_->load()) || steady_clock::now() >= deadline) {
        inner_->Abort();
        return;
      }
      std::this_thread::sleep_for(milliseconds(20));
    }
  }

  std::shared_ptr<RequestObject> inner_;
  std::chrono::milliseconds limit_;
  const std::atomic<bool>* cancel_;
};

}  // namespace

ServerReply FetchFromServer(std::string_view serverUrl, std::string_view name, int timeoutSeconds,
                            const std::atomic<bool>* cancel) {
  ServerReply reply;
  if (TrimWhitespace(serverUrl).empty()) return reply;
  std::shared_ptr<RequestObject> real = CreateRequestObject();
  if (!real) return reply;
  if (timeoutSeconds < 1) timeoutSeconds = kUpdateServerTimeoutSeconds;

  Text url(TrimWhitespace(serverUrl));
  while (!url.empty() && url.back() == '/') url.pop_back();
  url += '/';
  url += name;

  HttpFetchOptions options;
  options.url = url;
  options.timeoutSeconds = timeoutSeconds;
  options.verifyCertificates = true;
  auto bounded = std::make_shared<BoundedRequest>(real, std::chrono::seconds(timeoutSeconds), cancel);
  options.requestObject = bounded;
  HttpFetchResult result = HttpFetch(options);
  if (result.status != 200) return reply;
  reply.reached = true;
  reply.body = std::move(result.body);
  reply.contentType = bounded->GetResponseHeader("Content-Type");
  return reply;
}

}  // namespace qc

// The request object: one HTTP exchange at a time, configured call by call.
//
// HttpFetch and HttpClient drive the network only through this interface,
// so tests can put a recording fake in place of the real libcurl backend.
// No operation reports failure by itself: what the object cannot supply
// comes back empty or zero (status 0), and LastError tells why.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "base/encoding.h"

namespace qc {

// Options of the request object, by the numbers callers know them by.
// Another number is accepted and ignored.
enum class RequestOption : int {
  SslErrorIgnoreFlags = 4,  // a mask of SslErrorIgnore flags
  EnableRedirects = 6,      // 1: the object follows redirects itself
};

// Certificate errors that the SslErrorIgnoreFlags option can ignore.
enum SslErrorIgnore : long long {
  kIgnoreUnknownAuthority = 0x0100,
  kIgnoreWrongUsage = 0x0200,
  kIgnoreNameMismatch = 0x1000,
  kIgnoreExpired = 0x2000,
};
inline constexpr long long kIgnoreCertErrors =
    kIgnoreUnknownAuthority | kIgnoreWrongUsage | kIgnoreNameMismatch | kIgnoreExpired;

enum class ProxySetting : int { Default = 0, Direct = 1, Named = 2 };

// Whom SetCredentials answers: the server or the proxy.
enum class CredentialsFor : int { Server = 0, Proxy = 1 };

// Option values are integers or texts.
using OptionValue = std::variant<long long, Text>;

// Bodies are held to this size; the rest of a longer one is not read.
inline constexpr std::size_t kMaxResponseBody = 16u * 1024u * 1024u;

// LastError of a reply cut at kMaxResponseBody (what came is kept as the
// reply), and of one ended by a time-out or the deadline (no whole reply).
inline constexpr std::string_view kBodyCutError = "the response body was cut at its size limit";
inline constexpr std::string_view kTimedOutError = "the request timed out";
// LastError when nothing listens at the address, and when its host name
// has no address: causes a caller may name to the user.
inline constexpr std::string_view kRefusedError = "the connection was refused";
inline constexpr std::string_view kUnresolvedError = "the server name could not be resolved";

// The longest a whole exchange may take when neither the request nor the
// thread's TransferScope says otherwise. The time-outs below only bound
// silence: a server that sends one byte a second never trips them. 30 s
// is what a visitor waits for a page before giving up on it, and lets a
// large page through at modest speeds.
inline constexpr int kDefaultDeadlineMs = 30000;

class RequestObject {
 public:
  virtual ~RequestObject() = default;

  // Time-outs in milliseconds; 0 means no limit for that stage. Resolve and
  // connect bound the way to the server, send and receive bound silence
  // while the request goes out and while the response comes in.
  virtual void SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) = 0;
  // Named: requests go through `proxy` ("host:port"), except to the hosts
  // of `bypass`; Direct / Default: no proxy.
  virtual void SetProxy(ProxySetting setting, std::string_view proxy, std::string_view bypass) = 0;
  // Prepares a request; drops the request headers and the last response.
  virtual void Open(std::string_view method, std::string_view url, bool async) = 0;
  virtual void SetOption(RequestOption option, const OptionValue& value) = 0;
  virtual OptionValue GetOption(RequestOption option) = 0;
  virtual void SetCredentials(std::string_view user, std::string_view password, CredentialsFor forWhom) = 0;
  // Setting a name again replaces its value in place; an empty value keeps
  // the header off the wire.
  virtual void SetRequestHeader(std::string_view name, std::string_view value) = 0;
  // The longest the whole exchange may take, redirects included, in
  // milliseconds; 0: the thread's TransferScope default, else
  // kDefaultDeadlineMs. A request past it fails as timed out.
  virtual void SetDeadline(int milliseconds) { (void)milliseconds; }
  // For a reply whose length the server does not give (it would end the
  // body by closing): `complete` sees each piece of the body as it comes
  // and answers true once the body is whole; the exchange then ends there
  // instead of waiting for the server to close. Null: no such test.
  virtual void SetBodyCompleteTest(std::function<bool(std::string_view piece)> complete) { (void)complete; }
  // A PEM file holding the client certificate and its key.
  virtual void SetClientCertificate(std::string_view certificate) = 0;
  virtual void SetAutoLogonPolicy(int policy) = 0;

  // Runs the request (in the background when opened async). A text body is
  // GBK and goes out as UTF-8; bytes go out as they are.
  virtual void Send() = 0;
  virtual void SendText(std::string_view body) = 0;
  virtual void SendBytes(std::string_view body) = 0;
  // Waits for an async request: at most `seconds` (negative: no limit).
  // True once the response is complete.
  virtual bool WaitForResponse(int seconds) = 0;
  virtual void Abort() = 0;

  virtual Bytes ResponseBody() = 0;
  // The body handed over: afterwards the object holds none of it. Spares a
  // reader of a large body the copy.
  virtual Bytes TakeResponseBody() { return ResponseBody(); }
  // The body decoded by the charset of its Content-Type (UTF-8 when none).
  virtual Text ResponseText() = 0;
  // The final response's header lines "Name: value", each ended by "\r\n".
  virtual Text GetAllResponseHeaders() = 0;
  virtual Text GetResponseHeader(std::string_view name) = 0;
  virtual int Status() = 0;
  virtual Text StatusText() = 0;
  // Where the response came from when the machinery followed redirects to
  // get it (the final URL, as sent); empty when it followed none.
  virtual Text ResponseUrl() { return {}; }
  // Why the last operation failed; empty after a success. Never carries
  // the request URL.
  virtual Text LastError() = 0;
};

// The real backend over libcurl; null when it cannot be made.
std::shared_ptr<RequestObject> CreateRequestObject();

}  // namespace qc

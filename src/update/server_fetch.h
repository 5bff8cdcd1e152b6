// One GET from the update server: bounded in total time, not only in
// silence, and cancellable from another thread, so neither a stalled server
// nor a closing window waits long.
#pragma once

#include <atomic>
#include <string_view>

#include "base/encoding.h"

namespace qc {

// The longest a request to the update server takes, in all. At start-up
// the main window waits this long for a server that accepts the connection
// and never answers.
inline constexpr int kUpdateServerTimeoutSeconds = 5;

struct ServerReply {
  bool reached = false;  // a whole reply with status 200 came
  Bytes body;
  Text contentType;  // the reply's Content-Type header value
};

// GET of `serverUrl` + "/" + `name` with the server's certificate
// verified. An empty `serverUrl` makes no request. The request gives up
// after `timeoutSeconds` in all, or soon after `*cancel` turns true.
ServerReply FetchFromServer(std::string_view serverUrl, std::string_view name,
                            int timeoutSeconds = kUpdateServerTimeoutSeconds,
                            const std::atomic<bool>* cancel = nullptr);

}  // namespace qc

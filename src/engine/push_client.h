// The push client: submits URLs to the link-submission interface and reads
// its JSON reply.
#pragma once

#include <string_view>
#include <vector>

#include "base/encoding.h"

namespace qc {

// The reply's four members as texts; a missing member (or a reply that is
// not JSON, or no reply) gives the empty text. A reply whose status is not
// 2xx has an empty `success`, whatever its body says.
struct PushResult {
  Text success;
  Text remain;
  Text not_same_site;
  Text not_valid;
  Text message;    // the error reply's explanation, such as "over quota"
  int status = 0;  // the HTTP status; 0 when no reply came
  Text error;      // why no reply came (status 0), from the HTTP layer
  // The two lists element by element (a URL may hold a comma).
  std::vector<Text> notSameSiteUrls;
  std::vector<Text> notValidUrls;
};

// The interface refuses every further URL today.
bool IsOverQuota(const PushResult& result);

// The deadline of a request to a push target: `deadlineMs`, or
// `timeoutSeconds` when the task sets a shorter time-out (0: none).
int PushDeadlineMs(int timeoutSeconds, int deadlineMs);

// The longest one push may take, reply included. The interface answers in
// well under a second; 15 s is the time-out every phase of a push has
// always had, now for the whole exchange, so a server that trickles its
// reply cannot hold the push phase longer. A push cut off here counts as
// failed and is not recorded, so a later run pushes the URL again.
inline constexpr int kPushDeadlineMs = 15000;

// POST pushApiBase + "/urls?site=" + site + "&token=" + token with `urls`
// as the body (UTF-8 on the wire). Site and token go in as encoded query
// values; the interface's certificate is verified. `timeoutSeconds`, when
// not 0, shortens the deadline to that many seconds. The reply is complete
// once its body is: at its Content-Length, or, when the server gives none,
// at the end of the JSON value. It is read as a JSON object; a body that is
// not one (or nests deeper than any reply of the interface) leaves every
// member empty.
PushResult PushUrls(std::string_view pushApiBase, std::string_view site, std::string_view token,
                    std::string_view urls, int timeoutSeconds = 0, int deadlineMs = kPushDeadlineMs);

// Fed a body piece by piece, tells when it holds one whole JSON object or
// array (brackets balanced outside strings). Other replies never complete.
class JsonEndScanner {
 public:
  bool Feed(std::string_view piece);

 private:
  int depth_ = 0;
  bool started_ = false;
  bool inString_ = false;
  bool escaped_ = false;
  bool done_ = false;
  bool readable_ = true;
};

}  // namespace qc

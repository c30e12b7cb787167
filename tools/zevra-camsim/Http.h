// HTTP/1.1 request heads parsed from bytes and replies built as bytes, with
// no socket in sight: the listeners feed these what they have read so far.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace camsim {

struct HttpRequest {
  std::string method;
  std::string target;  // the path and query as sent
  std::vector<std::pair<std::string, std::string>> headers;  // names in lower case
  size_t contentLength = 0;
  std::string body;

  // The first header of that (lower-case) name, or nullptr.
  const std::string* Header(std::string_view lowerName) const;
  std::string Path() const;  // target without its query
};

enum class HeadStatus { Incomplete, Complete, Bad, TooLarge, Unsupported };

struct HeadLimits {
  size_t maxHeadBytes = 16 * 1024;
  size_t maxHeaders = 64;
  size_t maxBodyBytes = 256 * 1024;
};

// Parses the request head at the start of `bytes`. Complete: `out` holds the
// method, target, headers and content length, `headBytes` the head's length
// with its blank line. Incomplete: no blank line yet and still under the
// limit. TooLarge: the head, or the announced body, passes its limit. Bad:
// not a well-formed request head (`error` says why). Unsupported: a transfer
// coding, which these listeners do not take.
HeadStatus ParseRequestHead(std::string_view bytes, const HeadLimits& limits, HttpRequest& out, size_t& headBytes,
                            std::string& error);

// A whole reply: status line, the given headers, Content-Length and
// Connection: close, then the body.
std::string BuildResponse(int status, std::string_view contentType, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& extraHeaders = {});
const char* ReasonPhrase(int status);

}  // namespace camsim

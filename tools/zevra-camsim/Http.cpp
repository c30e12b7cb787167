// Request head parsing and reply building for the simulator's listeners.
#include "tools/zevra-camsim/Http.h"

#include <cctype>

namespace camsim {
namespace {

// Turns received bytes into an HttpRequest and reply parts into bytes, keeping nothing between
// calls. ParseRequestHead waits for the blank line, checks the request line, then checks and
// stores the headers one by one under lower-case names, the form HttpRequest::Header looks up. The
// body is not read here: headBytes and contentLength tell the caller where it starts and how long
// it is. BuildResponse announces that the connection closes, so a reply ends the exchange.
bool IsTokenChar(unsigned char c) {
  if (std::isalnum(c)) return true;
  switch (c) {
    case '!': case '#': case '$': case '%': case '&': case '\'': case '*': case '+': case '-': case '.':
    case '^': case '_': case '`': case '|': case '~':
      return true;
    default:
      return false;
  }
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  // std::tolower is undefined for negative values, hence the cast to unsigned char.
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

// Compares exactly, so a name with capitals finds nothing. The pointer leads into `headers` and
// lasts only while that vector is unchanged.
const std::string* HttpRequest::Header(std::string_view lowerName) const {
  for (const auto& [name, value] : headers)
    if (name == lowerName) return &value;
  return nullptr;
}

std::string HttpRequest::Path() const {
  size_t q = target.find('?');
  return q == std::string::npos ? target : target.substr(0, q);
}

// Incomplete and an oversized head leave `out` and `headBytes` untouched; a later failure can
// leave `out` partly filled, so use it only on Complete.
HeadStatus ParseRequestHead(std::string_view bytes, const HeadLimits& limits, HttpRequest& out, size_t& headBytes,
                            std::string& error) {
  size_t end = bytes.find("\r\n\r\n");
  // The limit includes the four bytes of the blank line: with 16384, a head ending exactly there
  // passes and one byte more does not. Without a blank line, a buffer already at the limit is
  // refused too, since waiting could not help.
  if (end == std::string_view::npos || end + 4 > limits.maxHeadBytes) {
    if (bytes.size() >= limits.maxHeadBytes || end != std::string_view::npos) {
      error = "request head too large";
      return HeadStatus::TooLarge;
    }
    return HeadStatus::Incomplete;
  }
  headBytes = end + 4;
  // Clears what an earlier request left in a reused object, above all its headers and length.
  out = HttpRequest{};
  std::string_view head = bytes.substr(0, end);
  size_t lineEnd = head.find("\r\n");
  std::string_view requestLine = head.substr(0, lineEnd);
  size_t sp1 = requestLine.find(' ');
  size_t sp2 = sp1 == std::string_view::npos ? sp1 : requestLine.find(' ', sp1 + 1);
  // Also refuses an empty method or target, which is what makes target.front() below valid.
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos || sp1 == 0 || sp2 == sp1 + 1) {
    error = "bad request line";
    return HeadStatus::Bad;
  }
  std::string_view method = requestLine.substr(0, sp1);
  std::string_view target = requestLine.substr(sp1 + 1, sp2 - sp1 - 1);
  // Takes everything after the second space, so a surplus space or word fails the version
  // comparison.
  std::string_view version = requestLine.substr(sp2 + 1);
  for (unsigned char c : method)
    if (!IsTokenChar(c)) {
      error = "bad method";
      return HeadStatus::Bad;
    }
  if (target.front() != '/') {
    error = "target is not a path";
    return HeadStatus::Bad;
  }
  // Spaces, control characters and bytes from 0x7F up must arrive percent-encoded.
  for (unsigned char c : target)
    if (c <= 0x20 || c >= 0x7F) {
      error = "bad character in target";
      return HeadStatus::Bad;
    }
  if (version != "HTTP/1.1" && version != "HTTP/1.0") {
    error = "unsupported HTTP version";
    return HeadStatus::Bad;
  }
  out.method = std::string(method);
  out.target = std::string(target);

  bool haveLength = false;
  std::string_view rest = lineEnd == std::string_view::npos ? std::string_view() : head.substr(lineEnd + 2);
  while (!rest.empty()) {
    size_t next = rest.find("\r\n");
    std::string_view line = rest.substr(0, next);
    rest = next == std::string_view::npos ? std::string_view() : rest.substr(next + 2);
    if (line.empty() || line.front() == ' ' || line.front() == '\t') {
      error = "folded or empty header line";
      return HeadStatus::Bad;
    }
    size_t colon = line.find(':');
    if (colon == std::string_view::npos || colon == 0) {
      error = "header without a name";
      return HeadStatus::Bad;
    }
    // The name is not trimmed, so a space before the colon is refused as a bad name character.
    std::string_view name = line.substr(0, colon);
    for (unsigned char c : name)
      if (!IsTokenChar(c)) {
        error = "bad header name";
        return HeadStatus::Bad;
      }
    std::string_view value = Trim(line.substr(colon + 1));
    for (unsigned char c : value)
      if ((c < 0x20 && c != '\t') || c == 0x7F) {
        error = "control character in a header";
        return HeadStatus::Bad;
      }
    if (out.headers.size() >= limits.maxHeaders) {
      error = "too many headers";
      return HeadStatus::TooLarge;
    }
    std::string lower = Lower(name);
    // The end of a body is known only from Content-Length, so a chunked body could not be
    // delimited.
    if (lower == "transfer-encoding") {
      error = "transfer codings are not accepted; send Content-Length";
      return HeadStatus::Unsupported;
    }
    if (lower == "content-length") {
      // Twelve digits cannot overflow a 64-bit size_t in the sum below.
      if (value.empty() || value.size() > 12) {
        error = "bad Content-Length";
        return HeadStatus::Bad;
      }
      size_t length = 0;
      for (unsigned char c : value) {
        if (!std::isdigit(c)) {
          error = "bad Content-Length";
          return HeadStatus::Bad;
        }
        length = length * 10 + (c - '0');
      }
      // A repeated header with the same value is accepted; differing ones would leave the body's
      // end in doubt.
      if (haveLength && length != out.contentLength) {
        error = "two different Content-Length headers";
        return HeadStatus::Bad;
      }
      haveLength = true;
      out.contentLength = length;
    }
    out.headers.emplace_back(std::move(lower), std::string(value));
  }
  if (out.contentLength > limits.maxBodyBytes) {
    error = "request body too large";
    return HeadStatus::TooLarge;
  }
  return HeadStatus::Complete;
}

const char* ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 411: return "Length Required";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 417: return "Expectation Failed";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 503: return "Service Unavailable";
    default: return "Unknown";
  }
}

std::string BuildResponse(int status, std::string_view contentType, std::string_view body,
                          const std::vector<std::pair<std::string, std::string>>& extraHeaders) {
  std::string out = "HTTP/1.1 " + std::to_string(status) + " " + ReasonPhrase(status) + "\r\n";
  if (!contentType.empty()) out += "Content-Type: " + std::string(contentType) + "\r\n";
  // Names and values go out as given, so callers must keep line breaks out of them.
  for (const auto& [name, value] : extraHeaders) out += name + ": " + value + "\r\n";
  out += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  out += "Connection: close\r\n\r\n";
  out += body;
  return out;
}

}  // namespace camsim

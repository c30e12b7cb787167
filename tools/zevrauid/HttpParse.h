// The bytes of an HTTP/1.1 request as the panel's server reads them: the
// request head, how its body is framed, and the chunked body decoder. Pure
// functions and a small state machine, fed by the server's connections and
// by table tests without a socket.
#pragma once

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace zevrauid {

struct HttpRequest {
    std::string method;
    std::string path;   // the target up to '?', as sent
    std::string query;  // after '?', "" when there is none
    int minor = 1;      // HTTP/1.minor
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case, in order
    std::string body;

    // The value of the first header of that (lower-case) name, or null.
    const std::string* Header(const char* name) const;
    std::string HeaderValue(const char* name) const { return Header(name) ? *Header(name) : std::string(); }
    // A query parameter, percent-decoded; HasParam is true for "?token=" too.
    bool HasParam(const std::string& name) const;
    std::string Param(const std::string& name) const;
};

// What went wrong with a request's bytes: the status to answer and why
// (status 0: nothing wrong).
struct HttpProblem {
    int status = 0;
    std::string message;
    std::string key;  // the message key of the page's texts
};

// The head without its closing blank line: the request line and the header
// lines, each ended by "\r\n" (or "\n"). Header names are checked, values
// trimmed; folded lines, stray bytes and duplicate Host, Origin, Cookie,
// Content-Length or Transfer-Encoding headers are refused with 400.
HttpProblem ParseRequestHead(const char* head, size_t size, HttpRequest& request);

// How the body after the head is framed.
struct BodyFraming {
    enum Kind { kNone, kLength, kChunked } kind = kNone;
    size_t length = 0;  // kLength
    HttpProblem problem;
};
// A Content-Length above maxBody is refused with 413 before any of the body
// is read; both Content-Length and Transfer-Encoding, or a coding other than
// chunked, with 400.
BodyFraming FramingOf(const HttpRequest& request, size_t maxBody);

// Decodes a chunked body as its bytes arrive; the chunk data goes to body,
// never more than maxBody bytes of it.
class CChunkedBody {
public:
    enum class Step { kMore, kDone, kBad, kTooLarge };

    explicit CChunkedBody(size_t maxBody = 0) : m_maxBody(maxBody) {}
    // Takes what it can of [data, data + size); used tells how much. After
    // kDone the rest belongs to the next request.
    Step Feed(const char* data, size_t size, size_t& used, std::string& body);

private:
    enum class Part { kSize, kData, kDataEnd, kTrailer };
    Step Line(std::string& body);

    size_t m_maxBody;
    Part m_part = Part::kSize;
    size_t m_left = 0;     // bytes of the current chunk still to come
    std::string m_line;    // a size or trailer line being read
    size_t m_trailer = 0;  // trailer bytes so far
};

// The HTTP reason phrase of a status the panel answers with.
const char* ReasonOf(int status);

}  // namespace zevrauid

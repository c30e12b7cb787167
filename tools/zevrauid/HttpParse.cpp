// Request heads, body framing and chunked bodies, checked byte by byte:
// whatever does not parse cleanly is refused rather than guessed at.
#include "tools/zevrauid/HttpParse.h"

#include <cstring>

namespace zevrauid {

namespace {

// Header names that a request may carry once only: a second Host or Origin
// could pass the access checks with one value and mean another.
const char* const kSingleHeaders[] = {"host", "origin", "cookie", "content-length", "transfer-encoding"};

const size_t kMaxChunkLine = 256;   // a chunk size with its extensions
const size_t kMaxTrailer = 4096;    // every trailer line after the last chunk

bool IsTokenChar(unsigned char c) {
    if (c >= '0' && c <= '9') return true;
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') return true;
    // strchr also finds the terminating NUL of its string, so a zero byte would pass as a token
    // character without the second test.
    return std::strchr("!#$%&'*+-.^_`|~", c) != nullptr && c != '\0';
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const char* b) {
    size_t n = std::strlen(b);
    if (a.size() != n) return false;
    for (size_t i = 0; i < n; ++i)
        if (Lower(a[i]) != Lower(b[i])) return false;
    return true;
}

HttpProblem Bad(const std::string& message) { return HttpProblem{400, message, "badRequest"}; }

// Returns -1 for anything but a hex digit. Setting bit 0x20 folds upper case to lower, so 'F' and
// 'f' both give 15.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
    return -1;
}

std::string PercentDecoded(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text: "%41" becomes 'A' (4 * 16 + 1 = 65), while a cut
        // "%4" or a "%zz" is copied as it stands.
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

// Finds name=value in the query; false when the name is not there.
bool FindParam(const std::string& query, const std::string& name, std::string* value) {
    size_t at = 0;
    // For "a=1&b=2" (size 7) the pairs start at 0 and 4, then at becomes 8 and the loop ends. With
    // <= an empty query is still looked at once, as one empty pair.
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string::npos) end = query.size();
        std::string pair = query.substr(at, end - at);
        size_t eq = pair.find('=');
        // Names and values are decoded only after the split, so an encoded '&' or '=' stays part
        // of its text. The first match wins when a name is repeated.
        if (PercentDecoded(pair.substr(0, eq)) == name) {
            if (value != nullptr) *value = eq == std::string::npos ? "" : PercentDecoded(pair.substr(eq + 1));
            return true;
        }
        at = end + 1;
    }
    return false;
}

HttpProblem ParseRequestLine(const std::string& line, HttpRequest& request) {
    size_t sp1 = line.find(' ');
    size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
    // Exactly two spaces are allowed, so a space inside the target is refused here and cannot
    // shift the version.
    if (sp2 == std::string::npos || line.find(' ', sp2 + 1) != std::string::npos)
        return Bad("the request line is not \"METHOD /path HTTP/1.x\"");
    request.method = line.substr(0, sp1);
    if (request.method.empty()) return Bad("the request has no method");
    for (char c : request.method)
        if (!IsTokenChar(static_cast<unsigned char>(c))) return Bad("the method is not a token");
    std::string target = line.substr(sp1 + 1, sp2 - sp1 - 1);
    if (target.empty() || target[0] != '/') return Bad("the request target must be a path");
    // Bytes from 0x80 up pass, and nothing is decoded: path keeps its percent signs, and query is
    // decoded later by FindParam.
    for (char c : target)
        if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return Bad("the request target holds a control byte");
    std::string version = line.substr(sp2 + 1);
    if (version != "HTTP/1.1" && version != "HTTP/1.0")
        return HttpProblem{505, "only HTTP/1.0 and HTTP/1.1 are spoken here", "badVersion"};
    // The version was matched exactly above, so index 7 is the digit after the dot: "HTTP/1.0"
    // gives 0.
    request.minor = version[7] - '0';
    size_t q = target.find('?');
    request.path = target.substr(0, q);
    request.query = q == std::string::npos ? "" : target.substr(q + 1);
    return HttpProblem();
}

HttpProblem ParseHeaderLine(const std::string& line, HttpRequest& request) {
    // Reading line[0] needs a line that is not empty; ParseRequestHead handles blank lines before
    // it calls this.
    if (line[0] == ' ' || line[0] == '\t') return Bad("folded header lines are not accepted");
    size_t colon = line.find(':');
    if (colon == std::string::npos || colon == 0) return Bad("a header line has no name");
    std::string name;
    for (size_t i = 0; i < colon; ++i) {
        // A space is not a token character, so "Host : x" is refused rather than stored under a
        // name with a trailing space.
        if (!IsTokenChar(static_cast<unsigned char>(line[i]))) return Bad("a header name holds a byte a name cannot");
        name += Lower(line[i]);
    }
    size_t start = colon + 1, end = line.size();
    while (start < end && (line[start] == ' ' || line[start] == '\t')) ++start;
    while (end > start && (line[end - 1] == ' ' || line[end - 1] == '\t')) --end;
    std::string value = line.substr(start, end - start);
    for (char c : value) {
        unsigned char u = static_cast<unsigned char>(c);
        if ((u < 0x20 && c != '\t') || u == 0x7f) return Bad("the " + name + " header holds a control byte");
    }
    // Tested before the header is stored, so only an earlier line can match. Other names may
    // repeat; Header then gives the first of them.
    for (const char* single : kSingleHeaders)
        if (name == single && request.Header(single) != nullptr) return Bad("the " + name + " header comes twice");
    request.headers.emplace_back(std::move(name), std::move(value));
    return HttpProblem();
}

}  // namespace

const std::string* HttpRequest::Header(const char* name) const {
    // The comparison is exact, which works because ParseHeaderLine stores names in lower case. The
    // pointer leads into headers and is good only until that vector changes.
    for (const auto& header : headers)
        if (header.first == name) return &header.second;
    return nullptr;
}

bool HttpRequest::HasParam(const std::string& name) const { return FindParam(query, name, nullptr); }

std::string HttpRequest::Param(const std::string& name) const {
    std::string value;
    FindParam(query, name, &value);
    return value;
}

HttpProblem ParseRequestHead(const char* head, size_t size, HttpRequest& request) {
    // Clears what an earlier request left, its body included. After a problem the request may be
    // partly filled, so callers must look at the status first.
    request = HttpRequest();
    size_t at = 0;
    bool first = true;
    while (at < size) {
        const void* found = std::memchr(head + at, '\n', size - at);
        if (found == nullptr) return Bad("the last header line has no end");
        size_t end = static_cast<size_t>(static_cast<const char*>(found) - head);
        std::string line(head + at, end - at);
        // Only one CR belongs to the line end. With "\r\r\n" the other one stays in the line and
        // is refused below.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        at = end + 1;
        if (line.find('\r') != std::string::npos || line.find('\0') != std::string::npos)
            return Bad("a header line holds a stray CR or NUL");
        if (line.empty()) {
            // first stays true, so the next line is still read as the request line.
            if (first) continue;  // a blank line before the request line is tolerated
            return Bad("a blank line inside the head");
        }
        HttpProblem problem = first ? ParseRequestLine(line, request) : ParseHeaderLine(line, request);
        if (problem.status != 0) return problem;
        first = false;
    }
    if (first) return Bad("the request has no request line");
    if (request.minor == 1 && request.Header("host") == nullptr) return Bad("an HTTP/1.1 request needs a Host header");
    return HttpProblem();
}

BodyFraming FramingOf(const HttpRequest& request, size_t maxBody) {
    BodyFraming framing;
    const std::string* length = request.Header("content-length");
    const std::string* coding = request.Header("transfer-encoding");
    // The two headers can name different ends of the body, and the bytes between them could then
    // be taken for another request.
    if (length != nullptr && coding != nullptr) {
        framing.problem = Bad("Content-Length and Transfer-Encoding together are not accepted");
        return framing;
    }
    if (coding != nullptr) {
        // The whole value must be "chunked" in any letter case, so a list such as "gzip, chunked"
        // is refused too.
        if (!SameText(*coding, "chunked")) {
            framing.problem = Bad("the only transfer coding accepted is chunked");
            return framing;
        }
        framing.kind = BodyFraming::kChunked;
        return framing;
    }
    if (length == nullptr) return framing;
    // Eighteen digits fit an unsigned long long, so stoull cannot throw for range. The digit test
    // also keeps out the signs and leading spaces that stoull would accept.
    if (length->empty() || length->size() > 18 || length->find_first_not_of("0123456789") != std::string::npos) {
        framing.problem = Bad("Content-Length is not a number");
        return framing;
    }
    size_t bytes = static_cast<size_t>(std::stoull(*length));
    if (bytes > maxBody) {
        framing.problem = HttpProblem{
            413, "the request body is larger than " + std::to_string(maxBody) + " bytes", "tooLarge"};
        return framing;
    }
    // A length of 0 keeps kNone, so the server dispatches the request at once instead of waiting
    // for a body.
    if (bytes > 0) {
        framing.kind = BodyFraming::kLength;
        framing.length = bytes;
    }
    return framing;
}

// Part, m_left and m_line live in the object, so the input may be cut at any byte between calls.
// Chunk data is copied in blocks, everything else is gathered into a line and judged by Line.
CChunkedBody::Step CChunkedBody::Feed(const char* data, size_t size, size_t& used, std::string& body) {
    used = 0;
    while (used < size) {
        if (m_part == Part::kData) {
            size_t take = m_left < size - used ? m_left : size - used;
            body.append(data + used, take);
            used += take;
            m_left -= take;
            if (m_left == 0) m_part = Part::kDataEnd;
            continue;
        }
        char c = data[used++];
        if (c != '\n') {
            m_line += c;
            if (m_part == Part::kTrailer) {
                // m_line is cleared after each line, so this separate count bounds the trailer as
                // a whole, however many short lines it has.
                if (++m_trailer > kMaxTrailer) return Step::kBad;
            } else if (m_line.size() > kMaxChunkLine) {
                return Step::kBad;
            }
            continue;
        }
        if (!m_line.empty() && m_line.back() == '\r') m_line.pop_back();
        Step step = Line(body);
        m_line.clear();
        // used already stands just past the line's '\n', so after kDone the caller can erase that
        // many bytes and keep the next request.
        if (step != Step::kMore) return step;
    }
    return Step::kMore;
}

// Judges one complete line without its line end and moves to the next part.
// "5\r\nhello\r\n0\r\n\r\n" goes kSize, kData for 5 bytes, kDataEnd on the empty line, kSize again
// with 0, then kTrailer, where the empty line gives kDone.
CChunkedBody::Step CChunkedBody::Line(std::string& body) {
    switch (m_part) {
    case Part::kSize: {
        // Extensions after ';' are dropped: "1A;x=y" leaves "1A", which is 1 * 16 + 10 = 26 bytes.
        size_t end = m_line.find(';');
        std::string digits = m_line.substr(0, end);
        while (!digits.empty() && (digits.back() == ' ' || digits.back() == '\t')) digits.pop_back();
        // Eight hex digits reach at most 0xFFFFFFFF, so the multiplication below cannot overflow
        // even a 32-bit size_t. Leading zeros count towards the eight.
        if (digits.empty() || digits.size() > 8) return Step::kBad;
        size_t size = 0;
        for (char c : digits) {
            int v = HexValue(c);
            if (v < 0) return Step::kBad;
            size = size * 16 + static_cast<size_t>(v);
        }
        // the chunk is refused from its size alone, before its bytes are read
        if (body.size() + size > m_maxBody) return Step::kTooLarge;
        if (size == 0) {
            m_part = Part::kTrailer;
        } else {
            m_left = size;
            m_part = Part::kData;
        }
        return Step::kMore;
    }
    case Part::kDataEnd:
        // Only a line end may follow the data; anything else means the chunk was longer than its
        // stated size.
        if (!m_line.empty()) return Step::kBad;
        m_part = Part::kSize;
        return Step::kMore;
    case Part::kTrailer:
        // Trailer lines are read and dropped, never added to the request's headers. The part stays
        // kTrailer after kDone, so each body needs a fresh decoder, as TakeHead gives it.
        return m_line.empty() ? Step::kDone : Step::kMore;
    // Feed consumes data bytes itself and does not call Line in this part; the case completes the
    // switch and would end in kBad.
    case Part::kData:
        break;
    }
    return Step::kBad;
}

const char* ReasonOf(int status) {
    switch (status) {
    case 100: return "Continue";
    case 200: return "OK";
    case 303: return "See Other";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 413: return "Content Too Large";
    case 415: return "Unsupported Media Type";
    case 431: return "Request Header Fields Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    case 505: return "HTTP Version Not Supported";
    default: return "Unknown";
    }
}

}  // namespace zevrauid

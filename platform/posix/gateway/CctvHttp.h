// A small HTTP/1.1 client for the ONVIF driver: one POST per connection with
// time limits and bounded replies, and HTTP digest authentication. Parsing
// and the digest are pure functions; CctvHttpPost is the transport.
#pragma once

#include <map>
#include <string>

#include "platform/posix/gateway/CctvSocket.h"

struct CctvUrl {
    std::string host;
    int port = 80;
    std::string path = "/";
};
// http://host[:port][/path]; false for anything else (https included).
bool CctvParseUrl(const std::string& url, CctvUrl* out);

struct CctvHttpReply {
    int status = 0;
    std::map<std::string, std::string> headers;  // names in lower case
    std::string body;
};

enum class CctvHttpParse { NeedMore, Done, Bad };
// Reads a reply from the bytes received so far; closed says the peer has
// closed (a reply without a length then ends there). Headers above 16 KiB
// or a body above maxBody is Bad, with *why (and *tooLarge set for the body).
CctvHttpParse CctvParseHttpReply(const std::string& bytes, bool closed, size_t maxBody, CctvHttpReply* reply,
                                 std::string* why, bool* tooLarge = nullptr);

struct CctvDigestChallenge {
    std::string realm, nonce, opaque, qop, algorithm;
    bool stale = false;
};
// The Digest challenge of a WWW-Authenticate value; false when it has none.
bool CctvParseDigestChallenge(const std::string& header, CctvDigestChallenge* out);
// The Authorization value answering a challenge (qop "auth" when offered).
std::string CctvDigestAuthorization(const CctvDigestChallenge& c, const std::string& user,
                                    const std::string& password, const std::string& method, const std::string& uri,
                                    const std::string& cnonce, unsigned nc);

struct CctvHttpResult {
    CctvNetStatus net;   // !ok: the request failed before a whole reply came
    bool tooLarge = false;  // !net.ok because the body was larger than allowed
    CctvHttpReply reply;
    int ms = 0;          // from the start of the connect to the whole reply
};
// One POST on a connection of its own: connect within connectMs, then the
// whole reply within replyMs.
CctvHttpResult CctvHttpPost(const CctvUrl& url, const std::string& contentType, const std::string& body,
                            const std::string& authorization, int connectMs, int replyMs, const CctvCancel& cancel);
// One GET on a connection of its own, its body at most maxBody bytes: a
// larger one ends the request as soon as its size is known or reached.
CctvHttpResult CctvHttpGet(const CctvUrl& url, const std::string& authorization, size_t maxBody, int connectMs,
                           int replyMs, const CctvCancel& cancel);

// Hash helpers (hex of MD5 or SHA-256, raw SHA-1) and Base64.
std::string CctvHexDigest(const std::string& algorithm, const std::string& data);
std::string CctvSha1(const std::string& data);
std::string CctvBase64(const std::string& data);
std::string CctvRandomBytes(size_t n);
// Lower-case hexadecimal of raw bytes.
std::string CctvHex(const std::string& raw);

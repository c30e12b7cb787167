// Password redaction by plain scanning: nothing here trusts the text to be a
// well-formed connection string, since malformed ones are the ones that end
// up in error texts.
#include "platform/Redact.h"

#include <algorithm>

namespace {

const char kMask[] = "***";

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    c = Lower(c);
    return c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
}

// One character of text at pos, either as written or as "%XX" (a URI query
// key may be percent-encoded); sets *next past it.
char DecodedAt(const std::string& text, size_t pos, size_t* next) {
    if (text[pos] == '%' && pos + 2 < text.size() && HexDigit(text[pos + 1]) >= 0 && HexDigit(text[pos + 2]) >= 0) {
        *next = pos + 3;
        return static_cast<char>(HexDigit(text[pos + 1]) * 16 + HexDigit(text[pos + 2]));
    }
    *next = pos + 1;
    return text[pos];
}

// When the word "password" (any case, any character percent-encoded) starts
// at pos, the position after it; else npos.
size_t PasswordKeyEnd(const std::string& text, size_t pos) {
    static const char kKey[] = "password";
    for (const char* k = kKey; *k != '\0'; ++k) {
        if (pos >= text.size() || Lower(DecodedAt(text, pos, &pos)) != *k) return std::string::npos;
    }
    return pos;
}

// End of a value starting at pos, read as libpq reads one. A quoted value
// ('...', and "..." as well, with backslash escapes) runs to its closing
// quote, or to the end when it has none; a bare value to the next blank that
// no backslash escapes, and in a URI query also to the next "&" or "#".
size_t ValueEnd(const std::string& text, size_t pos, bool uriQuery) {
    if (pos < text.size() && (text[pos] == '\'' || text[pos] == '"')) {
        const char quote = text[pos];
        size_t p = pos + 1;
        while (p < text.size() && text[p] != quote) p += text[p] == '\\' ? 2 : 1;
        return p < text.size() ? p + 1 : text.size();
    }
    size_t p = pos;
    while (p < text.size() && !IsBlank(text[p]) && !(uriQuery && (text[p] == '&' || text[p] == '#'))) {
        p += !uriQuery && text[p] == '\\' && p + 1 < text.size() ? 2 : 1;
    }
    return p < text.size() ? p : text.size();
}

// A connection string quoted in parentheses, as in "cannot connect (host=h
// password=x): refused", ends its bare last value at the closing ")": the
// parenthesis and a ":" or "," after it belong to the text around it. Gives
// where such a tail starts in [pos, end), or end.
size_t ClosingTail(const std::string& text, size_t pos, size_t end, int openParentheses) {
    if (openParentheses <= 0 || pos >= end || text[pos] == '\'' || text[pos] == '"') return end;
    size_t tail = end;
    if (tail > pos && (text[tail - 1] == ':' || text[tail - 1] == ',')) --tail;
    size_t close = tail;
    while (close > pos && text[close - 1] == ')' && tail - close < static_cast<size_t>(openParentheses)) --close;
    return close < tail ? close : end;
}

// "(" minus ")" in the text outside the values already passed.
int OpenParentheses(const std::string& text) {
    int open = 0;
    for (char c : text) open += c == '(' ? 1 : (c == ')' && open > 0 ? -1 : 0);
    return open;
}

// Every "password = value" in the text, wherever it stands (also inside
// another key's quoted value).
std::string RedactKeyValues(const std::string& text) {
    std::string out;
    size_t p = 0;
    while (p < text.size()) {
        size_t keyEnd = PasswordKeyEnd(text, p);
        if (keyEnd == std::string::npos) {
            out += text[p++];
            continue;
        }
        size_t q = keyEnd;
        while (q < text.size() && IsBlank(text[q])) ++q;
        if (q >= text.size() || text[q] != '=') {
            out.append(text, p, keyEnd - p);
            p = keyEnd;
            continue;
        }
        const bool uriQuery = p > 0 && (text[p - 1] == '?' || text[p - 1] == '&');
        ++q;
        while (q < text.size() && IsBlank(text[q]) && text[q] != '\n') ++q;
        out.append(text, p, q - p);
        out += kMask;
        const size_t end = ValueEnd(text, q, uriQuery);
        p = ClosingTail(text, q, end, OpenParentheses(out));
    }
    return out;
}

// The password of each "scheme://user:password@host" in the text. The user
// information ends at the last "@" before the line's end or the next "://",
// so an unencoded "/", "@", "?" or blank in the password is still covered.
std::string RedactUserInfo(std::string text) {
    size_t scheme = text.find("://");
    while (scheme != std::string::npos) {
        const size_t start = scheme + 3;
        size_t limit = std::min(text.find("://", start), text.find('\n', start));
        if (limit == std::string::npos) limit = text.size();
        const size_t at = limit > start ? text.rfind('@', limit - 1) : std::string::npos;
        const size_t colon = text.find(':', start);
        if (at != std::string::npos && at >= start && colon < at) {
            text.replace(colon + 1, at - colon - 1, kMask);
        }
        scheme = text.find("://", start);
    }
    return text;
}

}  // namespace

std::string QX_RedactPasswords(const std::string& text) { return RedactUserInfo(RedactKeyValues(text)); }

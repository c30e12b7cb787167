// Small text scanners shared by the POSIX implementations: blanks, the
// leading decimal integer of a text, and the RETURNING form of an insert.
#pragma once

#include <cstdint>
#include <string>

inline bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v'; }

// Leading decimal integer with optional sign, clamped to int32; 0 when none.
inline int32_t LeadingInteger(const char* text) {
    if (text == nullptr) return 0;
    while (IsAsciiSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = *text++ == '-';
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value <= static_cast<long long>(INT32_MAX) + 1) value = value * 10 + (*text - '0');
    }
    if (negative) value = -value;
    if (value > INT32_MAX) return INT32_MAX;
    if (value < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(value);
}

// The insert with " RETURNING <keyColumn>" in place of a final ";" and blanks.
inline std::string WithReturning(const std::string& insert, const std::string& keyColumn) {
    std::string text = insert;
    while (!text.empty() && (IsAsciiSpace(text.back()) || text.back() == ';')) text.pop_back();
    return text + " RETURNING " + keyColumn;
}

// How the bytes of a settings file are encoded, as far as the bytes tell:
// settings files are GBK, and a file that an editor saved as UTF-8 shows its
// desk names garbled on the panel.
#pragma once

#include <string>

enum class TextEncoding {
    Ascii,       // no byte from 0x80 on: the same in every encoding
    Gbk,         // GBK, and not UTF-8
    Utf8,        // UTF-8, and not GBK
    Utf8OrGbk,   // both readings are well formed (rare outside short texts)
    Other,       // neither
};

// Structure only: a GBK lead byte 0x81-0xFE followed by a trail byte
// 0x40-0xFE other than 0x7F; UTF-8 without overlong forms or surrogates.
bool IsWellFormedGbk(const std::string& bytes);
bool IsWellFormedUtf8(const std::string& bytes);
TextEncoding SniffTextEncoding(const std::string& bytes);

// True for the encodings that mean the file was saved as UTF-8.
inline bool SavedAsUtf8(TextEncoding encoding) {
    return encoding == TextEncoding::Utf8 || encoding == TextEncoding::Utf8OrGbk;
}

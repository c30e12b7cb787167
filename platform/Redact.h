// Redaction of database passwords from any text that may be shown or logged:
// connection strings, error texts, diagnostics.
#pragma once

#include <string>

// The text with every password replaced by "***", also when it is no valid
// connection string: the value after each "password" key ("=" with optional
// blanks; quoted or not, read with libpq's quoting: backslash escapes in bare
// and quoted values; a percent-encoded key included; a ")" closing a
// parenthesis opened before the key ends a bare value), and the password
// of a URI's user information (from the first ":" after "://" to the last
// "@" of the same line).
std::string QX_RedactPasswords(const std::string& text);

// Password redaction: well-formed and malformed connection strings and error
// texts quoting them; no password survives, the rest of the text does.
#include "platform/Redact.h"

#include <gtest/gtest.h>

#include <string>

namespace {

struct RedactCase {
    const char* text;
    const char* secret;    // must not appear in the output
    const char* expected;  // the whole output, where it is fixed
};

const RedactCase kCases[] = {
    // keyword form
    {"host=db port=5432 password=s3cret user=op", "s3cret", "host=db port=5432 password=*** user=op"},
    {"host=db password = 'se cr\\'et' dbname=m", "cr\\'et", "host=db password = *** dbname=m"},
    {"PASSWORD=s3cret", "s3cret", "PASSWORD=***"},
    {"host=db user=op", "", "host=db user=op"},
    {"password=", "", "password=***"},
    // a password key inside another key's quoted value
    {"host=db dbname='model password=Hid-den1' user=op", "Hid-den1", "host=db dbname='model password=*** user=op"},
    {"dbname='x password=\"q u o\"' user=op", "q u o", "dbname='x password=***' user=op"},
    // an unclosed quote hides everything after it
    {"host=db password='open to the end", "open to the end", "host=db password=***"},
    {"host=db password = \t spaced", "spaced", "host=db password = \t ***"},
    // URIs
    {"postgresql://op:s3cret@db:5432/m", "s3cret", "postgresql://op:***@db:5432/m"},
    {"postgres://op@db/m?password=s3cret&sslmode=off", "s3cret", "postgres://op@db/m?password=***&sslmode=off"},
    {"postgresql://db/m?sslmode=off", "", "postgresql://db/m?sslmode=off"},
    {"postgresql://op:se/cr?et@db/m", "se/cr?et", "postgresql://op:***@db/m"},
    {"postgresql://op:p@ss@db/m", "p@ss", "postgresql://op:***@db/m"},
    {"postgresql://op:with blank@db/m", "with blank", "postgresql://op:***@db/m"},
    {"postgresql://op@db/m?p%61ssword=Enc0ded", "Enc0ded", "postgresql://op@db/m?p%61ssword=***"},
    {"postgresql://op:%2Fpct@db/m", "%2Fpct", "postgresql://op:***@db/m"},
    {"mysql://root:toor@host/x", "toor", "mysql://root:***@host/x"},
    // error texts quoting a connection string, one or several per text
    {"cannot connect to PostgreSQL (postgresql://op:Pw/1@db/m): connection refused", "Pw/1",
     "cannot connect to PostgreSQL (postgresql://op:***@db/m): connection refused"},
    {"first postgresql://a:One1@h/x then postgresql://b:Two2@h/y", "Two2",
     "first postgresql://a:***@h/x then postgresql://b:***@h/y"},
    {"bad conninfo \"host=x password=Quoted9\"", "Quoted9", "bad conninfo \"host=x password=***"},
    {"password authentication failed for user \"op\"", "", "password authentication failed for user \"op\""},
    // libpq's own quoting: a backslash escapes the next character of a bare
    // value (a blank too), and a quoted value keeps its escaped quotes
    {"host=db password=wrong\\ secret12 user=op", "secret12", "host=db password=*** user=op"},
    {"password=a\\\\ b12 user=op", "", "password=*** b12 user=op"},
    {"password=\\'half12 user=op", "half12", "password=*** user=op"},
    {"host=db password='it\\'s se\\\\cret' user=op", "se\\\\cret", "host=db password=*** user=op"},
    {"password='a\\' b\\' c99'", "c99", "password=***"},
    {"password=end\\", "end", "password=***"},
    // a connection string in parentheses keeps the ")" and ":" after its
    // last value, also when the text is redacted a second time
    {"cannot connect to PostgreSQL (host=db password=Pw9): connection refused", "Pw9",
     "cannot connect to PostgreSQL (host=db password=***): connection refused"},
    {"cannot connect to PostgreSQL (host=db password=***): connection refused", "",
     "cannot connect to PostgreSQL (host=db password=***): connection refused"},
    {"failed (host=db password=a)b), retrying", "a)b", "failed (host=db password=***), retrying"},
    {"password=top)level", "top)level", "password=***"},
    {"(password='q)x'): refused", "q)x", "(password=***): refused"},
    // percent-encoding in the URI form
    {"postgresql://op:s%40cr%3Aet@db/m", "s%40cr%3Aet", "postgresql://op:***@db/m"},
    {"postgresql://op@db/m?%70%61%73%73%77%6f%72%64=Enc0ded&user=op", "Enc0ded",
     "postgresql://op@db/m?%70%61%73%73%77%6f%72%64=***&user=op"},
    {"postgresql://op@db/m?password=a%26b%20c&sslmode=off", "a%26b%20c",
     "postgresql://op@db/m?password=***&sslmode=off"},
    {"postgresql://op@db/m?password=back\\slash&user=op", "back\\slash",
     "postgresql://op@db/m?password=***&user=op"},
    {"cannot connect to PostgreSQL (postgresql://op@db/m?password=Pw1): refused", "Pw1",
     "cannot connect to PostgreSQL (postgresql://op@db/m?password=***): refused"},
};

// Error texts are redacted where they are made and again where they are
// shown: the second time changes nothing.
TEST(RedactPasswords, RedactingAnErrorTextTwiceIsRedactingItOnce) {
    for (const char* text : {"cannot connect to PostgreSQL (host=db password=Pw9): connection refused",
                             "cannot connect to PostgreSQL (host=db password=wrong\\ secret12 user=op): refused",
                             "cannot connect to PostgreSQL (postgresql://op:Pw/1@db/m): connection refused",
                             "cannot connect to PostgreSQL (host=db password='a b'): refused",
                             "host=db password=s3cret user=op"}) {
        const std::string once = QX_RedactPasswords(text);
        EXPECT_EQ(QX_RedactPasswords(once), once) << text;
    }
}

TEST(RedactPasswords, NoPasswordSurvivesAndTheRestStays) {
    for (const RedactCase& c : kCases) {
        const std::string out = QX_RedactPasswords(c.text);
        if (c.secret[0] != '\0') {
            EXPECT_EQ(out.find(c.secret), std::string::npos) << c.text << " -> " << out;
        }
        EXPECT_EQ(out, c.expected) << c.text;
    }
}

// A text without any password is returned unchanged whatever it holds.
TEST(RedactPasswords, PlainTextsPassUnchanged) {
    for (const char* text : {"", "no such table: TB1001_GROUP", "a@b:c", "http://example/x", "passwords are fine",
                             "password: not a key", "\xC9\xE3\xCF\xF1\xBB\xFA"}) {
        EXPECT_EQ(QX_RedactPasswords(text), text);
    }
}

}  // namespace

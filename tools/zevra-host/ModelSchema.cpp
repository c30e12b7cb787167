// CREATE TABLE statements of the shipped schema into tables and columns.
#include "tools/zevra-host/ModelSchema.h"

#include <cctype>
#include <sstream>

// Turns SQL text into table names with their column names by a line-by-line scan, not an SQL
// grammar. ParseSchemaTables has Words cut each line into tokens and keeps one state between
// lines, whether it is inside a table body. It therefore relies on the layout of the text: CREATE
// TABLE and the name on one line, one column per line, and the closing parenthesis first on its
// line.
extern const char kModelSchemaSql[];

namespace {

std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Names and parentheses of a line, without its "--" comment.
std::vector<std::string> Words(const std::string& text) {
    const std::string line = text.substr(0, text.find("--"));
    std::vector<std::string> words;
    std::string word;
    for (char c : line) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_') {
            word += c;
        } else {
            if (!word.empty()) words.push_back(word);
            word.clear();
            if (c == '(' || c == ')') words.push_back(std::string(1, c));
        }
    }
    if (!word.empty()) words.push_back(word);
    return words;
}

// Words that start a table constraint rather than a column.
bool IsConstraintWord(const std::string& word) {
    const std::string w = Upper(word);
    return w == "PRIMARY" || w == "UNIQUE" || w == "CONSTRAINT" || w == "FOREIGN" || w == "CHECK";
}

}  // namespace

std::vector<SchemaTable> ParseSchemaTables(const std::string& sql) {
    std::vector<SchemaTable> tables;
    std::istringstream in(sql);
    std::string line;
    bool inTable = false;
    while (std::getline(in, line)) {
        std::vector<std::string> words = Words(line);
        if (words.empty()) continue;
        if (!inTable) {
            if (words.size() >= 3 && Upper(words[0]) == "CREATE" && Upper(words[1]) == "TABLE") {
                size_t at = 2;
                // "CREATE TABLE IF NOT EXISTS desk (" gives seven words, so the name is at index 5
                // instead of 2.
                if (words.size() > 5 && Upper(words[2]) == "IF" && Upper(words[3]) == "NOT") at = 5;
                if (at < words.size()) {
                    tables.push_back({words[at], {}});
                    inTable = true;
                }
            }
            continue;
        }
        // Parentheses inside a column line, as in "name VARCHAR(32)", come after the first word,
        // so they do not end the table.
        if (words[0] == ")") {
            inTable = false;
            continue;
        }
        if (!IsConstraintWord(words[0])) tables.back().columns.push_back(words[0]);
    }
    return tables;
}

std::vector<SchemaTable> ModelSchemaTables() { return ParseSchemaTables(kModelSchemaSql); }

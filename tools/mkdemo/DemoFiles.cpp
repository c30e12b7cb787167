// Directory creation and the template copy of the demo QXROOT.
#include "tools/mkdemo/DemoFiles.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <sstream>

#include "tools/zevrauid/GbkText.h"

namespace {

// Small file helpers for building the demo tree, which report failure by returning false and, for
// the copy, a message. CopyConfigFiles reads each template file whole, converts it in memory and
// only then opens the target, so text that does not convert never truncates an existing file. It
// does not create toDir, so MakeDirectories has to come first.
bool IsDirectory(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegularFile(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool WriteWholeFile(const std::string& path, const std::string& contents) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << contents;
    return static_cast<bool>(out);
}

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

}  // namespace

bool MakeDirectories(const std::string& path) {
    if (path.empty()) return false;
    // The search starts at 1 to step over a leading slash: "/a/b" makes "/a" here and "/a/b" after
    // the loop.
    for (size_t pos = path.find('/', 1); pos != std::string::npos; pos = path.find('/', pos + 1)) {
        std::string part = path.substr(0, pos);
        if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
    if (::mkdir(path.c_str(), 0755) != 0 && errno != EEXIST) return false;
    // EEXIST is also reported when a plain file has the name, so the final check makes sure it is
    // a directory.
    return IsDirectory(path);
}

bool ReadWholeFile(const std::string& path, std::string* contents) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::stringstream buffer;
    buffer << in.rdbuf();
    *contents = buffer.str();
    return true;
}

bool CopyConfigFiles(const std::string& fromDir, const std::string& toDir, std::string* error) {
    std::unique_ptr<DIR, DirCloser> dir(::opendir(fromDir.c_str()));
    if (!dir) {
        *error = "cannot read the template directory " + fromDir;
        return false;
    }
    while (const dirent* entry = ::readdir(dir.get())) {
        std::string name = entry->d_name;
        std::string from = fromDir + "/" + name;
        // Skips ".", "..", hidden files and subdirectories; the copy does not descend.
        if (name[0] == '.' || !IsRegularFile(from)) continue;
        std::string text;
        std::string converted;
        if (!ReadWholeFile(from, &text)) {
            *error = "cannot read " + from;
            return false;
        }
        // settings files hold their desk names in GBK, as the plug-in reads them
        if (!zevrauid::GbkFromUtf8(text, &converted).empty()) {
            *error = "cannot convert " + from + " to GBK";
            return false;
        }
        // Files copied before a failure stay in toDir.
        if (!WriteWholeFile(toDir + "/" + name, converted)) {
            *error = "cannot write " + toDir + "/" + name;
            return false;
        }
    }
    return true;
}

# Writes OUTPUT, a C++ file holding every file under WEB_DIR as a byte array
# and a table of them by relative path. Run by the build: cmake -P.
file(GLOB_RECURSE files RELATIVE ${WEB_DIR} ${WEB_DIR}/*)
list(SORT files)
set(arrays "")
set(table "")
set(n 0)
foreach(file IN LISTS files)
  file(READ ${WEB_DIR}/${file} hex HEX)
  string(LENGTH "${hex}" hexLength)
  math(EXPR size "${hexLength} / 2")
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
  string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
  string(APPEND arrays "const unsigned char kFile${n}[] = {\n${bytes}0x00};\n")
  string(APPEND table "    {\"${file}\", kFile${n}, ${size}},\n")
  math(EXPR n "${n} + 1")
endforeach()
set(content "// Generated from web/ by EmbedWebFiles.cmake; do not edit.
#include \"tools/zevrauid/WebAssets.h\"

#include <cstring>

namespace zevrauid {
namespace {
${arrays}
const WebAsset kAssets[] = {
${table}    {nullptr, nullptr, 0},
};
}  // namespace

const WebAsset* FindWebAsset(const std::string& path) {
    for (const WebAsset* a = kAssets; a->path != nullptr; ++a)
        if (path == a->path) return a;
    return nullptr;
}

}  // namespace zevrauid
")
# rewritten only when it changes, so an unchanged page recompiles nothing
if(EXISTS ${OUTPUT})
  file(READ ${OUTPUT} old)
endif()
if(NOT "${old}" STREQUAL "${content}")
  file(WRITE ${OUTPUT} "${content}")
endif()

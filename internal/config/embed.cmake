# Writes OUTPUT: a C++ source that defines EmbeddedFiles() (embedded.h) with the bytes of every
# defaults/*.yml file under ROOT. Run with: cmake -DROOT=<dir> -DOUTPUT=<file> -P embed.cmake
file(GLOB files RELATIVE ${ROOT} ${ROOT}/defaults/*.yml)
list(SORT files)

set(constants "")
set(entries "")
set(index 0)
foreach(file IN LISTS files)
  file(READ ${ROOT}/${file} hex HEX)
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "\\\\x\\1" escaped "${hex}")
  string(APPEND constants "constexpr char kFile${index}[] = \"${escaped}\";\n")
  string(APPEND entries "      {\"${file}\", std::string_view(kFile${index}, sizeof(kFile${index}) - 1)},\n")
  math(EXPR index "${index} + 1")
endforeach()

set(source "// Generated from internal/config/defaults at build time; edit those files instead.
#include \"internal/config/embedded.h\"

namespace nav::config {
namespace {

${constants}
}  // namespace

const std::map<std::string_view, std::string_view>& EmbeddedFiles() {
  static const auto* files = new std::map<std::string_view, std::string_view>{
${entries}  };
  return *files;
}

}  // namespace nav::config
")

file(WRITE ${OUTPUT} "${source}")

# Writes a C++ source file that holds several data files as one table from
# their path below BASE to their text:
# cmake -DBASE=<dir> -DFILES=<a;b> -DOUT=<file.cpp> -DNAME=<function> -DNS=<namespace> -P embed_files.cmake
set(body "")
foreach(rel IN LISTS FILES)
  file(READ "${BASE}/${rel}" content)
  string(FIND "${content}" ")mvdata\"" clash)
  if(NOT clash EQUAL -1)
    message(FATAL_ERROR "${rel} holds the raw-string delimiter")
  endif()
  string(APPEND body "      {\"${rel}\", R\"mvdata(${content})mvdata\"},\n")
endforeach()
file(WRITE "${OUT}.tmp" "// Generated from ${BASE}; do not edit.\n#include <map>\n#include <string>\nnamespace ${NS} {\nconst std::map<std::string, std::string>& ${NAME}();\nconst std::map<std::string, std::string>& ${NAME}() {\n  static const std::map<std::string, std::string> files = {\n${body}  };\n  return files;\n}\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

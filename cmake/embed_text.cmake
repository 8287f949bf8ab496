# Writes a C++ source file that holds the text of one data file as a
# constant: cmake -DIN=<file> -DOUT=<file.cpp> -DNAME=<symbol> -DNS=<namespace> -P embed_text.cmake
file(READ "${IN}" content)
string(FIND "${content}" ")mvdata\"" clash)
if(NOT clash EQUAL -1)
  message(FATAL_ERROR "${IN} holds the raw-string delimiter")
endif()
file(WRITE "${OUT}.tmp" "// Generated from ${IN}; do not edit.\nnamespace ${NS} {\nextern const char ${NAME}[];\nconst char ${NAME}[] = R\"mvdata(${content})mvdata\";\n}\n")
file(COPY_FILE "${OUT}.tmp" "${OUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUT}.tmp")

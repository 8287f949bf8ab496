# mirvane_embed_files(TARGET BASE <dir> NAME <function> NS <namespace>
#                     COMMENT <text> FILES <path>...)
# Builds the files (paths below BASE) into TARGET as one generated source,
# NAME.cpp, whose NS::NAME() is the table from each path to its text
# (written by embed_files.cmake); it is made again when a file changes.
function(mirvane_embed_files target)
  cmake_parse_arguments(E "" "BASE;NAME;NS;COMMENT" "FILES" ${ARGN})
  set(deps "")
  foreach(f IN LISTS E_FILES)
    list(APPEND deps ${E_BASE}/${f})
  endforeach()
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${E_NAME}.cpp)
  string(REPLACE ";" "\\;" file_list "${E_FILES}")
  add_custom_command(
    OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -DBASE=${E_BASE} "-DFILES=${file_list}" -DOUT=${out} -DNAME=${E_NAME}
            -DNS=${E_NS} -P ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    DEPENDS ${deps} ${PROJECT_SOURCE_DIR}/cmake/embed_files.cmake
    COMMENT "${E_COMMENT}")
  target_sources(${target} PRIVATE ${out})
endfunction()

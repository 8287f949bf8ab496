# Writes the dynamic list of the symbols the program's modules name (cmake
# -P, with NM, OUT and MODULES, a list of module files): each symbol a
# module takes from elsewhere and each it holds itself, quoted as it is.
# The executable exports those of them it defines, and no other.
set(names "")
foreach(module IN LISTS MODULES)
  execute_process(COMMAND ${NM} -D --format=posix ${module} OUTPUT_VARIABLE table RESULT_VARIABLE code)
  if(NOT code EQUAL 0)
    message(FATAL_ERROR "cannot list the symbols of ${module}")
  endif()
  string(REPLACE "\n" ";" lines "${table}")
  foreach(line IN LISTS lines)
    # "name type [value size]"; versioned names are other libraries'.
    if(line MATCHES "^([^ @]+) [A-Za-z]")
      list(APPEND names "${CMAKE_MATCH_1}")
    endif()
  endforeach()
endforeach()
list(REMOVE_DUPLICATES names)
list(SORT names)
set(text "{\n")
foreach(name IN LISTS names)
  string(APPEND text "  \"${name}\";\n")
endforeach()
string(APPEND text "};\n")
# Rewritten only when it changes, so that an unchanged list relinks nothing.
file(WRITE "${OUT}.new" "${text}")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")

# Shared objects the program loads at run time (platform/shared_object.h):
# the desktop window and the image decoders, with the Qt libraries they
# need, and the HTTP client's engine and the Secret Service calls, with
# libcurl and libsecret, kept out of the executable so that the command
# line, the MCP server and the service start without them.
#
# A module holds only the code that is its own; the code of the layers below
# it (core and everything core links) is the executable's, which exports it
# for the module. One copy of that code and its state in the process.

# The static libraries of this project that TARGET links, directly or
# through others, in OUT_LIBS; the other link items of those libraries
# (imported targets and library files of other projects) in OUT_OTHER.
function(mirvane_static_closure target out_libs out_other)
  set(seen "")
  set(libs "")
  set(other "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo item)
    if(item MATCHES "^\\$<LINK_ONLY:(.+)>$")
      set(item "${CMAKE_MATCH_1}")
    endif()
    if(item IN_LIST seen)
      continue()
    endif()
    list(APPEND seen "${item}")
    if(NOT TARGET ${item})
      list(APPEND other "${item}")
      continue()
    endif()
    get_target_property(imported ${item} IMPORTED)
    if(imported)
      list(APPEND other "${item}")
      continue()
    endif()
    get_target_property(type ${item} TYPE)
    if(type STREQUAL "STATIC_LIBRARY")
      list(APPEND libs ${item})
    endif()
    get_target_property(deps ${item} INTERFACE_LINK_LIBRARIES)
    if(deps)
      list(APPEND todo ${deps})
    endif()
  endwhile()
  set(${out_libs} ${libs} PARENT_SCOPE)
  set(${out_other} ${other} PARENT_SCOPE)
endfunction()

# The executable EXE holds every object of the static libraries PROVIDED
# links, whether it calls them or not, and exports to the modules MODULES
# what they name of it: the functions and data they call, and the template
# code and data they hold a copy of, which must bind to the executable's one
# copy. Exporting the whole of PROVIDED would put the names of tens of
# thousands of symbols in the program's dynamic table, megabytes paged in
# by every process whose modules look symbols up there.
function(mirvane_program_provides exe provided)
  cmake_parse_arguments(ARG "" "" "MODULES" ${ARGN})
  mirvane_static_closure(${provided} libs other)
  set(whole "")
  foreach(lib IN LISTS libs)
    list(APPEND whole $<TARGET_FILE:${lib}>)
  endforeach()
  target_link_libraries(${exe} PRIVATE "-Wl,--whole-archive" ${whole} "-Wl,--no-whole-archive" ${provided})
  set(list ${CMAKE_CURRENT_BINARY_DIR}/${exe}.exports)
  set(files "")
  foreach(module IN LISTS ARG_MODULES)
    list(APPEND files $<TARGET_FILE:${module}>)
  endforeach()
  add_custom_command(OUTPUT ${list}
                     COMMAND ${CMAKE_COMMAND} -DNM=${CMAKE_NM} -DOUT=${list} "-DMODULES=${files}"
                             -P ${PROJECT_SOURCE_DIR}/cmake/module_symbols.cmake
                     DEPENDS ${ARG_MODULES} ${PROJECT_SOURCE_DIR}/cmake/module_symbols.cmake
                     COMMENT "Listing the symbols ${exe} exports to its modules" VERBATIM)
  add_custom_target(${exe}_exports DEPENDS ${list})
  add_dependencies(${exe} ${exe}_exports)
  target_link_options(${exe} PRIVATE "-Wl,--dynamic-list=${list}")
  set_property(TARGET ${exe} APPEND PROPERTY LINK_DEPENDS ${list})
endfunction()

# A module NAME, the file FILE beside the executable, from SOURCES and the
# static libraries ROOT links that PROVIDED (the executable's) does not.
# Those libraries must be built with MIRVANE_MODULE_PIC.
#
# PROGRAM_LOOP: the module's code runs on the program's Asio loops (its
# handlers are called by the program's schedulers and call back into
# them), so the header-only code it instantiates must bind to the
# program's, with its state (each thread's call stack, the services' ids);
# its symbols are then left global instead of local.
function(mirvane_loaded_module name)
  cmake_parse_arguments(ARG "PROGRAM_LOOP" "FILE;ROOT;PROVIDED" "SOURCES" ${ARGN})
  mirvane_static_closure(${ARG_PROVIDED} provided_libs provided_other)
  mirvane_static_closure(${ARG_ROOT} libs other)
  list(REMOVE_ITEM libs ${provided_libs})
  list(REMOVE_ITEM other ${provided_other})
  set(files "")
  foreach(lib IN LISTS libs)
    list(APPEND files $<TARGET_FILE:${lib}>)
  endforeach()
  add_library(${name} MODULE ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES PREFIX "" SUFFIX "" OUTPUT_NAME ${ARG_FILE}
                        LIBRARY_OUTPUT_DIRECTORY ${CMAKE_RUNTIME_OUTPUT_DIRECTORY})
  target_compile_options(${name} PRIVATE ${MIRVANE_WARNINGS} -fPIC)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/src)
  foreach(lib IN LISTS libs)
    get_target_property(include ${lib} INTERFACE_INCLUDE_DIRECTORIES)
    if(include)
      target_include_directories(${name} PRIVATE ${include})
    endif()
  endforeach()
  # Only the module's entry points are exported; the code of the libraries
  # stays its own.
  if(NOT ARG_PROGRAM_LOOP)
    target_link_options(${name} PRIVATE "-Wl,--exclude-libs,ALL")
  endif()
  target_link_libraries(${name} PRIVATE "-Wl,--start-group" ${files} "-Wl,--end-group" ${other})
  add_dependencies(${name} ${libs})
endfunction()

# One library target per source folder. Sources are every .cpp below the
# folder except tests (*_test.cpp) and fuzz targets (*_fuzz.cpp); the
# tests of the folder become one test
# executable whose cases ctest discovers.
set(MIRVANE_WARNINGS -Wall -Wextra -Werror -Wno-missing-field-initializers
    # g++ 12 reports false positives of these at -O2/-O3 (std::optional, and
    # std::string concatenation for restrict); they stay warnings there and
    # errors in the test build.
    $<$<CONFIG:Release>:-Wno-error=maybe-uninitialized -Wno-error=restrict>)

#
# TSAN_TESTS names the subfolders whose tests the thread sanitizer build
# (MIRVANE_SANITIZE_THREAD) builds and runs, labelled "tsan"; that build
# leaves out every other test and the tests that drive real agents.
#
# TEST_LOCK names a ctest resource lock the folder's tests hold: tests that
# hold one lock run one at a time.
#
# EXCLUDE names subfolders that are modules of their own (with their own
# CMakeLists.txt): their sources are left to them.
#
# LAYERS names subfolders, lowest first, each built as a library of its own,
# NAME_<layer>, that links the layer below it (the lowest links DEPS): code
# in a layer uses its own layer and the ones below, never one above
# (scripts/check-layers and scripts/check-deps hold the includes to that; the
# link order does not, as ld.lld finds a definition in any archive). NAME is
# then an interface library over the top layer, and the tests of every layer
# build into NAME_tests.
#
# LAYER_DIRS gives a layer folders of its own in place of the subfolder of its
# name: pairs `layer=folder`. A layer named there holds the sources of those
# folders; a layer not named holds its subfolder's sources less those every
# LAYER_DIRS folder claims (so one folder can be cut into several libraries,
# the rest staying in the layer of the folder's name).
#
# ENGINE_OF names the module whose interface this one implements (the
# HTTP client's engine, the secret store's Secret Service calls), recorded as
# the property MIRVANE_ENGINE_OF. The engine's code may include that module's
# headers but cannot name it in DEPS: the module links the engine into every
# program that does not set MIRVANE_LOADS_ENGINES on itself, and those that
# do load the engine at run time (src/app). scripts/check-deps reads the
# keyword from here.
#
# MIRVANE_MODULE_PIC set in the calling folder (or one above it) builds the
# libraries as position-independent code: they are linked into the shared
# objects the program loads at run time (src/app). Their tests are not.
function(mirvane_module NAME)
  cmake_parse_arguments(ARG "" "ENGINE_OF" "DEPS;TEST_DEPS;EXCLUDE;TEST_LABELS;TEST_LOCK;TSAN_TESTS;LAYERS;LAYER_DIRS" ${ARGN})
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS
       ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(sub IN LISTS ARG_EXCLUDE)
    list(FILTER all_sources EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
  endforeach()
  set(lib_sources "")
  set(test_sources "")
  set(agent_test_sources "")
  foreach(src IN LISTS all_sources)
    if(src MATCHES "_agents_test\\.cpp$")
      # tests that drive the real agent CLIs: their own executable and label
      list(APPEND agent_test_sources ${src})
    elseif(src MATCHES "_test\\.cpp$")
      list(APPEND test_sources ${src})
    elseif(src MATCHES "_fuzz\\.cpp$")
      # built by the fuzz build only
    else()
      list(APPEND lib_sources ${src})
    endif()
  endforeach()
  # The thread sanitizer build discovers only the tests of TSAN_TESTS (the
  # other test programs stay targets, which other folders may name, but are
  # neither built by it nor run).
  set(discover_tests ON)
  set(discover_agent_tests ON)
  if(MIRVANE_SANITIZE_THREAD)
    set(discover_agent_tests OFF)
    if(ARG_TSAN_TESTS)
      set(tsan_sources "")
      foreach(sub IN LISTS ARG_TSAN_TESTS)
        set(in_sub ${test_sources})
        list(FILTER in_sub INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${sub}/")
        list(APPEND tsan_sources ${in_sub})
      endforeach()
      set(test_sources ${tsan_sources})
      set(ARG_TEST_LABELS tsan)
    else()
      set(discover_tests OFF)
    endif()
  endif()
  if(ARG_LAYERS)
    set(below ${ARG_DEPS})
    set(claimed "")
    foreach(pair IN LISTS ARG_LAYER_DIRS)
      if(NOT pair MATCHES "^([a-z_]+)=(.+)$")
        message(FATAL_ERROR "${NAME}: LAYER_DIRS entry '${pair}' is not layer=folder")
      endif()
      if(NOT CMAKE_MATCH_1 IN_LIST ARG_LAYERS)
        message(FATAL_ERROR "${NAME}: LAYER_DIRS names '${CMAKE_MATCH_1}', which is not a layer")
      endif()
      list(APPEND dirs_of_${CMAKE_MATCH_1} ${CMAKE_MATCH_2})
      list(APPEND claimed ${CMAKE_MATCH_2})
    endforeach()
    foreach(layer IN LISTS ARG_LAYERS)
      set(in_layer "")
      if(dirs_of_${layer})
        foreach(dir IN LISTS dirs_of_${layer})
          set(in_dir ${lib_sources})
          list(FILTER in_dir INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
          if(NOT in_dir)
            message(FATAL_ERROR "${NAME}: LAYER_DIRS folder '${dir}' holds no sources")
          endif()
          list(APPEND in_layer ${in_dir})
        endforeach()
      else()
        set(in_layer ${lib_sources})
        list(FILTER in_layer INCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${layer}/")
        foreach(dir IN LISTS claimed)
          list(FILTER in_layer EXCLUDE REGEX "^${CMAKE_CURRENT_SOURCE_DIR}/${dir}/")
        endforeach()
      endif()
      add_library(${NAME}_${layer} STATIC ${in_layer})
      target_include_directories(${NAME}_${layer} PUBLIC ${PROJECT_SOURCE_DIR}/src)
      target_compile_options(${NAME}_${layer} PRIVATE ${MIRVANE_WARNINGS})
      if(MIRVANE_MODULE_PIC)
        target_compile_options(${NAME}_${layer} PRIVATE -fPIC)
      endif()
      target_link_libraries(${NAME}_${layer} PUBLIC ${below})
      set(below ${NAME}_${layer})
    endforeach()
    add_library(${NAME} INTERFACE)
    target_link_libraries(${NAME} INTERFACE ${below})
  else()
    add_library(${NAME} STATIC ${lib_sources})
    target_include_directories(${NAME} PUBLIC ${PROJECT_SOURCE_DIR}/src)
    target_compile_options(${NAME} PRIVATE ${MIRVANE_WARNINGS})
    # After the sanitizer build's -fno-pie, which it overrides.
    if(MIRVANE_MODULE_PIC)
      target_compile_options(${NAME} PRIVATE -fPIC)
    endif()
    target_link_libraries(${NAME} PUBLIC ${ARG_DEPS})
  endif()
  if(ARG_ENGINE_OF)
    set_property(TARGET ${NAME} PROPERTY MIRVANE_ENGINE_OF ${ARG_ENGINE_OF})
    target_link_libraries(${ARG_ENGINE_OF} PUBLIC
                          $<$<NOT:$<BOOL:$<TARGET_PROPERTY:MIRVANE_LOADS_ENGINES>>>:${NAME}>)
  endif()
  if(MIRVANE_TESTS AND test_sources)
    add_executable(${NAME}_tests ${test_sources})
    target_compile_options(${NAME}_tests PRIVATE ${MIRVANE_WARNINGS})
    target_link_libraries(${NAME}_tests PRIVATE ${NAME} ${ARG_TEST_DEPS} mirvane_test_support
                          GTest::gmock GTest::gtest_main)
    target_compile_definitions(${NAME}_tests PRIVATE
      MIRVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    # TEST_LABELS: labels of the folder's tests ("desktop" for those that
    # run a real service).
    set(label_props "")
    if(ARG_TEST_LABELS)
      set(label_props LABELS "${ARG_TEST_LABELS}")
    endif()
    if(ARG_TEST_LOCK)
      list(APPEND label_props RESOURCE_LOCK "${ARG_TEST_LOCK}")
    endif()
    if(discover_tests)
      gtest_discover_tests(${NAME}_tests DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT 60
                           PROPERTIES ENVIRONMENT "MIRVANE_TEST=1"
                           ENVIRONMENT_MODIFICATION "ZORBEL_NO_LOGIN_SHELL=set:1"
                           ${label_props})
    endif()
  endif()
  if(MIRVANE_TESTS AND agent_test_sources)
    add_executable(${NAME}_agent_tests ${agent_test_sources})
    target_compile_options(${NAME}_agent_tests PRIVATE ${MIRVANE_WARNINGS})
    target_link_libraries(${NAME}_agent_tests PRIVATE ${NAME} ${ARG_TEST_DEPS} mirvane_test_support
                          GTest::gmock GTest::gtest_main)
    target_compile_definitions(${NAME}_agent_tests PRIVATE
      MIRVANE_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
    if(discover_agent_tests)
      gtest_discover_tests(${NAME}_agent_tests DISCOVERY_MODE PRE_TEST
                           DISCOVERY_TIMEOUT 60
                           PROPERTIES ENVIRONMENT "MIRVANE_TEST=1" LABELS real-agents
                           ENVIRONMENT_MODIFICATION "ZORBEL_NO_LOGIN_SHELL=set:1"
                           # Each case has a home, a model server and ports of
                           # its own (OfflineAgentTest, Xvfb's own display), so
                           # they run side by side. The real CLIs run against
                           # the product's own time limits: each counts four
                           # processors, so a loaded machine does not starve
                           # them, and they go first (a high cost) as the
                           # longest cases of a full run, even when ctest has no
                           # times of an earlier run.
                           PROCESSORS 4 COST 10000)
    endif()
  endif()
endfunction()

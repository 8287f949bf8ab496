# The throwaway PostgreSQL server of a test run. ctest starts it before the
# first test that needs it (the fixture "test-postgres") and stops it after
# the last, failed or not (tests/support/postgres-server.sh): a fresh cluster
# in a folder of its own under /tmp, reached only through the unix socket
# there (a short path: a socket's path is limited to 107 bytes). The tests
# find it in JOVIX_TEST_DATABASE_URL. Without the server programs the
# fixture is left out and those tests skip, saying why.
file(GLOB mirvane_pg_bins /usr/lib/postgresql/*/bin)
list(SORT mirvane_pg_bins COMPARE NATURAL ORDER DESCENDING)
find_program(MIRVANE_PG_CTL pg_ctl HINTS ${mirvane_pg_bins})
set(MIRVANE_TEST_POSTGRES_URL "")
if(MIRVANE_PG_CTL)
  get_filename_component(mirvane_pg_bin "${MIRVANE_PG_CTL}" DIRECTORY)
  string(MD5 mirvane_pg_key "${CMAKE_BINARY_DIR}")
  string(SUBSTRING "${mirvane_pg_key}" 0 12 mirvane_pg_key)
  set(mirvane_pg_dir "/tmp/mirvane-pg-${mirvane_pg_key}")
  set(MIRVANE_TEST_POSTGRES_URL "postgresql:///postgres?host=${mirvane_pg_dir}&user=postgres")
  add_test(NAME test_postgres_start
           COMMAND ${PROJECT_SOURCE_DIR}/tests/support/postgres-server.sh start ${mirvane_pg_dir})
  add_test(NAME test_postgres_stop
           COMMAND ${PROJECT_SOURCE_DIR}/tests/support/postgres-server.sh stop ${mirvane_pg_dir})
  set_tests_properties(test_postgres_start PROPERTIES FIXTURES_SETUP test-postgres
                       ENVIRONMENT "PG_BIN=${mirvane_pg_bin}" TIMEOUT 180)
  set_tests_properties(test_postgres_stop PROPERTIES FIXTURES_CLEANUP test-postgres
                       ENVIRONMENT "PG_BIN=${mirvane_pg_bin}" TIMEOUT 180)
else()
  message(STATUS "No PostgreSQL server programs (pg_ctl): the PostgreSQL cases of the tests are skipped")
endif()

# The discovered tests of TARGET (gtest_discover_tests in this folder) need
# the server: they get the fixture, and the URL in their ENVIRONMENT, which
# this sets to the discovery's "MIRVANE_TEST=1" and the URL (a ctest script
# cannot read a test's property to add to it). Called after the discovery.
function(mirvane_tests_use_postgres TARGET)
  if(NOT MIRVANE_TEST_POSTGRES_URL)
    return()
  endif()
  set(file "${CMAKE_CURRENT_BINARY_DIR}/${TARGET}_postgres.cmake")
  file(WRITE "${file}"
       "foreach(test IN LISTS ${TARGET}_TESTS)\n"
       "  set_tests_properties(\"\${test}\" PROPERTIES FIXTURES_REQUIRED test-postgres ENVIRONMENT\n"
       "                       [==[MIRVANE_TEST=1;JOVIX_TEST_DATABASE_URL=${MIRVANE_TEST_POSTGRES_URL}]==])\n"
       "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${file}")
endfunction()

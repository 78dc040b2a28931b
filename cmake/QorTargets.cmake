# Shared helpers for the per-layer CMake files.

# Error records name source files relative to the repository root.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# qor_add_layer(<target> <dir> [DIRS <more dirs>] [DEPS ...]): a static
# library made of every .cpp in the folders (not recursive), so adding a class
# only means adding files.
option(QOR_LAYER_UNITY "Compile each framework library's units in batches" ON)
set(QOR_LAYER_UNITY_BATCH 8 CACHE STRING "Library units per batch when QOR_LAYER_UNITY is on (0: the whole library)")
function(qor_add_layer target dir)
  cmake_parse_arguments(ARG "" "" "DIRS;DEPS" ${ARGN})
  set(globs ${dir}/*.cpp)
  foreach(d ${ARG_DIRS})
    list(APPEND globs ${d}/*.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(NOT srcs)
    return()
  endif()
  add_library(${target} STATIC ${srcs})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/Sources)
  target_link_libraries(${target} PUBLIC ${ARG_DEPS})
  # The units repeat most of their work (the same headers and their inline
  # code); compiled in batches the libraries build about three times faster.
  if(QOR_LAYER_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOR_LAYER_UNITY_BATCH})
  endif()
endfunction()

# qor_add_gtest(<target> <dir> [DIRS <more dirs>] [SUPPORT <files>] [DEPS ...]):
# one test program per test folder, made of every *Test.cpp and *Support.cpp
# in it (and the SUPPORT files of other folders), with its tests registered
# in CTest (qor_discover_tests).
include(GoogleTest)
find_package(GTest REQUIRED)

# QOR_TEST_SOURCES: when set, a list of test files (relative to the source
# root); the test programs then hold only those of their *Test.cpp files.
# A build that runs a few chosen tests (scripts/select-tests.py) compiles just
# the files defining them.
set(QOR_TEST_SOURCES "" CACHE STRING "Only these *Test.cpp files go into the test programs (all when empty)")
function(qor_select_test_sources var)
  if(NOT QOR_TEST_SOURCES)
    return()
  endif()
  set(kept)
  foreach(src ${${var}})
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    if(NOT rel MATCHES "Test[.]cpp$" OR rel IN_LIST QOR_TEST_SOURCES)
      list(APPEND kept ${src})
    endif()
  endforeach()
  # A program none of whose files is chosen keeps them all: it is not built.
  if(kept)
    set(${var} ${kept} PARENT_SCOPE)
  endif()
endfunction()

option(QOR_TEST_PCH "Precompile GoogleTest's headers for the test programs" ON)
option(QOR_TEST_UNITY "Compile each test program's units in batches" ON)
set(QOR_TEST_UNITY_BATCH 8 CACHE STRING "Test units per batch when QOR_TEST_UNITY is on")
# SERIAL names suites that run while no other test runs: real-time threads
# and wall-clock bounds that a loaded machine could stretch.
function(qor_add_gtest target dir)
  cmake_parse_arguments(ARG "" "" "DIRS;SUPPORT;DEPS;SERIAL" ${ARGN})
  set(globs ${dir}/*Test.cpp ${dir}/*Support.cpp)
  foreach(d ${ARG_DIRS})
    list(APPEND globs ${d}/*Test.cpp ${d}/*Support.cpp)
  endforeach()
  file(GLOB srcs CONFIGURE_DEPENDS ${globs})
  if(NOT srcs)
    return()
  endif()
  qor_select_test_sources(srcs)
  list(APPEND srcs ${ARG_SUPPORT})
  add_executable(${target} ${srcs})
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR}/Sources ${PROJECT_SOURCE_DIR}/tests)
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # The code under test comes optimised from its libraries; the test units
  # themselves (mostly GoogleTest's templates) build far faster at -O1.
  target_compile_options(${target} PRIVATE -O1)
  # GoogleTest's and GoogleMock's headers are about half of each test unit's
  # compile time; one precompiled copy per program parses them once.
  if(QOR_TEST_PCH)
    target_precompile_headers(${target} PRIVATE <gmock/gmock.h> <gtest/gtest.h>)
    # GCC 12 loses the system-header mark of code that comes from a
    # precompiled header, and then reports its known false bounds and
    # overflow warnings inside libstdc++'s inlined string copies.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread -Wno-restrict)
    endif()
  endif()
  # Most of a test unit's time goes to code every unit of a program repeats
  # (the headers' inline functions, GoogleTest's templates): batches of units
  # compiled as one build about twice as fast.
  if(QOR_TEST_UNITY)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QOR_TEST_UNITY_BATCH})
  endif()
  # Sanitizer builds check the product's code for undefined behaviour; the
  # test units keep AddressSanitizer but skip UndefinedBehaviorSanitizer's
  # instrumentation, which doubles their compile time.
  if(QOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(QOR_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  qor_discover_tests(${target} PROPERTIES ENVIRONMENT "QOR_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp"
                     SERIAL ${ARG_SERIAL})
endfunction()

# qor_discover_tests(<target> [DISCOVERY_TIMEOUT <seconds>] [PROPERTIES <name> <value>...]
#                    [SERIAL <suite>...]):
# registers the tests of a GoogleTest program in CTest, as the built program
# lists them. One CTest test per test, by its name (scripts/select-tests.py
# and the ThreadSanitizer run pick tests by name). In the AddressSanitizer
# build a process costs far more than most tests (shadow memory, the leak
# check at exit), so there each suite is one CTest test, `Suite.*`, run in a
# process of its own and listed when CTest starts. With
# QOR_WHOLE_PROGRAM_TESTS each program is one CTest test that runs all its
# tests in one process (CI's Release stage): starting a process per test
# costs more than the tests, and a test that leaves the process changed for
# the next one fails there. The SERIAL suites' tests run with RUN_SERIAL; a
# program run whole leaves them to a second test, `<target>:serial`.
option(QOR_WHOLE_PROGRAM_TESTS "One CTest test per test program, run whole" OFF)
set(QOR_SUITE_TESTS_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/QorSuiteTests.cmake)
function(qor_discover_tests target)
  cmake_parse_arguments(ARG "" "DISCOVERY_TIMEOUT" "PROPERTIES;SERIAL" ${ARGN})
  if(NOT ARG_DISCOVERY_TIMEOUT)
    set(ARG_DISCOVERY_TIMEOUT 120)
  endif()
  set(serial)
  if(ARG_SERIAL)
    set(serial " SERIAL [==[${ARG_SERIAL}]==]")
  endif()
  set(mode)
  set(listing ${target}_suites.cmake)
  if(QOR_WHOLE_PROGRAM_TESTS AND NOT QOR_SANITIZE)
    set(mode " WHOLE")
    set(listing ${target}_program.cmake)
  elseif(NOT QOR_SANITIZE)
    gtest_discover_tests(${target} DISCOVERY_TIMEOUT ${ARG_DISCOVERY_TIMEOUT} PROPERTIES ${ARG_PROPERTIES})
    qor_serial_tests(${target} ${ARG_SERIAL})
    return()
  endif()
  set(properties)
  foreach(property IN LISTS ARG_PROPERTIES)
    string(APPEND properties " [==[${property}]==]")
  endforeach()
  set(include ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites_include.cmake)
  string(CONCAT content
    "include([==[${QOR_SUITE_TESTS_SCRIPT}]==])\n"
    "qor_suite_tests(qor_tests_file ${target} [==[$<TARGET_FILE:${target}>]==] [==[${CMAKE_CURRENT_BINARY_DIR}]==]\n"
    "  ${ARG_DISCOVERY_TIMEOUT} [==[${CMAKE_CURRENT_BINARY_DIR}/${listing}]==] [==[${CMAKE_COMMAND}]==]${mode}${serial}\n"
    "  PROPERTIES${properties})\n"
    "include(\"\${qor_tests_file}\")\n")
  file(GENERATE OUTPUT ${include} CONTENT "${content}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${include})
  qor_serial_tests(${target} ${ARG_SERIAL})
endfunction()

function(qor_serial_tests target)
  if(ARGN)
    list(JOIN ARGN "|" suites)
    qor_set_test_properties(${target} "^(${suites})[.]" serial RUN_SERIAL TRUE)
  endif()
endfunction()

# qor_lock_tests(<target> <regex> <resource>): the tests of a qor_add_gtest
# program whose names match never run while another test holding the same
# resource runs; a suite's CTest test holds it when any of its tests would.
# Such tests start first (a high COST), so their chain of turns overlaps the
# other tests instead of running alone at the end. Applied when CTest reads
# the discovered tests.
function(qor_lock_tests target regex resource)
  qor_set_test_properties(${target} "${regex}" ${resource}_lock RESOURCE_LOCK ${resource} COST 1000)
endfunction()

# qor_set_test_properties(<target> <regex> <file tag> <name> <value>...): sets
# the properties on the CTest tests of a qor_add_gtest program that hold a
# test whose name matches, when CTest reads the discovered tests.
function(qor_set_test_properties target regex tag)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${tag}.cmake)
  list(JOIN ARGN " " properties)
  file(WRITE ${file}
    "set(index 0)\n"
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  set(names \"\${test}\")\n"
    "  if(DEFINED ${target}_MEMBERS_\${index})\n"
    "    set(names \"\${${target}_MEMBERS_\${index}}\")\n"
    "  endif()\n"
    "  math(EXPR index \"\${index} + 1\")\n"
    "  foreach(name IN LISTS names)\n"
    "    if(name MATCHES [=[${regex}]=])\n"
    "      set_tests_properties(\"\${test}\" PROPERTIES ${properties})\n"
    "      break()\n"
    "    endif()\n"
    "  endforeach()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

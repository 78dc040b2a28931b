# Shared helpers for the per-layer CMake files.

# Error records name source files relative to the repository root.
add_compile_options(-fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)

# qor_add_layer(<target> <dir> [DIRS <more dirs>] [DEPS ...]): a static
# library made of every .cpp in the folders (not recursive), so adding a class
# only means adding files.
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
endfunction()

# qor_add_gtest(<target> <dir> [DIRS <more dirs>] [SUPPORT <files>] [DEPS ...]):
# one test program per test folder, made of every *Test.cpp and *Support.cpp
# in it (and the SUPPORT files of other folders), with each test registered
# in CTest.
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

function(qor_add_gtest target dir)
  cmake_parse_arguments(ARG "" "" "DIRS;SUPPORT;DEPS" ${ARGN})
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
  # Sanitizer builds check the product's code for undefined behaviour; the
  # test units keep AddressSanitizer but skip UndefinedBehaviorSanitizer's
  # instrumentation, which doubles their compile time.
  if(QOR_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 120
    PROPERTIES ENVIRONMENT "QOR_TEST_TMP=${CMAKE_CURRENT_BINARY_DIR}/tmp")
endfunction()

# qor_lock_tests(<target> <regex> <resource>): the tests of a qor_add_gtest
# program whose names match never run while another test holding the same
# resource runs. Applied when CTest reads the discovered tests.
function(qor_lock_tests target regex resource)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/${target}_${resource}_lock.cmake)
  file(WRITE ${file}
    "foreach(test IN LISTS ${target}_TESTS)\n"
    "  if(test MATCHES [=[${regex}]=])\n"
    "    set_tests_properties(\"\${test}\" PROPERTIES RESOURCE_LOCK ${resource})\n"
    "  endif()\n"
    "endforeach()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${file})
endfunction()

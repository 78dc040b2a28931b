# Read by CTest (qor_discover_tests in QorTargets.cmake): registers one CTest
# test per GoogleTest suite of a built test program, `Suite.*`, which runs the
# suite's tests in one process in their usual order; or, with WHOLE, one
# test named after the program that runs all of its tests in one process,
# so a test that leaves something behind for the next one fails there too.
#
# Run as a script (cmake -D QOR_LISTING_LOG=<file> -P this file), it prints
# the log of a program's failed listing and fails: the test a program gets
# when its tests cannot be listed, so the run goes red instead of quietly
# losing them.

if(CMAKE_SCRIPT_MODE_FILE AND DEFINED QOR_LISTING_LOG)
  file(READ "${QOR_LISTING_LOG}" log)
  message(FATAL_ERROR "${log}")
endif()

# qor_suite_tests(<var> <target> <program> <working dir> <listing timeout>
#                 <tests file> <cmake> [WHOLE] [SERIAL <suites>]
#                 [PROPERTIES <name> <value>...]):
# sets <var> to the file that registers the program's tests, for the caller
# to include. WHOLE runs the SERIAL suites in a second test of their own. The listing is kept in <tests file> until the program is
# rebuilt.
function(qor_suite_tests var target program dir timeout tests_file cmake)
  cmake_parse_arguments(ARG "WHOLE" "" "SERIAL;PROPERTIES" ${ARGN})
  set(${var} "${tests_file}" PARENT_SCOPE)
  set(failed "${tests_file}.failed.cmake")
  if(NOT EXISTS "${program}")
    file(WRITE "${failed}" "add_test([==[${target}_NOT_BUILT]==] [==[${target}_NOT_BUILT]==])\n")
    set(${var} "${failed}" PARENT_SCOPE)
    return()
  endif()
  if(EXISTS "${tests_file}" AND "${tests_file}" IS_NEWER_THAN "${program}"
     AND "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_LIST_FILE}"
     AND "${tests_file}" IS_NEWER_THAN "${CMAKE_CURRENT_FUNCTION_LIST_FILE}")
    return()
  endif()
  file(REMOVE "${tests_file}")

  execute_process(COMMAND "${program}" --gtest_list_tests
    WORKING_DIRECTORY "${dir}"
    TIMEOUT ${timeout}
    OUTPUT_VARIABLE listing
    ERROR_VARIABLE errors
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    # Not kept: the next run lists again.
    set(log "${tests_file}.failed.txt")
    file(WRITE "${log}" "Listing the tests failed (${result}):\n${program}\n${listing}${errors}")
    file(WRITE "${failed}" "add_test([==[${target}_LISTING_FAILED]==] [==[${cmake}]==]"
               " [==[-DQOR_LISTING_LOG=${log}]==] -P [==[${CMAKE_CURRENT_FUNCTION_LIST_FILE}]==])\n")
    set(${var} "${failed}" PARENT_SCOPE)
    return()
  endif()

  # Value and type comments may hold any character; names hold none that
  # matter to a CMake list.
  string(REGEX REPLACE "  +#[^\n]*" "" listing "${listing}")
  string(REPLACE "\n" ";" lines "${listing}")
  set(suites)
  set(suite)
  foreach(line IN LISTS lines)
    if(line MATCHES "^([^ ].*)[.]$")
      set(suite "${CMAKE_MATCH_1}")
      list(APPEND suites "${suite}")
      set(members_${suite})
      set(enabled_${suite} FALSE)
    elseif(NOT suite STREQUAL "" AND line MATCHES "^  +([^ ]+)$")
      set(test "${CMAKE_MATCH_1}")
      list(APPEND members_${suite} "${suite}.${test}")
      # GoogleTest leaves such tests out unless asked to run them.
      if(NOT suite MATCHES "(^|/)DISABLED_" AND NOT test MATCHES "(^|/)DISABLED_")
        set(enabled_${suite} TRUE)
      endif()
    endif()
  endforeach()

  string(CONCAT script "set(qor_suite_program [==[${program}]==])\n"
             "set(qor_suite_dir [==[${dir}]==])\n"
             "set(qor_suite_properties [==[${ARG_PROPERTIES}]==])\n"
             "set(${target}_TESTS)\n")
  if(ARG_WHOLE)
    # part 0: the program less its serial suites; part 1: those suites.
    foreach(part 0 1)
      set(enabled_part${part} FALSE)
      set(members_part${part})
      set(filter_part${part})
    endforeach()
    foreach(suite IN LISTS suites)
      set(part 1)
      list(FIND ARG_SERIAL "${suite}" found)
      if(found EQUAL -1)
        set(part 0)
      endif()
      if(enabled_${suite})
        set(enabled_part${part} TRUE)
      endif()
      list(APPEND members_part${part} ${members_${suite}})
      list(APPEND filter_part${part} "${suite}.*")
    endforeach()
    list(JOIN filter_part1 ":" serial_filter)
    if(members_part0 OR NOT members_part1)
      string(APPEND script "qor_add_program_test(${target} ${enabled_part0} [==[${members_part0}]==]"
                           " [==[${serial_filter}]==])\n")
    endif()
    if(members_part1)
      string(APPEND script "qor_add_serial_test(${target} ${enabled_part1} [==[${members_part1}]==]"
                           " [==[${serial_filter}]==])\n")
    endif()
  else()
    foreach(suite IN LISTS suites)
      string(APPEND script "qor_add_suite_test(${target} [==[${suite}]==] ${enabled_${suite}}"
                           " [==[${members_${suite}}]==])\n")
    endforeach()
  endif()
  file(WRITE "${tests_file}" "${script}")
endfunction()

# A suite is skipped when every test it ran was skipped: nothing passed and
# the summary ends with the skipped list (a failure or a sanitizer report
# would follow it).
set(QOR_SUITE_ALL_SKIPPED "\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*(\n  YOU HAVE [0-9]+ DISABLED TESTS?\n\n)?$")

# qor_add_suite_test(<target> <suite> <enabled> <member names>): one suite's
# test, run by qor_suite_program in qor_suite_dir with qor_suite_properties.
# A suite name another program has taken is prefixed with the program's.
# Appends to <target>_TESTS and sets <target>_MEMBERS_<index> for
# qor_lock_tests.
function(qor_add_suite_test target suite enabled members)
  set(name "${suite}.*")
  get_property(taken GLOBAL PROPERTY QOR_SUITE_TEST_NAMES)
  list(FIND taken "${name}" found)
  if(NOT found EQUAL -1)
    set(name "${target}:${suite}.*")
  endif()
  set_property(GLOBAL APPEND PROPERTY QOR_SUITE_TEST_NAMES "${name}")
  add_test("${name}" "${qor_suite_program}" "--gtest_filter=${suite}.*")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${qor_suite_dir}"
                       SKIP_REGULAR_EXPRESSION "${QOR_SUITE_ALL_SKIPPED}" ${qor_suite_properties})
  if(NOT enabled)
    set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
  endif()
  list(LENGTH ${target}_TESTS index)
  set(${target}_MEMBERS_${index} "${members}" PARENT_SCOPE)
  list(APPEND ${target}_TESTS "${name}")
  set(${target}_TESTS "${${target}_TESTS}" PARENT_SCOPE)
endfunction()

# qor_add_program_test(<target> <enabled> <member names> <serial filter>): the
# whole program but its serial suites as one test named <target>, run by
# qor_suite_program in qor_suite_dir with qor_suite_properties and the label
# "whole-program" (scripts/select-tests.py looks inside such tests). Sets
# <target>_TESTS and <target>_MEMBERS_0 for qor_lock_tests.
function(qor_add_program_test target enabled members serial_filter)
  set(arguments)
  if(serial_filter)
    set(arguments "--gtest_filter=-${serial_filter}")
  endif()
  add_test("${target}" "${qor_suite_program}" ${arguments})
  set_tests_properties("${target}" PROPERTIES WORKING_DIRECTORY "${qor_suite_dir}" LABELS whole-program
                       SKIP_REGULAR_EXPRESSION "${QOR_SUITE_ALL_SKIPPED}" ${qor_suite_properties})
  if(NOT enabled)
    set_tests_properties("${target}" PROPERTIES DISABLED TRUE)
  endif()
  set(${target}_MEMBERS_0 "${members}" PARENT_SCOPE)
  set(${target}_TESTS "${target}" PARENT_SCOPE)
endfunction()

# qor_add_serial_test(<target> <enabled> <member names> <filter>): the
# program's serial suites as one test, <target>:serial, labelled as the
# program's and appended to <target>_TESTS (its RUN_SERIAL comes with the
# other serial properties).
function(qor_add_serial_test target enabled members filter)
  set(name "${target}:serial")
  list(LENGTH ${target}_TESTS index)
  add_test("${name}" "${qor_suite_program}" "--gtest_filter=${filter}")
  set_tests_properties("${name}" PROPERTIES WORKING_DIRECTORY "${qor_suite_dir}" LABELS whole-program
                       SKIP_REGULAR_EXPRESSION "${QOR_SUITE_ALL_SKIPPED}" ${qor_suite_properties})
  if(NOT enabled)
    set_tests_properties("${name}" PROPERTIES DISABLED TRUE)
  endif()
  set(${target}_MEMBERS_${index} "${members}" PARENT_SCOPE)
  list(APPEND ${target}_TESTS "${name}")
  set(${target}_TESTS "${${target}_TESTS}" PARENT_SCOPE)
endfunction()

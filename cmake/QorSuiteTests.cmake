# Read by CTest (qor_discover_tests in QorTargets.cmake): registers one CTest
# test per GoogleTest suite of a built test program, `Suite.*`, which runs the
# suite's tests in one process in their usual order.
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
#                 <tests file> <cmake> [PROPERTIES <name> <value>...]): sets
# <var> to the file that registers the program's tests, for the caller to
# include (the lists it sets are read by qor_lock_tests). The listing is kept
# in <tests file> until the program is rebuilt.
function(qor_suite_tests var target program dir timeout tests_file cmake)
  cmake_parse_arguments(ARG "" "" "PROPERTIES" ${ARGN})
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
    file(WRITE "${log}" "Listing the tests of ${program} failed (${result}):\n${listing}${errors}")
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

  # A suite is skipped when every test it ran was skipped: nothing passed and
  # the summary ends with the skipped list (a failure or a sanitizer report
  # would follow it).
  set(all_skipped [=["\\[  PASSED  \\] 0 tests\\.\n\\[  SKIPPED \\] [0-9]+ tests?, listed below:\n(\\[  SKIPPED \\] [^\n]*\n)*(\n  YOU HAVE [0-9]+ DISABLED TESTS?\n\n)?$"]=])
  set(script "set(qor_all_skipped ${all_skipped})\n")
  set(names)
  foreach(suite IN LISTS suites)
    set(name "${suite}.*")
    list(APPEND names "${name}")
    string(APPEND script
      "add_test([==[${name}]==] [==[${program}]==] [==[--gtest_filter=${suite}.*]==])\n"
      "set_tests_properties([==[${name}]==] PROPERTIES WORKING_DIRECTORY [==[${dir}]==]\n"
      "  SKIP_REGULAR_EXPRESSION \"\${qor_all_skipped}\"")
    foreach(property IN LISTS ARG_PROPERTIES)
      string(APPEND script " [==[${property}]==]")
    endforeach()
    string(APPEND script ")\n")
    if(NOT enabled_${suite})
      string(APPEND script "set_tests_properties([==[${name}]==] PROPERTIES DISABLED TRUE)\n")
    endif()
    # The full names of the suite's tests, for qor_lock_tests.
    string(APPEND script "set([==[${target}_MEMBERS_${suite}]==] [==[${members_${suite}}]==])\n")
  endforeach()
  string(APPEND script "set(${target}_TESTS [==[${names}]==])\n")
  file(WRITE "${tests_file}" "${script}")
endfunction()

# cmake -DPROGRAM=<fixture> -DSCRIPT=<QorSuiteTests.cmake> -DWORK=<dir>
#       -DCTEST=<ctest> -DLEAKS=<ON when LeakSanitizer runs> -P this file
# Registers the fixture's suites as the sanitized tree does, and the fixture
# as one whole-program test as CI's Release tree does, and runs them in a
# CTest of their own: each outcome must reach CTest's summary.
set(errors "")

function(run_ctest var)
  set(dir "${WORK}")
  if(ARGC GREATER 1)
    set(dir "${ARGV1}")
  endif()
  execute_process(COMMAND "${CTEST}" --test-dir "${dir}" -j2 --output-on-failure
    OUTPUT_VARIABLE out ERROR_VARIABLE err)
  set(${var} "${out}${err}" PARENT_SCOPE)
endfunction()

function(expect what output regex)
  if(NOT output MATCHES "${regex}")
    set(errors "${errors}\n${what}: no match for ${regex}" PARENT_SCOPE)
  endif()
endfunction()

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/CTestTestfile.cmake"
  "include([==[${SCRIPT}]==])\n"
  "qor_suite_tests(qor_tests_file fixture [==[${PROGRAM}]==] [==[${WORK}]==] 60\n"
  "  [==[${WORK}/fixture_suites.cmake]==] [==[${CMAKE_COMMAND}]==] PROPERTIES LABELS fixture)\n"
  "include(\"\${qor_tests_file}\")\n")

set(row "[^\n]*")
run_ctest(out)
foreach(suite Passing PartlySkipped Typed/0 Typed/1 Inst/Param FailsInTheMiddle SkipsThenFails)
  expect("clean run" "${out}" "${suite}\\.\\* ${row} Passed")
endforeach()
expect("clean run" "${out}" "AllSkipped\\.\\* ${row}\\*\\*\\*Skipped")
expect("clean run" "${out}" "LeaksThenSkips\\.\\* ${row}\\*\\*\\*Skipped")
expect("clean run" "${out}" "DISABLED_Off\\.\\* ${row}Not Run \\(Disabled\\)")
expect("clean run" "${out}" "100% tests passed, 0 tests failed out of 9\n")

set(ENV{QOR_FIXTURE_FAIL} 1)
run_ctest(out)
unset(ENV{QOR_FIXTURE_FAIL})
expect("failing run" "${out}" "FailsInTheMiddle\\.\\* ${row}\\*\\*\\*Failed")
expect("failing run" "${out}" "\\[  FAILED  \\] FailsInTheMiddle\\.Middle\n")
# A skip before the failure must not turn the suite into a skipped one.
expect("failing run" "${out}" "SkipsThenFails\\.\\* ${row}\\*\\*\\*Failed")
expect("failing run" "${out}" "Passing\\.\\* ${row} Passed")
if(LEAKS)
  # Nor a leak reported after the skipped list.
  expect("failing run" "${out}" "LeaksThenSkips\\.\\* ${row}(Failed|aborted)")
  expect("failing run" "${out}" "3 tests failed out of 9\n")
else()
  expect("failing run" "${out}" "2 tests failed out of 9\n")
endif()

# A program that cannot list its tests gives a failing test, not none.
file(REMOVE "${WORK}/fixture_suites.cmake")
set(ENV{QOR_FIXTURE_LIST_FAILS} 1)
run_ctest(out)
unset(ENV{QOR_FIXTURE_LIST_FAILS})
expect("listing fails" "${out}" "fixture_LISTING_FAILED ${row}\\*\\*\\*Failed")
expect("listing fails" "${out}" "Listing the tests failed \\(3\\):\n")
expect("listing fails" "${out}" "0% tests passed, 1 tests failed out of 1\n")

# Two programs with one suite name: both run, under names of their own.
file(MAKE_DIRECTORY "${WORK}/twice")
file(WRITE "${WORK}/twice/CTestTestfile.cmake"
  "include([==[${SCRIPT}]==])\n"
  "foreach(target first second)\n"
  "  qor_suite_tests(qor_tests_file \${target} [==[${PROGRAM}]==] [==[${WORK}]==] 60\n"
  "    \"${WORK}/twice/\${target}_suites.cmake\" [==[${CMAKE_COMMAND}]==])\n"
  "  include(\"\${qor_tests_file}\")\n"
  "endforeach()\n")
execute_process(COMMAND "${CTEST}" --test-dir "${WORK}/twice" -N OUTPUT_VARIABLE out ERROR_VARIABLE err)
expect("two programs" "${out}${err}" "#[0-9]+: Passing\\.\\*\n")
expect("two programs" "${out}${err}" "#[0-9]+: second:Passing\\.\\*\n")
expect("two programs" "${out}${err}" "Total Tests: 20\n")

# The whole program as one test: it fails when any test in it fails, and
# skipped or disabled tests alone do not fail it.
file(MAKE_DIRECTORY "${WORK}/whole")
file(WRITE "${WORK}/whole/CTestTestfile.cmake"
  "include([==[${SCRIPT}]==])\n"
  "qor_suite_tests(qor_tests_file fixture [==[${PROGRAM}]==] [==[${WORK}]==] 60\n"
  "  [==[${WORK}/whole/fixture_program.cmake]==] [==[${CMAKE_COMMAND}]==] WHOLE PROPERTIES LABELS fixture)\n"
  "include(\"\${qor_tests_file}\")\n")
run_ctest(out "${WORK}/whole")
expect("whole program" "${out}" "fixture ${row} Passed")
expect("whole program" "${out}" "100% tests passed, 0 tests failed out of 1\n")
set(ENV{QOR_FIXTURE_FAIL} 1)
run_ctest(out "${WORK}/whole")
unset(ENV{QOR_FIXTURE_FAIL})
# Under LeakSanitizer the leak at exit may end the run as an abort.
expect("whole program, failing" "${out}" "fixture ${row}(\\*\\*\\*Failed|aborted)")
expect("whole program, failing" "${out}" "\\[  FAILED  \\] FailsInTheMiddle\\.Middle\n")
expect("whole program, failing" "${out}" "\\[  FAILED  \\] SkipsThenFails\\.Fails\n")

# Serial suites run as a second test, and the whole program's test leaves
# them out.
file(MAKE_DIRECTORY "${WORK}/serial")
file(WRITE "${WORK}/serial/CTestTestfile.cmake"
  "include([==[${SCRIPT}]==])\n"
  "qor_suite_tests(qor_tests_file fixture [==[${PROGRAM}]==] [==[${WORK}]==] 60\n"
  "  [==[${WORK}/serial/fixture_program.cmake]==] [==[${CMAKE_COMMAND}]==] WHOLE SERIAL Passing FailsInTheMiddle\n"
  "  PROPERTIES LABELS fixture)\n"
  "include(\"\${qor_tests_file}\")\n")
set(ENV{QOR_FIXTURE_FAIL} 1)
run_ctest(out "${WORK}/serial")
unset(ENV{QOR_FIXTURE_FAIL})
expect("serial suites" "${out}" "fixture:serial ${row}\\*\\*\\*Failed")
expect("serial suites" "${out}" "\\[  FAILED  \\] FailsInTheMiddle\\.Middle\n")
expect("serial suites" "${out}" "\\[  FAILED  \\] SkipsThenFails\\.Fails\n")
expect("serial suites" "${out}" "Note: Google Test filter = -Passing\\.\\*:FailsInTheMiddle\\.\\*\n")
expect("serial suites" "${out}" "2 tests failed out of 2\n")

if(errors)
  message(FATAL_ERROR "${errors}")
endif()

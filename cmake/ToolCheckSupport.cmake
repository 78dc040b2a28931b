# Shared by the scripts that check the build tools (run with cmake -P).

# `again`, made a second time from the same input, matches `built` byte for byte.
function(qor_check_same_file built again)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${built} ${again} RESULT_VARIABLE differ)
  if(NOT differ EQUAL 0)
    message(FATAL_ERROR "${again} made again differs from ${built}")
  endif()
endfunction()

# A broken input's run: it failed with exactly one line holding `expected`
# and left no `output` behind.
function(qor_check_one_line_failure name status err expected output)
  string(FIND "${err}" "${expected}" at)
  if(status EQUAL 0 OR at EQUAL -1 OR EXISTS ${output})
    message(FATAL_ERROR "${name}: status ${status}, message '${err}', expected '${expected}'")
  endif()
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${name}: expected one line, got '${err}'")
  endif()
endfunction()

# cmake -DQORBANK=<qorbank> -DPRESETS=<xml> -DBANK=<built bank> -DWORK=<folder>
#   -P CheckBank.cmake
# The bank rebuilt from the same source matches the built one byte for byte;
# each broken source fails with its one line and writes nothing.
set(rebuilt ${WORK}/rebuilt.cbf)
file(REMOVE ${rebuilt})
execute_process(COMMAND ${QORBANK} ${PRESETS} ${rebuilt} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qorbank failed on ${PRESETS}")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${BANK} ${rebuilt} RESULT_VARIABLE differ)
if(NOT differ EQUAL 0)
  message(FATAL_ERROR "the rebuilt bank differs from ${BANK}")
endif()

# Case name; source text; the error the line must hold.
set(cases
  "unknown-param|<factory-presets><preset name='A:B'><param name='Nope' value='1'/></preset></factory-presets>|unknown parameter \"Nope\""
  "bad-value|<factory-presets><preset name='A:B'><param name='Bypass' value='sideways'/></preset></factory-presets>|parameter Bypass does not read \"sideways\""
  "twice|<factory-presets><preset name='A:B'/><preset name='A:B'/></factory-presets>|preset \"A:B\" is listed twice"
  "param-twice|<factory-presets><preset name='A:B'><param name='Bypass' value='0'/><param name='Bypass' value='1'/></preset></factory-presets>|parameter Bypass is set twice"
  "no-presets|<factory-presets/>|no presets"
  "wrong-root|<presets/>|the root element is not <factory-presets>"
  "not-xml|<factory-presets><preset|at byte")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 text)
  list(GET parts 2 expected)
  set(source ${WORK}/broken-${name}.xml)
  set(target ${WORK}/broken-${name}.cbf)
  file(WRITE ${source} "${text}")
  file(REMOVE ${target})
  execute_process(COMMAND ${QORBANK} ${source} ${target} WORKING_DIRECTORY ${WORK}
    RESULT_VARIABLE status ERROR_VARIABLE err)
  string(FIND "${err}" "${expected}" at)
  if(status EQUAL 0 OR at EQUAL -1 OR EXISTS ${target})
    message(FATAL_ERROR "${name}: status ${status}, message '${err}', expected '${expected}'")
  endif()
  string(REGEX MATCHALL "\n" lines "${err}")
  list(LENGTH lines count)
  if(NOT count EQUAL 1)
    message(FATAL_ERROR "${name}: expected one line, got '${err}'")
  endif()
endforeach()

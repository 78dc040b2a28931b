# cmake -DQORBANK=<qorbank> -DPRESETS=<xml> -DBANK=<built bank> -DWORK=<folder>
#   -P CheckBank.cmake
# The bank rebuilt from the same source matches the built one byte for byte;
# each broken source fails with its one line and writes nothing.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ToolCheckSupport.cmake)
set(rebuilt ${WORK}/rebuilt.cbf)
file(REMOVE ${rebuilt})
execute_process(COMMAND ${QORBANK} ${PRESETS} ${rebuilt} WORKING_DIRECTORY ${WORK} RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qorbank failed on ${PRESETS}")
endif()
qor_check_same_file(${BANK} ${rebuilt})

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
  qor_check_one_line_failure(${name} "${status}" "${err}" "${expected}" ${target})
endforeach()

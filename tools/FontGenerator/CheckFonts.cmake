# cmake -DQORFONTGEN=<qorfontgen> -DTABLE=<name|face|pixels|built file,...>
#   -DWORK=<folder> -P CheckFonts.cmake
# Each font rendered again matches the built one byte for byte; a missing
# face or glyph fails with one line naming it and writes nothing.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ToolCheckSupport.cmake)
file(MAKE_DIRECTORY ${WORK})
string(REPLACE "," ";" table "${TABLE}")
foreach(entry IN LISTS table)
  string(REPLACE "|" ";" parts "${entry}")
  list(GET parts 0 name)
  list(GET parts 1 face)
  list(GET parts 2 pixels)
  list(GET parts 3 built)
  set(again ${WORK}/${name}.fnt)
  file(REMOVE ${again})
  execute_process(COMMAND ${QORFONTGEN} ${again} ${face} ${pixels} RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "qorfontgen failed on ${name}")
  endif()
  qor_check_same_file(${built} ${again})
endforeach()

# Case name; face; the text the line must hold.
set(cases
  "no-face|${WORK}/missing.ttf|cannot open the face ${WORK}/missing.ttf"
  "not-a-face|${CMAKE_CURRENT_LIST_FILE}|cannot open the face ${CMAKE_CURRENT_LIST_FILE}"
  "no-glyph|${GLYPHLESS_FACE}|${GLYPHLESS_FACE}: no glyph for U+2022")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 face)
  list(GET parts 2 expected)
  set(target ${WORK}/broken-${name}.fnt)
  file(REMOVE ${target})
  execute_process(COMMAND ${QORFONTGEN} ${target} ${face} 12 RESULT_VARIABLE status ERROR_VARIABLE err)
  qor_check_one_line_failure(${name} "${status}" "${err}" "${expected}" ${target})
endforeach()

# cmake -DQORPALETTECACHE=<tool> -DPALETTE=<Palette.xml> -DBUILT=<folder>
#   -DWORK=<folder> -P CheckPaletteCache.cmake
# The defaults made again match the built ones byte for byte; a palette
# declaring a colour name twice fails with one line and writes nothing.
include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/ToolCheckSupport.cmake)
set(items AppDataLocal_uicolor-palette AppDataLocal_ui-palette-cache AppDataLocal_uicolor-name)
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${QORPALETTECACHE} ${PALETTE} ${WORK}/again RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "qorpalettecache failed on ${PALETTE}")
endif()
foreach(item IN LISTS items)
  qor_check_same_file(${BUILT}/${item} ${WORK}/again/${item})
endforeach()

file(READ ${PALETTE} text)
# Case name; the text replaced; its replacement; the error the line must hold.
set(cases
  "other-size|name=\"Text\" palette=\"ui.palette\" gradient-size=\"1\"|name=\"Text\" palette=\"ui.palette\" gradient-size=\"4\"/><ui:dynamic-color name=\"Text\" palette=\"ui.palette\" gradient-size=\"1\"|colour \"Text\" is declared twice (gradient sizes 4 and 1)"
  "same-size|name=\"Grid\" palette|name=\"Panel\" palette|colour \"Panel\" is declared twice (gradient sizes 1 and 1)")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 name)
  list(GET parts 1 from)
  list(GET parts 2 to)
  list(GET parts 3 expected)
  string(REPLACE "${from}" "${to}" broken "${text}")
  if(broken STREQUAL text)
    message(FATAL_ERROR "${name}: the palette no longer holds '${from}'")
  endif()
  set(source ${WORK}/broken-${name}.xml)
  file(WRITE ${source} "${broken}")
  execute_process(COMMAND ${QORPALETTECACHE} ${source} ${WORK}/broken-${name} RESULT_VARIABLE status ERROR_VARIABLE err)
  qor_check_one_line_failure(${name} "${status}" "${err}" "${expected}" ${WORK}/broken-${name}/AppDataLocal_ui-palette-cache)
endforeach()

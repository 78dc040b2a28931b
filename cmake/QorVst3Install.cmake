# qor_install_vst3_bundle(<bundle folder>): `cmake --install <tree>` copies
# the bundle where VST 3 hosts look for it: ~/.vst3 when no prefix was given
# (a user install), else <prefix>/lib/vst3 (`cmake --install <tree> --prefix
# /usr` for every user of the machine). A prefix counts as given when set at
# configure time or at install time: `--prefix` (like `-DCMAKE_INSTALL_PREFIX`
# to the script) defines it in the install script's cache, while the
# script's own default is a plain variable. The value says nothing: `--prefix
# /usr/local` equals CMake's default.
function(qor_install_vst3_bundle bundle)
  if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
    set(QOR_DEFAULT_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}" CACHE INTERNAL "The prefix CMake chose by itself")
  endif()
  if(CMAKE_INSTALL_PREFIX STREQUAL "${QOR_DEFAULT_INSTALL_PREFIX}")
    set(configured OFF)
  else()
    set(configured ON)
  endif()
  # The install script sets no policies: a constant in if() would be read as
  # a variable's name, so the choice goes in through a variable.
  install(CODE "
    set(qor_prefix_configured ${configured})
    if(qor_prefix_configured OR DEFINED CACHE{CMAKE_INSTALL_PREFIX})
      set(qor_vst3_dir \"\${CMAKE_INSTALL_PREFIX}/lib/vst3\")
    else()
      if(\"\$ENV{HOME}\" STREQUAL \"\")
        message(FATAL_ERROR \"HOME is not set: give a prefix (cmake --install <tree> --prefix <dir>)\")
      endif()
      set(qor_vst3_dir \"\$ENV{HOME}/.vst3\")
    endif()
    file(INSTALL DESTINATION \"\${qor_vst3_dir}\" TYPE DIRECTORY USE_SOURCE_PERMISSIONS FILES [==[${bundle}]==])
  ")
endfunction()

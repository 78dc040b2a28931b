# The VST 3 SDK as Debian ships it (juce-modules-source-data), compiled from
# its installed folder into one static library. Its headers are SYSTEM
# includes and its sources build without warnings, so our own code keeps
# -Wall -Wextra clean.
find_path(QOR_VST3_SDK_DIR pluginterfaces/base/funknown.h
  PATHS /usr/share/juce/modules/juce_audio_processors/format_types/VST3_SDK
  NO_DEFAULT_PATH
  DOC "Folder of the VST 3 SDK (base, pluginterfaces, public.sdk)")
if(NOT QOR_VST3_SDK_DIR)
  message(FATAL_ERROR "VST 3 SDK not found: install juce-modules-source-data (scripts/setup.sh)")
endif()

set(sdk ${QOR_VST3_SDK_DIR})
add_library(vst3sdk STATIC
  ${sdk}/base/source/baseiids.cpp
  ${sdk}/base/source/fbuffer.cpp
  ${sdk}/base/source/fdebug.cpp
  ${sdk}/base/source/fobject.cpp
  ${sdk}/base/source/fstreamer.cpp
  ${sdk}/base/source/fstring.cpp
  ${sdk}/base/source/updatehandler.cpp
  ${sdk}/base/thread/source/flock.cpp
  ${sdk}/pluginterfaces/base/conststringtable.cpp
  ${sdk}/pluginterfaces/base/coreiids.cpp
  ${sdk}/pluginterfaces/base/funknown.cpp
  ${sdk}/pluginterfaces/base/ustring.cpp
  ${sdk}/public.sdk/source/common/memorystream.cpp
  ${sdk}/public.sdk/source/vst/vstbus.cpp
  ${sdk}/public.sdk/source/vst/vstcomponentbase.cpp
  ${sdk}/public.sdk/source/vst/vsteditcontroller.cpp
  ${sdk}/public.sdk/source/vst/vstinitiids.cpp
  ${sdk}/public.sdk/source/vst/vstparameters.cpp
  ${sdk}/public.sdk/source/vst/hosting/hostclasses.cpp
  ${sdk}/public.sdk/source/vst/hosting/pluginterfacesupport.cpp
  ${sdk}/public.sdk/source/common/pluginview.cpp
  ${CMAKE_CURRENT_LIST_DIR}/vst3sdk/PlugViewIids.cpp)
target_include_directories(vst3sdk SYSTEM PUBLIC ${sdk})
# The SDK's debug layer (object counting, assertions to stderr) only in Debug.
target_compile_definitions(vst3sdk PUBLIC $<IF:$<CONFIG:Debug>,DEVELOPMENT=1,RELEASE=1>)
target_compile_options(vst3sdk PRIVATE -w)
target_link_libraries(vst3sdk PUBLIC Threads::Threads)
unset(sdk)

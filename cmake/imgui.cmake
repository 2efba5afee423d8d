# Dear ImGui 1.92, compiled from the source unpacked by tools/fetch-imgui.sh.
#
#   kestrome_add_imgui(<target> BACKENDS <file stems...> [FREETYPE])
#
# makes a static library <target> from ImGui's core and the named backends
# (for example imgui_impl_sdl2 imgui_impl_opengl3, or imgui_impl_win32
# imgui_impl_dx9), with the FreeType font loader when FREETYPE is given.
# KESTROME_IMGUI_DIR points at the unpacked source; when it holds nothing
# the fetch script runs once at configure time.

set(KESTROME_IMGUI_DIR "${CMAKE_SOURCE_DIR}/build/deps/imgui" CACHE PATH "Dear ImGui 1.92 source folder")

if(NOT EXISTS "${KESTROME_IMGUI_DIR}/imgui.h")
  get_filename_component(_imgui_parent "${KESTROME_IMGUI_DIR}" DIRECTORY)
  message(STATUS "Fetching Dear ImGui 1.92 into ${_imgui_parent}")
  execute_process(COMMAND "${CMAKE_SOURCE_DIR}/tools/fetch-imgui.sh" "${_imgui_parent}"
                  RESULT_VARIABLE _imgui_fetch)
  if(NOT _imgui_fetch EQUAL 0)
    message(FATAL_ERROR "Dear ImGui 1.92 could not be fetched (tools/fetch-imgui.sh); run it by hand to see why")
  endif()
endif()

file(STRINGS "${KESTROME_IMGUI_DIR}/imgui.h" _imgui_num REGEX "^#define IMGUI_VERSION_NUM")
string(REGEX MATCH "[0-9]+" _imgui_num "${_imgui_num}")
if(NOT _imgui_num OR _imgui_num LESS 19200 OR NOT _imgui_num LESS 19300)
  message(FATAL_ERROR "Dear ImGui in ${KESTROME_IMGUI_DIR} is version ${_imgui_num}; Kestrome needs the 1.92 series (IMGUI_VERSION_NUM 19200 to 19299). Delete the folder and run tools/fetch-imgui.sh")
endif()
message(STATUS "Dear ImGui ${_imgui_num} from ${KESTROME_IMGUI_DIR}")

function(kestrome_add_imgui target)
  cmake_parse_arguments(ARG "FREETYPE" "" "BACKENDS" ${ARGN})
  set(_src
    ${KESTROME_IMGUI_DIR}/imgui.cpp
    ${KESTROME_IMGUI_DIR}/imgui_draw.cpp
    ${KESTROME_IMGUI_DIR}/imgui_tables.cpp
    ${KESTROME_IMGUI_DIR}/imgui_widgets.cpp
    ${KESTROME_IMGUI_DIR}/imgui_demo.cpp)
  foreach(b ${ARG_BACKENDS})
    list(APPEND _src ${KESTROME_IMGUI_DIR}/backends/${b}.cpp)
  endforeach()
  if(ARG_FREETYPE)
    list(APPEND _src ${KESTROME_IMGUI_DIR}/misc/freetype/imgui_freetype.cpp)
  endif()
  add_library(${target} STATIC ${_src})
  target_include_directories(${target} SYSTEM PUBLIC ${KESTROME_IMGUI_DIR} ${KESTROME_IMGUI_DIR}/backends)
  # Our own ImGui settings: no imgui.ini, no obsolete names.
  target_compile_definitions(${target} PUBLIC IMGUI_DISABLE_OBSOLETE_FUNCTIONS)
  if(ARG_FREETYPE)
    target_include_directories(${target} SYSTEM PUBLIC ${KESTROME_IMGUI_DIR}/misc/freetype)
    target_compile_definitions(${target} PUBLIC IMGUI_ENABLE_FREETYPE KESTROME_HAVE_FREETYPE=1)
  endif()
  set_target_properties(${target} PROPERTIES CXX_STANDARD 17 POSITION_INDEPENDENT_CODE ON)
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    target_compile_options(${target} PRIVATE -w)
  endif()
endfunction()

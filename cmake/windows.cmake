# The Windows build (cross-built with mingw-w64, see cmake/toolchains): the Win32 API headers,
# GoogleTest (with its GTest:: names) built from Debian's sources with the cross compiler, and the header-only JSON
# library taken from the build machine's copy (it has no compiled part).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

# What every Wine test of this build adds to its environment: the i686 build's programs are
# 32-bit and run under Wine's 32-bit side (tools/wine32), made once in wine32/ by the
# wine32_side test (tests/wine). Emulated, the i686 build's own test programs take minutes, so
# they carry a label of their own, which ./test.sh leaves out unless asked for; and unless
# NESTORA_WINE32_SUITES is on (./test.sh turns it on when that label is asked for), they are
# not built and their tests are disabled (see nestora_leave_out_wine32_suites_here). The
# program, its installer and the demo pieces the end-to-end runs use are always built.
if(CMAKE_SIZEOF_VOID_P EQUAL 4)
  set(NESTORA_WINE32_DIR ${CMAKE_BINARY_DIR}/wine32)
  set(NESTORA_WINE_ENVIRONMENT "NESTORA_WINE32_DIR=${NESTORA_WINE32_DIR}")
  set(NESTORA_WINE_SUITE_LABEL wine32-suites)
  option(NESTORA_WINE32_SUITES "Build the i686 build's own test programs (label wine32-suites)"
    OFF)
  if(NOT NESTORA_WINE32_SUITES)
    set(NESTORA_LEAVE_OUT_WINE32_SUITES TRUE)
  endif()
else()
  set(NESTORA_WINE_ENVIRONMENT "")
  set(NESTORA_WINE_SUITE_LABEL "")
endif()

set(NESTORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${NESTORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  target_compile_options(${library} PRIVATE -w ${NESTORA_TEST_COMPILE_OPTIONS})
endforeach()

set(NESTORA_JSON_INCLUDE ${CMAKE_BINARY_DIR}/include/json)
file(MAKE_DIRECTORY ${NESTORA_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${NESTORA_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${NESTORA_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

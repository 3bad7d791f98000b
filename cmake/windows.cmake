# The Windows build (cross-built with mingw-w64, see cmake/toolchains): the Win32 API headers,
# GoogleTest (with its GTest:: names) built from Debian's sources with the cross compiler, and the header-only JSON
# library taken from the build machine's copy (it has no compiled part).
add_compile_definitions(UNICODE _UNICODE WIN32_LEAN_AND_MEAN NOMINMAX _WIN32_WINNT=0x0601)

set(NESTORA_GOOGLETEST_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources")
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
add_subdirectory(${NESTORA_GOOGLETEST_SOURCE} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
foreach(library gtest gtest_main gmock gmock_main)
  target_compile_options(${library} PRIVATE -w)
endforeach()

set(NESTORA_JSON_INCLUDE ${CMAKE_BINARY_DIR}/include/json)
file(MAKE_DIRECTORY ${NESTORA_JSON_INCLUDE})
file(CREATE_LINK /usr/include/nlohmann ${NESTORA_JSON_INCLUDE}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${NESTORA_JSON_INCLUDE})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# The Windows build of the platform layer: the system libraries it calls, and its tests, which
# run under Wine. The window lives in its own library, as on Linux.
target_link_libraries(nestora_platform PRIVATE
  advapi32 wininet crypt32 urlmon ole32 oleaut32 uuid ws2_32 setupapi cfgmgr32 shell32
  shlwapi userenv user32)

target_compile_definitions(nestora_platform PUBLIC "NESTORA_LIBRARY_CALL=__stdcall")

# The tests of the Windows implementations, with the contract tests.
file(GLOB PLATFORM_WINDOWS_TESTS CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/*_test.cpp)
list(FILTER PLATFORM_WINDOWS_TESTS EXCLUDE REGEX "html_window|_bank_test\\.cpp$")
platform_add_tests(SOURCES ${PLATFORM_WINDOWS_TESTS}
  OPTIONS LIBS nestora_platform nestora_test_support RUNS_ON_WINDOWS)
# The system's version API is the oracle the file-version test compares with.
target_link_libraries(platform_file_version_win32_test PRIVATE version)

# HTTPS against the demo bank server, which tests/wine/with_bank_server.sh starts from Linux
# around the suite.
add_executable(platform_internet_wininet_bank_test
  ${CMAKE_CURRENT_LIST_DIR}/internet_wininet_bank_test.cpp)
target_link_libraries(platform_internet_wininet_bank_test PRIVATE nestora_platform crypt32
  GTest::gtest GTest::gtest_main)
add_test(NAME platform_internet_wininet_bank_test
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/with_bank_server.sh ${CMAKE_BINARY_DIR}/wine
          platform_internet_wininet_bank_test $<TARGET_FILE:platform_internet_wininet_bank_test>)
set_tests_properties(platform_internet_wininet_bank_test PROPERTIES
  LABELS "wine;integration;${NESTORA_WINE_SUITE_LABEL}" FIXTURES_REQUIRED wine_template_prefix
  ENVIRONMENT "${NESTORA_WINE_ENVIRONMENT}")

file(GLOB PLATFORM_WINDOWS_GUI_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/html_window*.cpp)
list(FILTER PLATFORM_WINDOWS_GUI_SOURCES EXCLUDE REGEX "_test\\.cpp$")
add_library(nestora_platform_gui STATIC ${PLATFORM_WINDOWS_GUI_SOURCES})
target_link_libraries(nestora_platform_gui PUBLIC nestora_platform PRIVATE ole32 oleaut32 uuid
  comctl32 gdi32 user32 urlmon shlwapi)

nestora_add_test(platform_html_window_win32_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/html_window_win32_test.cpp
  LIBS nestora_platform_gui urlmon shlwapi RUNS_ON_WINDOWS)

# The window needs a display: its suite runs on a virtual X display of its own.
add_executable(platform_html_window_win32_window_test
  ${CMAKE_CURRENT_LIST_DIR}/html_window_win32_window_test.cpp)
target_link_libraries(platform_html_window_win32_window_test PRIVATE nestora_platform_gui
  nestora_res GTest::gtest GTest::gmock GTest::gtest_main)
add_test(NAME platform_html_window_win32_window_test
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/run_suite_on_display.sh ${CMAKE_BINARY_DIR}/wine
          platform_html_window_win32_window_test
          wine $<TARGET_FILE:platform_html_window_win32_window_test>)
set_tests_properties(platform_html_window_win32_window_test PROPERTIES
  LABELS "wine;integration;${NESTORA_WINE_SUITE_LABEL}" FIXTURES_REQUIRED wine_template_prefix
  ENVIRONMENT "${NESTORA_WINE_ENVIRONMENT}")

# The window as the X display shows it, checked from the Linux side.
add_executable(platform_html_window_win32_display_test
  ${CMAKE_CURRENT_LIST_DIR}/html_window_win32_display_test.cpp)
target_link_libraries(platform_html_window_win32_display_test PRIVATE nestora_platform_gui
  nestora_res)
add_test(NAME platform_html_window_win32_display_test
  COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/run_suite_on_display.sh ${CMAKE_BINARY_DIR}/wine
          platform_html_window_win32_display_test
          ${CMAKE_CURRENT_LIST_DIR}/html_window_win32_display_test.sh
          $<TARGET_FILE:platform_html_window_win32_display_test>
          ${CMAKE_SOURCE_DIR}/res/icon/program-32.png ${CMAKE_SOURCE_DIR}/res/icon/program-16.png)
set_tests_properties(platform_html_window_win32_display_test PROPERTIES
  LABELS "wine;integration;${NESTORA_WINE_SUITE_LABEL}" FIXTURES_REQUIRED wine_template_prefix
  ENVIRONMENT "${NESTORA_WINE_ENVIRONMENT}")

# The Windows build of the platform layer: its sources, the system libraries it calls, and its
# tests, which run under Wine. The window lives in its own library, as on Linux.
target_sources(nestora_platform PRIVATE
  windows/c_file_win32.cpp
  windows/certificate_context.cpp
  windows/certificate_names_crypt32.cpp
  windows/certificate_store_crypt32.cpp
  windows/console_stream_win32.cpp
  windows/context_windows.cpp
  windows/dynamic_library_win32.cpp
  windows/file_version_win32.cpp
  windows/files_win32.cpp
  windows/held_file_win32.cpp
  windows/internet_wininet.cpp
  windows/internet_wininet_thread.cpp
  windows/last_error.cpp
  windows/md5_cryptoapi.cpp
  windows/named_mutex_win32.cpp
  windows/parent_console_win32.cpp
  windows/pe_version_record.cpp
  windows/pending_moves_win32.cpp
  windows/process_environment_win32.cpp
  windows/processes_win32.cpp
  windows/profile_win32.cpp
  windows/registry_win32.cpp
  windows/resolver_winsock.cpp
  windows/ssl_cache_schannel.cpp
  windows/unique_handle.cpp
  windows/usb_requests.cpp
  windows/usb_setupapi.cpp
  windows/wow64_child_command_line.cpp
  windows/wow64_redirection.cpp
  windows/zones_urlmon.cpp)
target_link_libraries(nestora_platform PRIVATE
  advapi32 wininet crypt32 urlmon ole32 oleaut32 uuid ws2_32 setupapi cfgmgr32 shell32
  shlwapi userenv user32)

target_compile_definitions(nestora_platform PUBLIC "NESTORA_LIBRARY_CALL=__stdcall")
# Not compiled in batches: the layer's headers declare as constants the Windows names that the
# Win32 API headers define as macros, so a source cannot follow a Windows source in one
# translation unit.
set_target_properties(nestora_platform PROPERTIES UNITY_BUILD OFF)

# The tests of the Windows implementations, with the contract tests.
platform_add_tests(SOURCES
  windows/certificate_store_crypt32_test.cpp
  windows/dynamic_library_win32_test.cpp
  windows/file_version_win32_test.cpp
  windows/files_win32_test.cpp
  windows/held_file_win32_test.cpp
  windows/named_mutex_win32_test.cpp
  windows/process_environment_win32_test.cpp
  windows/processes_win32_test.cpp
  windows/profile_win32_test.cpp
  windows/registry_win32_test.cpp
  windows/resolver_winsock_test.cpp
  windows/ssl_cache_schannel_test.cpp
  windows/text_path_test.cpp
  windows/usb_setupapi_test.cpp
  windows/wow64_child_command_line_test.cpp
  windows/zones_urlmon_test.cpp
  OPTIONS LIBS nestora_platform nestora_test_support RUNS_ON_WINDOWS)
# The system's version API is the oracle the file-version test compares with.
target_link_libraries(platform_file_version_win32_test PRIVATE version)
# The profile test reads a second process's profile in the JSON form the sandbox keeps it in.
target_sources(platform_profile_win32_test PRIVATE linux/sandbox/profile_fields.cpp)
target_link_libraries(platform_profile_win32_test PRIVATE nlohmann_json::nlohmann_json)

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

add_library(nestora_platform_gui STATIC
  windows/html_window_external.cpp
  windows/html_window_protocol.cpp
  windows/html_window_site.cpp
  windows/html_window_win32.cpp)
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

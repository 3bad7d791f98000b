# nestora_add_test(<name> SOURCES <files...> LIBS <targets...> [LABELS <labels...>]
#                  [FIXTURES <fixtures...>] [RUNS_ON_WINDOWS])
# Builds a GoogleTest program into build/bin and registers it with ctest. On Linux every case
# becomes its own test, with one label at most (the discovered-test properties are a flat
# list). The Windows build makes only the programs marked RUNS_ON_WINDOWS and runs each under
# Wine as one suite, in a Wine prefix of its own. FIXTURES: the ctest fixtures
# every case of the program requires.
function(nestora_add_test name)
  cmake_parse_arguments(ARG "RUNS_ON_WINDOWS" "" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(WIN32 AND NOT ARG_RUNS_ON_WINDOWS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  if(WIN32)
    nestora_add_wine_suite(${name} LABELS ${ARG_LABELS})
    return()
  endif()
  # One variable per property: the discovered-test properties are a flat list, so a second
  # variable in ENVIRONMENT would be split off as a property name.
  set(properties LABELS "${ARG_LABELS}"
    ENVIRONMENT "NESTORA_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    ENVIRONMENT_MODIFICATION "NESTORA_BIN_DIR=set:${CMAKE_BINARY_DIR}/bin")
  if(ARG_FIXTURES)
    list(APPEND properties FIXTURES_REQUIRED "${ARG_FIXTURES}")
  endif()
  gtest_discover_tests(${name}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# nestora_add_wine_suite(<target> [LABELS <labels...>])
# Runs a Windows test program under Wine, headless and quiet, in a fresh Wine prefix made for
# this suite from the build's template prefix.
function(nestora_add_wine_suite target)
  cmake_parse_arguments(ARG "" "" "LABELS" ${ARGN})
  nestora_leave_out_wine32_suites_here()
  add_test(NAME ${target}
    COMMAND ${CMAKE_SOURCE_DIR}/tests/wine/run_suite.sh ${CMAKE_BINARY_DIR}/wine ${target}
            $<TARGET_FILE:${target}>)
  set_tests_properties(${target} PROPERTIES
    LABELS "wine;${ARG_LABELS};${NESTORA_WINE_SUITE_LABEL}"
    FIXTURES_REQUIRED wine_template_prefix
    ENVIRONMENT "NESTORA_SOURCE_DIR=${CMAKE_SOURCE_DIR};NESTORA_BIN_DIR=${CMAKE_BINARY_DIR}/bin;${NESTORA_WINE_ENVIRONMENT}")
endfunction()

# nestora_add_fuzz_test(<name> [<run_fuzz.sh arguments after the budget>...])
# Two tests of one libFuzzer target built by xml/fuzz/run_fuzz.sh with the sanitizers: <name>
# (label fuzz, in every run of the suite) replays the seeds and the generated large documents and
# fuzzes a fixed number of inputs from a fixed seed, so the same inputs run every time;
# <name>_long (label fuzz-long, left out of ./test.sh unless asked for) fuzzes for five minutes
# from a random seed. Without clang++ both skip (77), or fail when CI=true.
function(nestora_add_fuzz_test name)
  find_program(CLANGXX clang++)
  foreach(kind replay long)
    if(kind STREQUAL "replay")
      set(test ${name})
      set(budget runs=2000)
      set(label fuzz)
    else()
      set(test ${name}_long)
      set(budget 300)
      set(label fuzz-long)
    endif()
    add_test(NAME ${test}
      COMMAND ${CMAKE_SOURCE_DIR}/xml/fuzz/run_fuzz.sh ${budget} ${ARGN})
    set_tests_properties(${test} PROPERTIES
      LABELS ${label}
      TIMEOUT 600
      SKIP_RETURN_CODE 77
      ENVIRONMENT "FUZZ_OUT_DIR=${CMAKE_BINARY_DIR}/fuzz/${test};CLANGXX=${CLANGXX}")
  endforeach()
endfunction()

# Test programs are most of what the three builds compile, so they are compiled for a quick
# build rather than for a debugger: without debug information (a GoogleTest source compiles in
# about two thirds of the time; a failed expectation names its file and line all the same) and
# without optimisation (about two thirds again: the code under test is in the product's
# libraries, which keep theirs), and in the Windows builds with one precompiled header of
# GoogleTest and gMock, which the cross compiler otherwise parses anew, with the Windows headers,
# for every source. The product's libraries they link keep the build type's optimisation and
# debug information.
# A test program is any target that links GoogleTest itself (GTest::...), whichever folder made
# it; nestora_apply_test_build_options, deferred to the end of the top folder, finds them all.
set(NESTORA_TEST_COMPILE_OPTIONS -g0 -O0)
# The Linux build links its test programs with LLVM's linker where it is installed
# (scripts/install-deps.sh installs it): it links one in about a quarter of GNU ld's time, and
# there are about a hundred. The programs that are shipped or run by the end-to-end tests keep
# the toolchain's linker.
set(NESTORA_TEST_LINK_OPTIONS "")
if(NOT WIN32)
  find_program(NESTORA_LLD ld.lld)
  if(NESTORA_LLD)
    set(NESTORA_TEST_LINK_OPTIONS -fuse-ld=lld)
  endif()
endif()

# nestora_targets_of(<variable> <directory>): every build target made in the directory and the
# folders below it.
function(nestora_targets_of variable directory)
  get_property(targets DIRECTORY ${directory} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirectories DIRECTORY ${directory} PROPERTY SUBDIRECTORIES)
  foreach(subdirectory ${subdirectories})
    nestora_targets_of(below ${subdirectory})
    list(APPEND targets ${below})
  endforeach()
  set(${variable} ${targets} PARENT_SCOPE)
endfunction()

function(nestora_apply_test_build_options)
  nestora_targets_of(targets ${CMAKE_SOURCE_DIR})
  if(WIN32)
    nestora_add_test_precompiled_header()
  endif()
  foreach(target ${targets})
    get_target_property(libraries ${target} LINK_LIBRARIES)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE" OR NOT "${libraries}" MATCHES "GTest::")
      nestora_compile_as_unity(${target})
    endif()
    if(NOT "${libraries}" MATCHES "GTest::")
      continue()
    endif()
    target_compile_options(${target} PRIVATE ${NESTORA_TEST_COMPILE_OPTIONS})
    target_link_options(${target} PRIVATE ${NESTORA_TEST_LINK_OPTIONS})
    if(WIN32)
      target_precompile_headers(${target} REUSE_FROM nestora_test_precompiled_header)
    endif()
    if(NESTORA_LEAVE_OUT_WINE32_SUITES)
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL nestora_apply_test_build_options)

# The program's own code and the tests' support libraries (every target but the test programs)
# are compiled in batches of NESTORA_UNITY_BATCH_SIZE sources, each batch one translation unit:
# much of a source's compile time is the headers it parses (the standard library's, the JSON
# library's, the Windows headers), and a batch parses them once. The batches are compiled with
# the target's own flags, so the code is the same; file-local names must differ between the
# sources of a target. A target that sets UNITY_BUILD itself keeps its choice.
set(NESTORA_UNITY_BATCH_SIZE 8)

function(nestora_compile_as_unity target)
  get_target_property(unity ${target} UNITY_BUILD)
  get_target_property(type ${target} TYPE)
  if(unity STREQUAL "unity-NOTFOUND"
     AND type MATCHES "^(STATIC_LIBRARY|OBJECT_LIBRARY|SHARED_LIBRARY|MODULE_LIBRARY|EXECUTABLE)$")
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON
      UNITY_BUILD_BATCH_SIZE ${NESTORA_UNITY_BATCH_SIZE})
  endif()
endfunction()

# The precompiled header the Windows builds' test programs share (REUSE_FROM needs a target of
# its own that makes it, compiled as they are).
function(nestora_add_test_precompiled_header)
  set(source ${CMAKE_BINARY_DIR}/test_precompiled_header.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "")
  add_library(nestora_test_precompiled_header OBJECT EXCLUDE_FROM_ALL ${source})
  target_link_libraries(nestora_test_precompiled_header PRIVATE GTest::gmock)
  target_compile_options(nestora_test_precompiled_header PRIVATE ${NESTORA_TEST_COMPILE_OPTIONS})
  target_precompile_headers(nestora_test_precompiled_header PRIVATE <gmock/gmock.h>
    <gtest/gtest.h>)
endfunction()

# nestora_leave_out_wine32_suites_here()
# Where the build leaves the emulated i686 suites out (NESTORA_LEAVE_OUT_WINE32_SUITES, see
# cmake/windows.cmake), disables this folder's tests labelled wine32-suites at its end, whose
# programs are then not built. Tests belong to their folder, so each folder that makes Wine
# suites asks for it.
function(nestora_leave_out_wine32_suites_here)
  if(NOT NESTORA_LEAVE_OUT_WINE32_SUITES)
    return()
  endif()
  get_property(asked DIRECTORY PROPERTY NESTORA_WINE32_SUITES_LEFT_OUT)
  if(NOT asked)
    set_property(DIRECTORY PROPERTY NESTORA_WINE32_SUITES_LEFT_OUT TRUE)
    cmake_language(DEFER CALL nestora_disable_wine32_suites_of_directory)
  endif()
endfunction()

function(nestora_disable_wine32_suites_of_directory)
  get_property(tests DIRECTORY PROPERTY TESTS)
  foreach(test ${tests})
    get_test_property(${test} LABELS labels)
    if("wine32-suites" IN_LIST labels)
      set_tests_properties(${test} PROPERTIES DISABLED TRUE)
    endif()
  endforeach()
endfunction()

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

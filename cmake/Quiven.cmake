# quiven_add_test(NAME LABEL layer SOURCES ... [LIBS ...] [WHOLE] [NO_PCH] [TIMEOUT s] [PROCESSORS n]
#                 [ENVIRONMENT VAR=value])
# Every ctest test carries a LABEL naming its layer. By default each GoogleTest case becomes its own ctest test;
# WHOLE runs the executable as one test (for suites that share an expensive set-up such as a web engine).
# NO_PCH leaves out the test programs' shared precompiled header (tests/CMakeLists.txt), which only takes a program
# compiled with the flags of tests/.
# PROCESSORS counts a test as that many of ctest's parallel slots (for tests that start a display, a browser and its
# engine processes), so that a parallel run does not starve them.
set(QUIVEN_TEST_LABELS platform store http downloads settings sharing notesvc shell e2e)
function(quiven_add_test name)
  cmake_parse_arguments(T "WHOLE;NO_PCH" "LABEL;TIMEOUT;PROCESSORS;ENVIRONMENT" "SOURCES;LIBS" ${ARGN})
  if(NOT T_LABEL OR NOT T_LABEL IN_LIST QUIVEN_TEST_LABELS)
    message(FATAL_ERROR "test ${name}: LABEL must be one of ${QUIVEN_TEST_LABELS}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} quiven_testsupport GTest::gtest GTest::gmock)
  if(TARGET quiven_test_pch AND NOT T_NO_PCH)
    target_compile_options(${name} PRIVATE ${QUIVEN_TEST_FLAGS})
    target_precompile_headers(${name} REUSE_FROM quiven_test_pch)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS}
      ENVIRONMENT "${T_ENVIRONMENT}")
  else()
    # NO_PRETTY_VALUES: a parameterised case keeps the name its suite generates; CMake's "pretty" form would append
    # the printed parameter (raw bytes of a struct, different in every build), so `ctest -R` could not pick it.
    gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
      PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS} ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()

# quiven_add_bench(NAME SOURCES ... [LIBS ...]): built by scripts/build (target quiven_benches), not by the tests'
# build, as CI runs no bench.
function(quiven_add_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  add_dependencies(quiven_benches ${name})
  target_link_libraries(${name} PRIVATE ${B_LIBS})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/src)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
endfunction()

# quiven_layer(TARGET LAYER): the target's include path is its layer's folder of links (scripts/check-layers --farm,
# run when the project is configured), public so that the libraries above that link it see it too. A library's path
# holds nothing of the layers above it, so an upward include does not compile.
function(quiven_layer target layer)
  if(NOT IS_DIRECTORY ${QUIVEN_LAYER_FOLDERS}/${layer})
    message(FATAL_ERROR "quiven_layer(${target} ${layer}): no such layer in scripts/check-layers")
  endif()
  target_include_directories(${target} PUBLIC ${QUIVEN_LAYER_FOLDERS}/${layer})
endfunction()

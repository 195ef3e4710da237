# quiven_add_test(NAME LABEL layer SOURCES ... [LIBS ...] [WHOLE] [ALONE] [SERIAL] [NO_PCH] [TIMEOUT s] [LIMIT s]
#                 [PROCESSORS n] [ENVIRONMENT VAR=value] [DEFINITIONS ...] [INCLUDES ...] [DEPENDS ...])
# Every ctest test carries a LABEL naming its layer. By default each GoogleTest case becomes its own ctest test, run
# as a process of its own; a WHOLE test (for suites that share an expensive set-up such as a web engine) is NAME,
# one process running every case of its files' suites.
# The test files of a folder go into one program per kind (the cases of a label, PROCESSORS and ENVIRONMENT; WHOLE
# tests), named after the folder (tests/platform/ui: platform_ui_tests, platform_ui_whole_tests), and are compiled a
# few files to a unit: most of a test file's compile went into the headers and templates every test file shares. A
# file whose names would meet another file's in a unit keeps them in a namespace named after the file; one that
# includes Xlib is compiled alone. ALONE keeps a program of its own (a fuzzing harness's replay: every harness
# defines the same entry point).
# TIMEOUT is the time each case is allowed, 300 s by default: a WHOLE test's limit is that times the cases its files
# define (a parameterised case counts once), so that it grows with them. Allow what the case takes on a busy
# two-core machine (the tests' parallel run beside other work): up to eight times what it takes on a quiet one. It is
# never below twice QUIVEN_TEST_WAIT, the one limit of a test's waits for the engine and the screen (test::kWait): a
# case's set-up may wait that long for a page process or a window, and a wait that fails must still have the time to
# say which it was before ctest ends the case.
# LIMIT is a WHOLE test's limit itself, for one whose cases' limits summed would name a hang only after CI's own 90
# minutes: some times what the whole run took on two busy cores (beside a build and the other tests), and never below
# twice QUIVEN_TEST_WAIT either.
# SERIAL runs the test with no other (it reads what the shared display shows).
# NO_PCH leaves out the test programs' shared precompiled header (tests/CMakeLists.txt), which only takes a program
# compiled with the flags of tests/.
# PROCESSORS counts a test as that many of ctest's parallel slots (for tests that start a display, a browser and its
# engine processes), so that a parallel run does not starve them.
# DEFINITIONS, INCLUDES and DEPENDS are the program's compile definitions, include folders and targets built first.
set(QUIVEN_TEST_LABELS platform store http downloads settings sharing notesvc shell e2e)
# Seconds: on two cores at a load of 30-50 a page process took more than 20 s to start and the journeys' reader more
# than 20 s to see typed text; a wait ends as soon as what it waits for holds, so the limit costs a passing test
# nothing.
set(QUIVEN_TEST_WAIT 60)
set(QUIVEN_TEST_FILES_PER_UNIT 8)
function(quiven_add_test name)
  cmake_parse_arguments(T "WHOLE;ALONE;SERIAL;NO_PCH" "LABEL;TIMEOUT;LIMIT;PROCESSORS;ENVIRONMENT"
    "SOURCES;LIBS;DEFINITIONS;INCLUDES;DEPENDS" ${ARGN})
  if(NOT T_LABEL OR NOT T_LABEL IN_LIST QUIVEN_TEST_LABELS)
    message(FATAL_ERROR "test ${name}: LABEL must be one of ${QUIVEN_TEST_LABELS}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  math(EXPR least "2 * ${QUIVEN_TEST_WAIT}")
  if(T_TIMEOUT LESS least)
    message(FATAL_ERROR "test ${name}: TIMEOUT ${T_TIMEOUT} is below ${least} s, twice the waits' limit")
  endif()
  if(T_LIMIT AND NOT T_WHOLE)
    message(FATAL_ERROR "test ${name}: LIMIT is for WHOLE tests (TIMEOUT limits each case)")
  endif()
  if(T_LIMIT AND T_LIMIT LESS least)
    message(FATAL_ERROR "test ${name}: LIMIT ${T_LIMIT} is below ${least} s, twice the waits' limit")
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  if(T_ALONE)
    add_executable(${name} ${T_SOURCES})
    _quiven_test_program(${name} "${T_LIBS}" "${T_DEFINITIONS}" "${T_INCLUDES}" "${T_DEPENDS}" "${T_NO_PCH}")
    _quiven_discover_cases(${name} ${T_LABEL} ${T_TIMEOUT} ${T_PROCESSORS} "${T_ENVIRONMENT}")
    return()
  endif()
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
  string(REPLACE "/" ";" parts "${folder}")
  list(JOIN parts "_" program)
  if(T_WHOLE)
    string(MAKE_C_IDENTIFIER "${folder}_whole_${T_NO_PCH}" key)
    string(APPEND program "_whole")
    # The suites of the files, each named at the start of a line (a parameterised one also under its prefix).
    set(filter)
    set(cases 0)
    foreach(source IN LISTS T_SOURCES)
      file(STRINGS ${source} lines REGEX "^(TEST|TEST_F|TEST_P)\\(")
      list(LENGTH lines count)
      math(EXPR cases "${cases} + ${count}")
      foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[A-Z_]+\\( *([A-Za-z0-9_]+).*" "\\1.*:*/\\1.*" suite "${line}")
        list(APPEND filter ${suite})
      endforeach()
    endforeach()
    if(NOT filter)
      message(FATAL_ERROR "test ${name}: no suite found in ${T_SOURCES}")
    endif()
    list(REMOVE_DUPLICATES filter)
    list(JOIN filter ":" filter)
    math(EXPR timeout "${T_TIMEOUT} * ${cases}")
    if(T_LIMIT)
      set(timeout ${T_LIMIT})
    endif()
    set_property(GLOBAL PROPERTY QUIVEN_TEST_${name}_RUN
      "${T_LABEL}" "${timeout}" "${T_PROCESSORS}" "${T_ENVIRONMENT}" "${T_SERIAL}" "${filter}")
    set_property(GLOBAL APPEND PROPERTY QUIVEN_TEST_${key}_WHOLE ${name})
  else()
    string(MAKE_C_IDENTIFIER "${folder}_${T_LABEL}_${T_PROCESSORS}_${T_ENVIRONMENT}_${T_NO_PCH}" key)
    if(NOT T_LABEL IN_LIST parts)
      string(APPEND program "_${T_LABEL}")
    endif()
    set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_CASES "${T_LABEL}" "${T_PROCESSORS}" "${T_ENVIRONMENT}")
    get_property(timeout GLOBAL PROPERTY QUIVEN_TEST_${key}_TIMEOUT)
    if(NOT timeout OR T_TIMEOUT GREATER timeout)
      set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_TIMEOUT ${T_TIMEOUT})
    endif()
  endif()
  get_property(programs DIRECTORY PROPERTY QUIVEN_TEST_PROGRAMS)
  if(NOT key IN_LIST programs)
    set_property(DIRECTORY APPEND PROPERTY QUIVEN_TEST_PROGRAMS ${key})
    set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_NAME "${program}_tests")
    set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_NO_PCH "${T_NO_PCH}")
    if(NOT programs)
      cmake_language(DEFER CALL quiven_make_test_programs)
    endif()
  endif()
  list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  list(TRANSFORM T_INCLUDES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
  foreach(part SOURCES LIBS DEFINITIONS INCLUDES DEPENDS)
    set_property(GLOBAL APPEND PROPERTY QUIVEN_TEST_${key}_${part} ${T_${part}})
  endforeach()
endfunction()

function(_quiven_discover_cases target label timeout processors environment)
  # NO_PRETTY_VALUES: a parameterised case keeps the name its suite generates; CMake's "pretty" form would append
  # the printed parameter (raw bytes of a struct, different in every build), so `ctest -R` could not pick it.
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 NO_PRETTY_VALUES
    PROPERTIES LABELS ${label} TIMEOUT ${timeout} PROCESSORS ${processors} ENVIRONMENT "${environment}")
endfunction()

function(_quiven_test_program target libs definitions includes depends no_pch)
  target_link_libraries(${target} PRIVATE ${libs} quiven_testsupport GTest::gtest GTest::gmock)
  target_compile_definitions(${target} PRIVATE ${definitions})
  target_include_directories(${target} PRIVATE ${includes})
  if(depends)
    add_dependencies(${target} ${depends})
  endif()
  if(TARGET quiven_test_pch AND NOT no_pch)
    target_compile_options(${target} PRIVATE ${QUIVEN_TEST_FLAGS})
    target_precompile_headers(${target} REUSE_FROM quiven_test_pch)
  endif()
  set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endfunction()

# Run at the end of each folder with tests: makes its programs and their ctest tests.
function(quiven_make_test_programs)
  get_property(programs DIRECTORY PROPERTY QUIVEN_TEST_PROGRAMS)
  foreach(key IN LISTS programs)
    foreach(part NAME NO_PCH CASES WHOLE TIMEOUT SOURCES LIBS DEFINITIONS INCLUDES DEPENDS)
      get_property(${part} GLOBAL PROPERTY QUIVEN_TEST_${key}_${part})
    endforeach()
    list(REMOVE_DUPLICATES LIBS)
    if(TARGET ${NAME})
      message(FATAL_ERROR "tests of ${CMAKE_CURRENT_SOURCE_DIR}: two kinds of test would make ${NAME}")
    endif()
    add_executable(${NAME} ${SOURCES})
    _quiven_test_program(${NAME} "${LIBS}" "${DEFINITIONS}" "${INCLUDES}" "${DEPENDS}" "${NO_PCH}")
    # Xlib's macros (None, Bool, Status...) would reach every file after one that includes it.
    foreach(source IN LISTS SOURCES)
      file(STRINGS ${source} xlib REGEX "^#include <X11/")
      if(xlib)
        set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
      endif()
    endforeach()
    set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUIVEN_TEST_FILES_PER_UNIT})
    # A fixture in a file's unnamed namespace is, once the file is included in a unit, "another file's" type: the
    # warning is about headers included twice, which a test file never is.
    target_compile_options(${NAME} PRIVATE -Wno-subobject-linkage)
    if(CASES)
      list(GET CASES 0 label)
      list(GET CASES 1 processors)
      list(GET CASES 2 environment)
      _quiven_discover_cases(${NAME} ${label} ${TIMEOUT} ${processors} "${environment}")
    endif()
    foreach(test IN LISTS WHOLE)
      get_property(run GLOBAL PROPERTY QUIVEN_TEST_${test}_RUN)
      list(GET run 0 label)
      list(GET run 1 timeout)
      list(GET run 2 processors)
      list(GET run 3 environment)
      list(GET run 4 serial)
      list(GET run 5 filter)
      add_test(NAME ${test} COMMAND ${NAME} --gtest_filter=${filter})
      set_tests_properties(${test} PROPERTIES LABELS ${label} TIMEOUT ${timeout} PROCESSORS ${processors}
        ENVIRONMENT "${environment}" RUN_SERIAL ${serial})
    endforeach()
  endforeach()
endfunction()

# quiven_add_bench(NAME SOURCES ... [LIBS ...]): built by scripts/build and scripts/test (target quiven_benches,
# not part of `all`); no test runs it.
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

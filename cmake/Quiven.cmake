# quiven_add_test(NAME LABEL layer SOURCES ... [LIBS ...] [WHOLE] [ALONE] [OWN_UNIT] [NO_PCH] [TIMEOUT s] [PROCESSORS n]
#                 [ENVIRONMENT VAR=value] [DEFINITIONS ...] [INCLUDES ...] [DEPENDS ...])
# Every ctest test carries a LABEL naming its layer. By default each GoogleTest case becomes its own ctest test;
# WHOLE runs the executable as one test (for suites that share an expensive set-up such as a web engine).
# NO_PCH leaves out the test programs' shared precompiled header (tests/CMakeLists.txt), which only takes a program
# compiled with the flags of tests/.
# PROCESSORS counts a test as that many of ctest's parallel slots (for tests that start a display, a browser and its
# engine processes), so that a parallel run does not starve them.
# DEFINITIONS, INCLUDES and DEPENDS are the program's compile definitions, include folders and targets built first.
# The cases of a folder's tests that are not WHOLE go into one program per folder, label, PROCESSORS and
# ENVIRONMENT (NAME only names them in this file), compiled a few files at a time: most of a test file's compile
# went into the headers and templates every test file shares. Each case still runs as a process of its own. ALONE
# keeps a program of its own (a fuzzing harness's replay, whose entry point every harness defines); OWN_UNIT compiles
# the files alone (names of their own that another file of the folder also gives).
set(QUIVEN_TEST_LABELS platform store http downloads settings sharing notesvc shell e2e)
set(QUIVEN_TEST_FILES_PER_UNIT 8)
function(quiven_add_test name)
  cmake_parse_arguments(T "WHOLE;ALONE;OWN_UNIT;NO_PCH" "LABEL;TIMEOUT;PROCESSORS;ENVIRONMENT" "SOURCES;LIBS;DEFINITIONS;INCLUDES;DEPENDS"
    ${ARGN})
  if(NOT T_LABEL OR NOT T_LABEL IN_LIST QUIVEN_TEST_LABELS)
    message(FATAL_ERROR "test ${name}: LABEL must be one of ${QUIVEN_TEST_LABELS}")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  if(NOT T_PROCESSORS)
    set(T_PROCESSORS 1)
  endif()
  if(NOT T_WHOLE AND NOT T_ALONE)
    # One program per folder and kind of case: its name is the folder's path under tests/ and the kind.
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR}/tests ${CMAKE_CURRENT_SOURCE_DIR})
    string(MAKE_C_IDENTIFIER "${folder}_${T_LABEL}_${T_PROCESSORS}_${T_ENVIRONMENT}_${T_NO_PCH}" key)
    string(REPLACE "/" "_" program "${folder}")
    get_filename_component(last ${folder} NAME)
    if(NOT last STREQUAL T_LABEL)
      string(APPEND program "_${T_LABEL}")
    endif()
    get_property(programs DIRECTORY PROPERTY QUIVEN_TEST_PROGRAMS)
    if(NOT key IN_LIST programs)
      set_property(DIRECTORY APPEND PROPERTY QUIVEN_TEST_PROGRAMS ${key})
      set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_NAME "${program}_tests")
      set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_OPTIONS
        "${T_LABEL}" "${T_PROCESSORS}" "${T_ENVIRONMENT}" "${T_NO_PCH}")
      if(NOT programs)
        cmake_language(DEFER CALL quiven_make_test_programs)
      endif()
    endif()
    get_property(timeout GLOBAL PROPERTY QUIVEN_TEST_${key}_TIMEOUT)
    if(NOT timeout OR T_TIMEOUT GREATER timeout)
      set_property(GLOBAL PROPERTY QUIVEN_TEST_${key}_TIMEOUT ${T_TIMEOUT})
    endif()
    list(TRANSFORM T_SOURCES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    if(T_OWN_UNIT)
      set_source_files_properties(${T_SOURCES} DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} PROPERTIES
        SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
    list(TRANSFORM T_INCLUDES PREPEND ${CMAKE_CURRENT_SOURCE_DIR}/ REGEX "^[^/]")
    foreach(part SOURCES LIBS DEFINITIONS INCLUDES DEPENDS)
      set_property(GLOBAL APPEND PROPERTY QUIVEN_TEST_${key}_${part} ${T_${part}})
    endforeach()
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  _quiven_test_program(${name} "${T_LIBS}" "${T_DEFINITIONS}" "${T_INCLUDES}" "${T_DEPENDS}" "${T_NO_PCH}")
  if(T_WHOLE)
    add_test(NAME ${name} COMMAND ${name})
    set_tests_properties(${name} PROPERTIES LABELS ${T_LABEL} TIMEOUT ${T_TIMEOUT} PROCESSORS ${T_PROCESSORS}
      ENVIRONMENT "${T_ENVIRONMENT}")
  else()
    _quiven_discover_cases(${name} ${T_LABEL} ${T_TIMEOUT} ${T_PROCESSORS} "${T_ENVIRONMENT}")
  endif()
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

# Run at the end of each folder with tests that are not WHOLE: makes its programs.
function(quiven_make_test_programs)
  get_property(programs DIRECTORY PROPERTY QUIVEN_TEST_PROGRAMS)
  foreach(key IN LISTS programs)
    foreach(part NAME OPTIONS TIMEOUT SOURCES LIBS DEFINITIONS INCLUDES DEPENDS)
      get_property(${part} GLOBAL PROPERTY QUIVEN_TEST_${key}_${part})
    endforeach()
    list(GET OPTIONS 0 label)
    list(GET OPTIONS 1 processors)
    list(GET OPTIONS 2 environment)
    list(GET OPTIONS 3 no_pch)
    list(REMOVE_DUPLICATES LIBS)
    add_executable(${NAME} ${SOURCES})
    _quiven_test_program(${NAME} "${LIBS}" "${DEFINITIONS}" "${INCLUDES}" "${DEPENDS}" "${no_pch}")
    set_target_properties(${NAME} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${QUIVEN_TEST_FILES_PER_UNIT})
    # A fixture in a file's unnamed namespace is, once the file is included in a unit, "another file's" type: the
    # warning is about headers included twice, which a test file never is.
    target_compile_options(${NAME} PRIVATE -Wno-subobject-linkage)
    _quiven_discover_cases(${NAME} ${label} ${TIMEOUT} ${processors} "${environment}")
  endforeach()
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

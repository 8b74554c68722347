# hv_library(<name> [SHARED|STATIC] DIR <dir>): a library built from <dir>/src/*.cpp
# with <dir>/include as its public include directory.
function(hv_library name)
  cmake_parse_arguments(ARG "SHARED;STATIC" "" "" ${ARGN})
  set(kind SHARED)
  if(ARG_STATIC)
    set(kind STATIC)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(NOT sources)
    # A library whose first module has not landed yet still builds.
    set(empty ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${empty} "")
    set(sources ${empty})
  endif()
  add_library(${name} ${kind} ${sources})
  target_include_directories(${name} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include)
  target_link_libraries(${name} PUBLIC hvinclude)
endfunction()

# hv_tests(<label> LIBS <libs...>): one GoogleTest executable from tests/*_test.cpp,
# registered with CTest under the label (the deliverable's name).
function(hv_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${label}_tests ${sources})
  target_link_libraries(${label}_tests PRIVATE ${ARG_LIBS} hvtesting GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  gtest_discover_tests(${label}_tests
    PROPERTIES LABELS ${label}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# hv_alloc_tests(<label> SOURCES <files...> LIBS <libs...>): a GoogleTest executable of its
# own, <label>_alloc_tests, whose global operator new can be made to fail
# (hvtest/failing_new.h), so that no other test runs under it; registered under the label.
# Its sources are named *_alloc_tests.cpp, outside the *_test.cpp globs of hv_tests.
function(hv_alloc_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${label}_alloc_tests ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/src/failing_new.cpp)
  target_link_libraries(${label}_alloc_tests PRIVATE ${ARG_LIBS} hvtesting GTest::gtest GTest::gtest_main Threads::Threads)
  gtest_discover_tests(${label}_alloc_tests
    PROPERTIES LABELS ${label}
    DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60)
endfunction()

# hv_fuzzer(<name> SOURCES <files...> LIBS <libs...> [CORPUS <dir>] [RUNS <n>]): a libFuzzer
# target, built only in a clang build configured with -DHV_FUZZ=ON. CTest runs it (label
# "fuzz") over the committed corpus, whose crash inputs are regression cases, and then over
# a small fixed budget of generated inputs: RUNS (at most HV_FUZZ_RUNS) or HV_FUZZ_SECONDS,
# whichever ends first. Long runs belong to scripts/fuzz.sh.
set(HV_FUZZ_RUNS 4000 CACHE STRING "Generated inputs per fuzz target in the CTest run")
set(HV_FUZZ_SECONDS 30 CACHE STRING "Seconds per fuzz target in the CTest run")
function(hv_fuzzer name)
  if(NOT HV_FUZZ)
    return()
  endif()
  cmake_parse_arguments(ARG "" "CORPUS;RUNS" "SOURCES;LIBS" ${ARGN})
  if(NOT ARG_RUNS OR ARG_RUNS GREATER HV_FUZZ_RUNS)
    set(ARG_RUNS ${HV_FUZZ_RUNS})
  endif()
  add_executable(${name} ${ARG_SOURCES})
  target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  add_dependencies(fuzzers ${name})
  # scripts/fuzz.sh finds each target and its corpus here.
  set_property(GLOBAL APPEND PROPERTY HV_FUZZERS "$<TARGET_FILE:${name}> ${ARG_CORPUS}")
  set(work ${CMAKE_CURRENT_BINARY_DIR}/${name}_corpus)
  set(args -runs=${ARG_RUNS} -max_total_time=${HV_FUZZ_SECONDS} -seed=1 -max_len=4096 ${work})
  if(ARG_CORPUS)
    list(APPEND args ${ARG_CORPUS})
  endif()
  add_test(NAME ${name} COMMAND ${CMAKE_COMMAND} -E make_directory ${work})
  add_test(NAME ${name}_run COMMAND ${name} ${args})
  set_tests_properties(${name} ${name}_run PROPERTIES LABELS fuzz)
  set_tests_properties(${name}_run PROPERTIES DEPENDS ${name})
endfunction()

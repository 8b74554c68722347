# "$<LINK_LIBRARY:HV_LOADED,<lib>>" links a shared library that the program calls nothing of
# directly (the toolchain links with --as-needed and would leave it out), for a library
# that another reaches only through weak references: the view client, which the VOB library
# finds only when the process has loaded it.
set(CMAKE_LINK_LIBRARY_USING_HV_LOADED "LINKER:--push-state,--no-as-needed" "<LINK_ITEM>" "LINKER:--pop-state")
set(CMAKE_LINK_LIBRARY_USING_HV_LOADED_SUPPORTED TRUE)

# With HV_UNITY (on by default in a sanitizer tree: the CI tree) the sources that
# cmake/unity_groups.cmake groups together compile as one translation unit: the headers
# common to a group are parsed, and the inline functions they define compiled and
# instrumented, once per group rather than once per source. The groups are formed by
# scripts/unity_groups.py from what the compiler reports, so that no two sources of a group
# define the same file-local name; a source in no group (a new one) compiles on its own. The
# plain build compiles source by source, which keeps each source including what it uses.
if(HV_SANITIZE)
  set(hv_unity_default ON)
else()
  set(hv_unity_default OFF)
endif()
option(HV_UNITY "Compile the groups of sources of cmake/unity_groups.cmake as one unit each" ${hv_unity_default})
# hv_unity_group(<target> <files...>): with HV_UNITY the files, all sources of the target,
# compile as one translation unit. Called once all targets exist.
function(hv_unity_group target)
  if(NOT HV_UNITY OR NOT TARGET ${target})
    return()
  endif()
  get_target_property(count ${target} HV_UNITY_GROUPS)
  if(NOT count)
    set(count 0)
  endif()
  math(EXPR count "${count} + 1")
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP HV_UNITY_GROUPS ${count})
  set_source_files_properties(${ARGN} TARGET_DIRECTORY ${target} PROPERTIES UNITY_GROUP ${target}_${count})
endfunction()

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

# With HV_PCH the test programs precompile GoogleTest and the standard headers most tests
# include: one precompiled header made once (hv_test_pch) that every test program uses, or,
# for a program that adds its own fixture headers (hv_tests' PCH argument), one of its own.
# With HV_FUZZ their own code skips the coverage instrumentation that only the fuzz targets
# use; in a sanitizer tree it skips UndefinedBehaviorSanitizer's checks, which only look at
# the code they are compiled into: the libraries and stand-ins a test runs keep them, and the
# test code keeps AddressSanitizer, so that an overrun of a test's own buffer by a library is
# still caught. All three cut the CI tree's compile time; none changes what the tests check
# of the libraries.
option(HV_PCH "Precompile the headers common to the test programs" OFF)
set(HV_TEST_PCH <gtest/gtest.h> <gmock/gmock.h> <string> <vector> <map> <memory> <functional>
    <filesystem> <cstring>)
# hv_test_code_options(<target>): the options of a test program's own code.
function(hv_test_code_options target)
  if(HV_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(HV_SANITIZE)
    target_compile_options(${target} PRIVATE -fno-sanitize=undefined)
  endif()
  if(HV_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    # Lets the compiler cache reuse what includes a precompiled header.
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()
if(HV_PCH)
  # Compiled as the test programs' sources are, position-independent executable code
  # included, so that theirs can use its precompiled header.
  set(hv_test_pch_source ${CMAKE_CURRENT_BINARY_DIR}/hv_test_pch.cpp)
  file(WRITE ${hv_test_pch_source} "")
  add_library(hv_test_pch OBJECT ${hv_test_pch_source})
  set_target_properties(hv_test_pch PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(hv_test_pch PRIVATE -fPIE)
  target_link_libraries(hv_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(hv_test_pch PRIVATE ${HV_TEST_PCH})
  hv_test_code_options(hv_test_pch)
endif()
# hv_test_options(<target> [PCH <headers...>]): the options of a test program.
function(hv_test_options target)
  cmake_parse_arguments(ARG "" "" "PCH" ${ARGN})
  if(HV_PCH AND ARG_PCH)
    target_precompile_headers(${target} PRIVATE ${HV_TEST_PCH} ${ARG_PCH})
  elseif(HV_PCH)
    target_precompile_headers(${target} REUSE_FROM hv_test_pch)
  endif()
  hv_test_code_options(${target})
endfunction()

# hv_library_pch(<target> <headers...>): with HV_PCH the library precompiles the headers
# most of its sources include (the CI tree), as the test programs do.
function(hv_library_pch target)
  if(NOT HV_PCH)
    return()
  endif()
  target_precompile_headers(${target} PRIVATE ${ARGN})
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(${target} PRIVATE -Xclang -fno-pch-timestamp)
  endif()
endfunction()

# hv_register_tests(<target> <label> [ALONE <tests...>]): registers a GoogleTest program with
# CTest under the label: each test on its own (the default), or with HV_TEST_SHARDS the
# program's tests in shards (one per four source files), so that a run starts a
# few processes per program rather than one per test. The ALONE tests depend on a fresh
# process (settings a process reads once) and always run by themselves. Without timings of an
# earlier run (a fresh clone) CTest starts the shards of the larger programs first, whose
# tests run against the stand-ins, so that none of them is left to run alone at the end.
option(HV_TEST_SHARDS "Run the tests of each test program in shards" OFF)
function(hv_register_tests target label)
  cmake_parse_arguments(ARG "" "" "ALONE" ${ARGN})
  if(NOT HV_TEST_SHARDS)
    gtest_discover_tests(${target}
      PROPERTIES LABELS ${label}
      DISCOVERY_MODE PRE_TEST
      DISCOVERY_TIMEOUT 60)
    return()
  endif()
  set(filter "*")
  if(ARG_ALONE)
    list(JOIN ARG_ALONE ":" alone)
    set(filter "-${alone}")
  endif()
  foreach(test ${ARG_ALONE})
    add_test(NAME ${test} COMMAND ${target} --gtest_filter=${test})
    set_tests_properties(${test} PROPERTIES LABELS ${label})
  endforeach()
  get_target_property(sources ${target} SOURCES)
  list(LENGTH sources count)
  math(EXPR shards "(${count} + 3) / 4")
  math(EXPR last "${shards} - 1")
  foreach(index RANGE ${last})
    set(name ${target}/${index})
    add_test(NAME ${name} COMMAND ${target} --gtest_filter=${filter} --gtest_brief=1)
    set_tests_properties(${name} PROPERTIES LABELS ${label} COST ${count}
      ENVIRONMENT "GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${index}")
  endforeach()
endfunction()

# hv_tests(<label> LIBS <libs...> [SOURCES <files...>] [PCH <headers...>] [ALONE <tests...>]):
# one GoogleTest executable from tests/*_test.cpp, registered with CTest under the label
# (the deliverable's name).
function(hv_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES;PCH;ALONE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  list(APPEND sources ${ARG_SOURCES})
  if(NOT sources)
    return()
  endif()
  add_executable(${label}_tests ${sources})
  target_link_libraries(${label}_tests PRIVATE ${ARG_LIBS} hvtesting GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  hv_test_options(${label}_tests PCH ${ARG_PCH})
  hv_register_tests(${label}_tests ${label} ALONE ${ARG_ALONE})
endfunction()

# hv_alloc_tests(<label> SOURCES <files...> LIBS <libs...>): a GoogleTest executable of its
# own, <label>_alloc_tests, whose global operator new can be made to fail
# (hvtest/failing_new.h), so that no other test runs under it; registered under the label.
# Its sources are named *_alloc_tests.cpp, outside the *_test.cpp globs of hv_tests.
function(hv_alloc_tests label)
  cmake_parse_arguments(ARG "" "" "LIBS;SOURCES" ${ARGN})
  add_executable(${label}_alloc_tests ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/testing/src/failing_new.cpp)
  target_link_libraries(${label}_alloc_tests PRIVATE ${ARG_LIBS} hvtesting GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  hv_test_options(${label}_alloc_tests)
  hv_register_tests(${label}_alloc_tests ${label})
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

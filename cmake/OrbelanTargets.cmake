# Test areas (test binaries without their "test_" prefix) that start threads, share state between them
# or test the queues themselves. Their tests carry the ctest label "concurrency", the target
# orbelan_concurrency_tests builds just them, and the tsan preset runs them:
#   cmake --build build/tsan --target orbelan_concurrency_tests && ctest --test-dir build/tsan -L concurrency
set(ORBELAN_CONCURRENCY_AREAS
  platform_dispatch platform_thread platform_net platform_system
  orbelan_Core orbelan_Utils orbelan_Networking orbelan_Networking_Client orbelan_Storage
  orbelan_Analytics orbelan_Analytics_Events orbelan_Analytics_Plugins orbelan_VAST
  orbelan_Ads_Banner orbelan_Ads_FullScreen orbelan_Ads_Images orbelan_Ads_Indexing orbelan_Ads_Native orbelan_Ads_Video
  orbelan_Orbelan)

# One test binary per directory: tests/ mirrors src/ and platform/, and every directory of tests/ that
# holds .cpp files (for example tests/platform/dispatch or tests/orbelan/Networking/Client) becomes
# test_<path with "_">, built from the .cpp files directly in it. Adding a test file needs no CMake edit.
function(orbelan_add_test_binaries root)
  add_custom_target(orbelan_concurrency_tests)
  set(labelled "")
  file(GLOB_RECURSE all_sources CONFIGURE_DEPENDS ${root}/*.cpp)
  # tests/browser holds programs that drive a real browser; CMakeLists.txt adds them on their own.
  list(FILTER all_sources EXCLUDE REGEX "/tests/browser/")
  set(directories "")
  foreach(source ${all_sources})
    get_filename_component(directory ${source} DIRECTORY)
    list(APPEND directories ${directory})
  endforeach()
  list(REMOVE_DUPLICATES directories)
  foreach(directory ${directories})
    file(GLOB sources CONFIGURE_DEPENDS ${directory}/*.cpp)
    file(RELATIVE_PATH area ${root} ${directory})
    string(REPLACE "/" "_" area "${area}")
    set(target test_${area})
    orbelan_add_test_binary(${target} ${root} "" ${sources})
    if("${area}" IN_LIST ORBELAN_CONCURRENCY_AREAS)
      add_dependencies(orbelan_concurrency_tests ${target})
      list(APPEND labelled "${area}")
    endif()
  endforeach()
  # A renamed or moved area must not silently drop out of the ThreadSanitizer run.
  foreach(area ${ORBELAN_CONCURRENCY_AREAS})
    if(NOT area IN_LIST labelled)
      message(FATAL_ERROR "Concurrency test area ${area} has no test directory; update ORBELAN_CONCURRENCY_AREAS")
    endif()
  endforeach()
endfunction()

# One test binary from sources, its tests named with prefix; the tests of the binary are discovered when they run.
function(orbelan_add_test_binary target root prefix)
  add_executable(${target} ${ARGN})
  orbelan_test_settings(${target} ${root})
  # A test program is compiled as one translation unit, so the test framework and the kit's heavy headers
  # are parsed once per directory, and without optimisation (the kit under test keeps its own flags):
  # together they halve the CPU time of compiling the tests from scratch.
  if(ORBELAN_UNITY_BUILD)
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE BATCH UNITY_BUILD_BATCH_SIZE 0)
    # gcc takes the included test files for headers and warns of every fixture in an anonymous namespace.
    if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
      target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
    endif()
  endif()
  target_compile_options(${target} PRIVATE -O0)
  # gcc reads a test's `if (c) EXPECT_...;` as a dangling else (the macro ends in one); braces keep it clean.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Werror=dangling-else)
  endif()
  # Tests keep their files in the build tree, never in the user's own sandbox.
  set(properties TIMEOUT 300 ENVIRONMENT "ORBELAN_SANDBOX=${CMAKE_BINARY_DIR}/test-sandbox")
  # The area is the target's name without "test_" (read before the test: a match's groups are set only
  # once its if has run).
  string(REGEX REPLACE "^test_" "" area "${target}")
  if("${area}" IN_LIST ORBELAN_CONCURRENCY_AREAS)
    list(APPEND properties LABELS concurrency)
  endif()
  gtest_discover_tests(${target} TEST_PREFIX "${prefix}" DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
    PROPERTIES ${properties})
endfunction()

# What a test program compiles and links with (the thread-safety check parses tests with the same).
function(orbelan_test_settings target root)
  target_include_directories(${target} PRIVATE ${root})
  target_link_libraries(${target} PRIVATE orbelan::internal orbelan::testing GTest::gtest GTest::gmock orbelan_test_main)
  target_compile_definitions(${target} PRIVATE ORBELAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
    ORBELAN_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures")
endfunction()

# Where the tape path is built, the JSON reader's and the model decoders' tests run once more against the
# reader built without it (its sources linked ahead of the library's own), as a simdjson whose tape differs
# would have it: test_json_without_tape.
function(orbelan_add_json_without_tape_tests source_dir)
  if(NOT ORBELAN_JSON_TAPE_USED)
    return()
  endif()
  file(GLOB reader_sources CONFIGURE_DEPENDS ${source_dir}/platform/json/*.cpp)
  list(FILTER reader_sources EXCLUDE REGEX "${ORBELAN_JSON_TAPE_SOURCES}")
  set(test_sources "")
  foreach(directory platform/json orbelan/Models/OpenRTB orbelan/Models/AdNetwork orbelan/Models/VAST)
    file(GLOB sources CONFIGURE_DEPENDS ${source_dir}/tests/${directory}/*.cpp)
    list(APPEND test_sources ${sources})
  endforeach()
  # The reader is compiled apart from the tests, with the kit's flags.
  add_library(test_json_without_tape_reader OBJECT ${reader_sources})
  target_link_libraries(test_json_without_tape_reader PRIVATE orbelan::platform)
  target_compile_definitions(test_json_without_tape_reader PRIVATE ORBELAN_JSON_TAPE=0)
  orbelan_add_test_binary(test_json_without_tape ${source_dir}/tests "WithoutTape."
    $<TARGET_OBJECTS:test_json_without_tape_reader> ${test_sources})
  target_compile_definitions(test_json_without_tape PRIVATE ORBELAN_JSON_TAPE=0)
endfunction()

# The lock annotations are checked before code generation, so the thread-safety build only parses: the
# kit's own sources, and the tests that annotate fields of their own. Build the target
# orbelan_thread_safety_check; it leaves no objects behind, so it checks again each time.
function(orbelan_add_thread_safety_check root kit_sources)
  file(GLOB_RECURSE test_sources CONFIGURE_DEPENDS ${root}/*.cpp)
  set(sources "")
  foreach(source ${test_sources})
    file(STRINGS ${source} annotated REGEX "GUARDED_BY|REQUIRES\\(|ACQUIRE\\(" LIMIT_COUNT 1)
    if(annotated)
      list(APPEND sources ${source})
    endif()
  endforeach()
  add_library(orbelan_thread_safety_check OBJECT EXCLUDE_FROM_ALL ${kit_sources})
  # The kit's files are parsed a folder at a time, as they are compiled; the tests, from several folders,
  # one by one.
  if(ORBELAN_UNITY_BUILD)
    set_target_properties(orbelan_thread_safety_check PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
  add_library(orbelan_thread_safety_check_tests OBJECT EXCLUDE_FROM_ALL ${sources})
  add_dependencies(orbelan_thread_safety_check orbelan_thread_safety_check_tests)
  foreach(target orbelan_thread_safety_check orbelan_thread_safety_check_tests)
    orbelan_test_settings(${target} ${root})
    target_compile_options(${target} PRIVATE -fsyntax-only)
  endforeach()
endfunction()

# A C program linked with the kit's shared library. clang brings the C++ half of its sanitizer runtimes,
# which the kit's objects call, only when the C++ driver links.
function(orbelan_link_c_host target)
  if(ORBELAN_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    set_target_properties(${target} PROPERTIES LINKER_LANGUAGE CXX)
  endif()
endfunction()

# Every bench/*.cpp is one Google Benchmark program.
function(orbelan_add_benchmarks root)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    # Raw expat is the baseline of the XML benchmarks.
    target_link_libraries(bench_${name} PRIVATE orbelan::internal orbelan::testing benchmark::benchmark EXPAT::EXPAT)
    target_compile_definitions(bench_${name} PRIVATE ORBELAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}")
  endforeach()
endfunction()

# Every fuzz/*.cpp is one libFuzzer target; needs clang.
function(orbelan_add_fuzzers root)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(fuzz_${name} ${src})
    target_compile_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE orbelan::internal)
  endforeach()
endfunction()

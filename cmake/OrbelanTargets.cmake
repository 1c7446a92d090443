# Test areas (test binaries without their "test_" prefix) that start threads, share state between them
# or test the queues themselves. Their tests carry the ctest label "concurrency", the target
# orbelan_concurrency_tests builds just them, and the tsan preset runs them:
#   cmake --build build/tsan --target orbelan_concurrency_tests && ctest --test-dir build/tsan -L concurrency
set(ORBELAN_CONCURRENCY_AREAS
  platform_dispatch platform_thread platform_net
  orbelan_Core orbelan_Utils orbelan_Networking orbelan_Storage orbelan_Auction)

# One test binary per area: every directory two levels below tests/ (for example
# tests/platform/dispatch or tests/orbelan/Core) becomes test_<level1>_<level2>,
# built from all .cpp files beneath it. Adding a test file needs no CMake edit.
function(orbelan_add_test_binaries root)
  add_custom_target(orbelan_concurrency_tests)
  set(labelled "")
  file(GLOB levels1 LIST_DIRECTORIES true ${root}/*)
  foreach(l1 ${levels1})
    if(NOT IS_DIRECTORY ${l1})
      continue()
    endif()
    file(GLOB levels2 LIST_DIRECTORIES true ${l1}/*)
    foreach(l2 ${levels2})
      if(NOT IS_DIRECTORY ${l2})
        continue()
      endif()
      file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${l2}/*.cpp)
      if(NOT sources)
        continue()
      endif()
      get_filename_component(n1 ${l1} NAME)
      get_filename_component(n2 ${l2} NAME)
      set(target test_${n1}_${n2})
      add_executable(${target} ${sources})
      target_include_directories(${target} PRIVATE ${root})
      target_link_libraries(${target} PRIVATE orbelan::sdk orbelan::testing GTest::gtest GTest::gmock GTest::gtest_main)
      target_compile_definitions(${target} PRIVATE ORBELAN_SOURCE_DIR="${CMAKE_SOURCE_DIR}"
        ORBELAN_FIXTURES_DIR="${CMAKE_SOURCE_DIR}/../shared/fixtures")
      set(properties TIMEOUT 300)
      if("${n1}_${n2}" IN_LIST ORBELAN_CONCURRENCY_AREAS)
        list(APPEND properties LABELS concurrency)
        add_dependencies(orbelan_concurrency_tests ${target})
        list(APPEND labelled "${n1}_${n2}")
      endif()
      gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES ${properties})
    endforeach()
  endforeach()
  # A renamed or moved area must not silently drop out of the ThreadSanitizer run.
  foreach(area ${ORBELAN_CONCURRENCY_AREAS})
    if(NOT area IN_LIST labelled)
      message(FATAL_ERROR "Concurrency test area ${area} has no test directory; update ORBELAN_CONCURRENCY_AREAS")
    endif()
  endforeach()
endfunction()

# Every bench/*.cpp is one Google Benchmark program.
function(orbelan_add_benchmarks root)
  file(GLOB sources CONFIGURE_DEPENDS ${root}/*.cpp)
  foreach(src ${sources})
    get_filename_component(name ${src} NAME_WE)
    add_executable(bench_${name} ${src})
    # Raw expat is the baseline of the XML benchmarks.
    target_link_libraries(bench_${name} PRIVATE orbelan::sdk orbelan::testing benchmark::benchmark EXPAT::EXPAT)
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
    target_link_libraries(fuzz_${name} PRIVATE orbelan::sdk)
  endforeach()
endfunction()

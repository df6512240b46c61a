# Tests of the plug-in under hostile use: empty ranges, racing first calls, results past the
# signed 32-bit length, and the command-line tool's error paths.

add_executable(codec_range_test codec_range_test.cpp)
target_link_libraries(codec_range_test PRIVATE quorvane_codecs GTest::gtest_main)
discover_tests(codec_range_test)

# First calls from several host threads at once, each round on a fresh private copy.
add_executable(first_use_threads_test first_use_threads_test.cpp)
target_link_libraries(first_use_threads_test PRIVATE standin GTest::gtest_main)
target_compile_definitions(first_use_threads_test PRIVATE QUORVANE_PLUGIN="$<TARGET_FILE:quorvane>")
add_dependencies(first_use_threads_test quorvane)
add_test(NAME first_use_threads_test COMMAND first_use_threads_test)

# Inputs over mappings of up to 2.8 GiB, through the methods and through every level's counts: a
# position-dependent executable leaves the 32-bit address space in one piece for them.
add_executable(oversize_result_test oversize_result_test.cpp)
target_link_libraries(oversize_result_test PRIVATE standin quorvane_codecs GTest::gtest_main)
target_compile_definitions(oversize_result_test PRIVATE QUORVANE_PLUGIN="$<TARGET_FILE:quorvane>")
target_link_options(oversize_result_test PRIVATE -no-pie)
add_dependencies(oversize_result_test quorvane)
discover_tests(oversize_result_test)

# The command-line tool's error paths, with a loadable plug-in that lacks the entry point and one
# whose method the host's audit faults. The sanitizer build skips the cases that limit the
# tool's memory, which its shadow memory would exhaust.
add_library(no_entry_plugin SHARED no_entry_plugin.cpp)
add_library(faulty_plugin SHARED faulty_plugin.cpp)
target_include_directories(faulty_plugin PRIVATE ${PROJECT_SOURCE_DIR})
add_test(NAME tool_errors_test
  COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool_errors_test.sh $<TARGET_FILE:quorvane-host>
          $<TARGET_FILE:no_entry_plugin> $<TARGET_FILE:faulty_plugin> $<BOOL:${QUORVANE_SANITIZE}>)

# The tool's peak memory on 100 MB inputs; the sanitizer build's allocator keeps freed memory.
if(NOT QUORVANE_SANITIZE)
  add_test(NAME tool_memory_test
    COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/tool_memory_test.sh $<TARGET_FILE:quorvane-host>)
  set_tests_properties(tool_memory_test PROPERTIES SKIP_RETURN_CODE 77)
endif()

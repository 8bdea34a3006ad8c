# Tests of minpaircost and pairtable through their loaded module files.
add_executable(pair_crosscheck_test pair_crosscheck_test.cpp)
target_compile_definitions(pair_crosscheck_test PRIVATE TOOLBOX_DIR="${TOOLBOX_DIR}")
target_link_libraries(pair_crosscheck_test PRIVATE mx mex GTest::gtest_main ${CMAKE_DL_LIBS})
add_dependencies(pair_crosscheck_test minpaircost_mexa64 pairtable_mexa64)
gtest_discover_tests(pair_crosscheck_test DISCOVERY_TIMEOUT 60)

# The out-of-memory test replaces malloc and free for its whole process,
# which a sanitizer's allocator does not allow.
if(NOT MRF_SANITIZE)
  add_executable(out_of_memory_test out_of_memory_test.cpp)
  target_compile_definitions(out_of_memory_test PRIVATE TOOLBOX_DIR="${TOOLBOX_DIR}")
  target_link_libraries(out_of_memory_test PRIVATE mx mex GTest::gtest_main ${CMAKE_DL_LIBS})
  set_target_properties(out_of_memory_test PROPERTIES ENABLE_EXPORTS ON)  # modules bind to its malloc
  add_dependencies(out_of_memory_test minpaircost_mexa64 pairtable_mexa64)
  gtest_discover_tests(out_of_memory_test DISCOVERY_TIMEOUT 60)
endif()

# Eight threads calling the built modules at once, compared with one
# thread (also run under ThreadSanitizer by the fuzz project).
add_executable(concurrency_test concurrency_test.cpp concurrency.cpp)
target_compile_definitions(concurrency_test PRIVATE TOOLBOX_DIR="${TOOLBOX_DIR}")
target_link_libraries(concurrency_test PRIVATE mx mex ${CMAKE_DL_LIBS} pthread)
foreach(m ${MRF_MODULES})
  add_dependencies(concurrency_test ${m}_mexa64)
endforeach()
add_test(NAME concurrency COMMAND concurrency_test)

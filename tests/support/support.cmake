# The test-support library of tests/support/: headers only, reached as
# "tests/support/..." from the source root, with the module list of
# cmake/modules.cmake passed in as MRF_MODULE_LIST. Included by the test
# build, the clang reliability build and the Windows sub-builds, after
# cmake/modules.cmake.
add_library(test_support INTERFACE)
target_include_directories(test_support INTERFACE ${MRF_SOURCE_ROOT})
string(REPLACE ";" "," mrf_module_list "${MRF_MODULES}")
target_compile_definitions(test_support INTERFACE MRF_MODULE_LIST=${mrf_module_list})

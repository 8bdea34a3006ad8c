# The modules, and the one function that makes a module library of any
# flavour. Included by the main build, the Windows sub-builds and the clang
# reliability build.
set(MRF_MODULES unarycost minpaircost pairtable)
# The 32-bit Windows build has only these.
set(MRF_WIN32_MODULES unarycost minpaircost)

get_filename_component(MRF_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)

# mrf_add_module(TARGET NAME name SUFFIX suffix DIR dir [SOURCES ...])
# A module library NAME+SUFFIX in DIR with no prefix, built from
# NAME.cpp of the source root (or from SOURCES) with every symbol hidden
# but the entry point. The kernels use no exceptions, so none of the C++
# runtime's unwinding support is linked in.
function(mrf_add_module target)
  cmake_parse_arguments(ARG "" "NAME;SUFFIX;DIR" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${MRF_SOURCE_ROOT}/${ARG_NAME}.cpp)
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${MRF_SOURCE_ROOT})
  target_compile_options(${target} PRIVATE -fno-exceptions)
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME} PREFIX "" SUFFIX ${ARG_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${ARG_DIR}
    CXX_VISIBILITY_PRESET hidden)
endfunction()

# The modules, the kernel library, and the one function that makes a module
# library of any flavour. Included by the main build, the Windows
# sub-builds and the clang reliability build, after cmake/common.cmake.
set(MRF_MODULES unarycost minpaircost pairtable)
# The 32-bit Windows build has only these.
set(MRF_WIN32_MODULES unarycost minpaircost)

# mrf_add_kernels(TARGET [OPTIONS ...])
# The static library of the kernels, which knows nothing of the host: the
# path choice, each kernel's dispatch, and each kernel's source compiled
# once per path of MRF_PATHS with MRF_PATH=name and the path's flags.
# OPTIONS are added to every source (a sanitizer's, say).
function(mrf_add_kernels target)
  cmake_parse_arguments(ARG "" "" "OPTIONS" ${ARGN})
  set(sources ${MRF_SOURCE_ROOT}/core/isa.cpp)
  foreach(m ${MRF_MODULES})
    list(APPEND sources ${MRF_SOURCE_ROOT}/kernels/${m}/dispatch.cpp)
    foreach(p ${MRF_PATHS})
      set(part ${target}_${m}_${p})
      add_library(${part} OBJECT ${MRF_SOURCE_ROOT}/kernels/${m}/${m}.cpp)
      target_compile_definitions(${part} PRIVATE MRF_PATH=${p})
      target_compile_options(${part} PRIVATE ${MRF_FLAGS_path-${p}})
      list(APPEND parts ${part})
      list(APPEND sources $<TARGET_OBJECTS:${part}>)
    endforeach()
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${MRF_SOURCE_ROOT})
  foreach(t ${target} ${parts})
    target_include_directories(${t} PRIVATE ${MRF_SOURCE_ROOT})
    target_compile_options(${t} PRIVATE -fno-exceptions ${ARG_OPTIONS})
    set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden)
  endforeach()
endfunction()

# mrf_add_module(TARGET NAME name SUFFIX suffix DIR dir KERNELS lib [SOURCES ...])
# A module library NAME+SUFFIX in DIR with no prefix, built from the
# gateway gateways/NAME.cpp (or from SOURCES) and the kernel library lib,
# with every symbol hidden but the entry point. The kernels use no
# exceptions, so none of the C++ runtime's unwinding support is linked in.
# It is linked in a folder of its own and then renamed into DIR from a
# temporary name there, so that a host that has the old file loaded keeps
# its mapping of it (a file written over in place would change under it).
function(mrf_add_module target)
  cmake_parse_arguments(ARG "" "NAME;SUFFIX;DIR;KERNELS" "SOURCES" ${ARGN})
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES ${MRF_SOURCE_ROOT}/gateways/${ARG_NAME}.cpp)
  endif()
  add_library(${target} MODULE ${ARG_SOURCES})
  target_include_directories(${target} PRIVATE ${MRF_SOURCE_ROOT})
  target_compile_options(${target} PRIVATE -fno-exceptions)
  if(ARG_KERNELS)
    target_link_libraries(${target} PRIVATE ${ARG_KERNELS})
  endif()
  set_target_properties(${target} PROPERTIES
    OUTPUT_NAME ${ARG_NAME} PREFIX "" SUFFIX ${ARG_SUFFIX}
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/linked/${target}
    CXX_VISIBILITY_PRESET hidden)
  set(file ${ARG_DIR}/${ARG_NAME}${ARG_SUFFIX})
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${ARG_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:${target}> ${file}.new
    COMMAND ${CMAKE_COMMAND} -E rename ${file}.new ${file}
    VERBATIM)
endfunction()

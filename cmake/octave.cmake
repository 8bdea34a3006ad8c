# Builds NAME.mex for GNU Octave from the gateway gateways/NAME.cpp built
# against Octave's mex.h, with the include and library paths that Octave's
# mkoctfile reports, and the kernel library.
find_program(MKOCTFILE mkoctfile REQUIRED)
execute_process(COMMAND ${MKOCTFILE} -p OCTINCLUDEDIR OUTPUT_VARIABLE OCT_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND ${MKOCTFILE} -p OCTLIBDIR OUTPUT_VARIABLE OCT_LIBDIR OUTPUT_STRIP_TRAILING_WHITESPACE)
find_program(OCTAVE_CLI octave-cli REQUIRED)

foreach(m ${MRF_MODULES})
  mrf_add_module(${m}_mex NAME ${m} SUFFIX .mex DIR ${TOOLBOX_DIR} KERNELS mrfkernels)
  target_compile_definitions(${m}_mex PRIVATE OCTAVE)
  target_include_directories(${m}_mex SYSTEM PRIVATE ${OCT_INCLUDE} ${OCT_INCLUDE}/..)
  target_link_directories(${m}_mex PRIVATE ${OCT_LIBDIR})
  target_link_libraries(${m}_mex PRIVATE octinterp octave)
  target_link_options(${m}_mex PRIVATE -Wl,-Bsymbolic)
endforeach()

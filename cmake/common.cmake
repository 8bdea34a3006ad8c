# Settings every build of the modules shares: Linux, Windows and the clang
# reliability build. The flags come from cmake/flags.txt, which the other
# build routes read too: MRF_FLAGS_<set> for each set there, MRF_PATHS the
# kernel paths of the target processor.
get_filename_component(MRF_SOURCE_ROOT ${CMAKE_CURRENT_LIST_DIR}/.. ABSOLUTE)
file(STRINGS ${MRF_SOURCE_ROOT}/cmake/flags.txt mrf_flag_lines REGEX "^[a-z0-9-]+:")
# A change there reconfigures the build, so that every object takes it.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${MRF_SOURCE_ROOT}/cmake/flags.txt)
set(MRF_ALL_PATHS)
foreach(line ${mrf_flag_lines})
  string(REGEX MATCH "^([a-z0-9-]+):(.*)$" unused "${line}")
  separate_arguments(flags UNIX_COMMAND "${CMAKE_MATCH_2}")
  set(MRF_FLAGS_${CMAKE_MATCH_1} ${flags})
  if(CMAKE_MATCH_1 MATCHES "^path-(.*)$")
    list(APPEND MRF_ALL_PATHS ${CMAKE_MATCH_1})
  endif()
endforeach()

if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64|i.86|x86)$")
  set(MRF_PATHS ${MRF_ALL_PATHS})
else()
  set(MRF_PATHS portable)
endif()

add_compile_options(-Wall -Wextra ${MRF_FLAGS_exact})
if(CMAKE_SIZEOF_VOID_P EQUAL 4 AND CMAKE_SYSTEM_PROCESSOR MATCHES "^(i.86|x86)$")
  add_compile_options(${MRF_FLAGS_exact-x86-32})
endif()

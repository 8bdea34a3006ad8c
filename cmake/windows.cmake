# The Windows modules, cross-built with Debian's mingw-w64 in one sub-build
# per target (build/win64, build/win32, see cmake/windows/), and their tests:
# the binary checks and the shared entry-point table run under Wine.
option(MRF_WINDOWS "Cross-build the Windows modules and test them under Wine" ON)
if(NOT MRF_WINDOWS OR MRF_SANITIZE)
  return()
endif()

include(ExternalProject)
if(MRF_TESTS)
  find_program(WINE wine REQUIRED)
  find_program(BASH bash REQUIRED)
endif()
set(WINE_PREFIX ${CMAKE_BINARY_DIR}/wineprefix)
set(WINE_ENV WINEPREFIX=${WINE_PREFIX} WINEDEBUG=-all "WINEDLLOVERRIDES=mscoree,mshtml=")

# One prefix per build folder, made (and its server started) before the
# first Wine test; the server is stopped after the last.
if(MRF_TESTS)
  add_test(NAME wine_prefix COMMAND ${BASH} ${CMAKE_SOURCE_DIR}/tests/windows/wine-prefix.sh ${WINE_PREFIX})
  set_tests_properties(wine_prefix PROPERTIES FIXTURES_SETUP wine TIMEOUT 900)
  add_test(NAME wine_stop COMMAND ${BASH} ${CMAKE_SOURCE_DIR}/tests/windows/wine-prefix.sh ${WINE_PREFIX} stop)
  set_tests_properties(wine_stop PROPERTIES FIXTURES_CLEANUP wine)
endif()

# libFuzzer's FuzzedDataProvider.h, for the replay of the fuzz corpus.
find_program(CLANGXX clang++)
if(CLANGXX)
  execute_process(COMMAND ${CLANGXX} -print-resource-dir OUTPUT_VARIABLE clang_resources OUTPUT_STRIP_TRAILING_WHITESPACE)
  find_file(FUZZ_PROVIDER_HEADER fuzzer/FuzzedDataProvider.h PATHS ${clang_resources}/include NO_DEFAULT_PATH)
endif()
if(NOT FUZZ_PROVIDER_HEADER)
  message(WARNING "no clang with fuzzer/FuzzedDataProvider.h: the fuzz corpus is not replayed under Wine")
endif()

# A Linux path as Wine sees it, on drive Z:.
function(wine_path out path)
  string(REPLACE "/" "\\" p "Z:${path}")
  set(${out} ${p} PARENT_SCOPE)
endfunction()

function(mrf_windows_target name toolchain triple suffix export)
  set(modules ${ARGN})
  set(dir ${CMAKE_BINARY_DIR}/${name})
  ExternalProject_Add(${name}
    SOURCE_DIR ${CMAKE_SOURCE_DIR}/cmake/windows
    BINARY_DIR ${dir}
    CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_SOURCE_DIR}/cmake/${toolchain} -DCMAKE_BUILD_TYPE=Release
    CMAKE_CACHE_ARGS -DMRF_ROOT:PATH=${CMAKE_SOURCE_DIR} -DTOOLBOX_DIR:PATH=${TOOLBOX_DIR}
                     -DMEX_SUFFIX:STRING=${suffix} -DMRF_WIN_MODULES:STRING=${modules}
                     -DFUZZ_PROVIDER_HEADER:FILEPATH=${FUZZ_PROVIDER_HEADER}
    BUILD_ALWAYS ON
    INSTALL_COMMAND "")
  if(NOT MRF_TESTS)
    return()
  endif()

  find_program(OBJDUMP_${name} ${triple}-objdump REQUIRED)
  foreach(m ${modules})
    add_test(NAME binary_${m}_${name}
             COMMAND ${BASH} ${CMAKE_SOURCE_DIR}/tests/check_mexw.sh ${OBJDUMP_${name}} ${TOOLBOX_DIR}/${m}${suffix}
                     ${export} ${CMAKE_SOURCE_DIR}/cmake/windows/libmx.def ${CMAKE_SOURCE_DIR}/cmake/windows/libmex.def)
  endforeach()
  # The check itself must see a wrong export table and imports.
  add_test(NAME binary_check_rejects_${name}
           COMMAND ${BASH} ${CMAKE_SOURCE_DIR}/tests/check_mexw.sh ${OBJDUMP_${name}} ${dir}/bin/libmx.dll
                   ${export} ${CMAKE_SOURCE_DIR}/cmake/windows/libmx.def ${CMAKE_SOURCE_DIR}/cmake/windows/libmex.def)
  set_tests_properties(binary_check_rejects_${name} PROPERTIES WILL_FAIL TRUE)

  wine_path(toolbox ${TOOLBOX_DIR})
  add_test(NAME wine_entry_${name} COMMAND ${WINE} ${dir}/bin/entry_driver.exe ${toolbox} ${modules})
  # Every case against a module that crashes: each must fail, and the run
  # must go on to its end.
  wine_path(crashing ${dir}/bin/crashing_module${suffix})
  add_test(NAME wine_crash_${name} COMMAND ${WINE} ${dir}/bin/entry_driver.exe ${toolbox} unarycost=${crashing})
  set_tests_properties(wine_crash_${name} PROPERTIES
    PASS_REGULAR_EXPRESSION "crashed, exit code 0xc000001d.*crashed, exit code 0xc0000005.*unarycost: 0 of [1-9][0-9]* cases passed")
  # Eight threads calling the modules at once, compared with one thread.
  add_test(NAME wine_concurrency_${name} COMMAND ${WINE} ${dir}/bin/concurrency_driver.exe ${toolbox} ${modules})
  set(wine_tests wine_entry_${name} wine_crash_${name} wine_concurrency_${name})
  # The committed fuzz corpus, with the fuzz targets' checks.
  if(FUZZ_PROVIDER_HEADER)
    wine_path(corpora ${CMAKE_SOURCE_DIR}/fuzz/corpus)
    add_test(NAME wine_replay_${name} COMMAND ${WINE} ${dir}/bin/replay_driver.exe ${toolbox} ${modules} -- ${corpora})
    # Every input against a module that leaks must fail on the leak.
    wine_path(leaking ${dir}/bin/leaking_module${suffix})
    add_test(NAME wine_replay_leak_${name}
             COMMAND ${WINE} ${dir}/bin/replay_driver.exe ${toolbox} unarycost=${leaking} -- ${corpora})
    set_tests_properties(wine_replay_leak_${name} PROPERTIES
      PASS_REGULAR_EXPRESSION "FAIL input [^\n]*unarycost[^\n]*: left 1 scratch allocation\\(s\\) unreleased.*unarycost: 0 of [1-9][0-9]* cases passed")
    list(APPEND wine_tests wine_replay_${name} wine_replay_leak_${name})
  endif()
  set_tests_properties(${wine_tests} PROPERTIES
    FIXTURES_REQUIRED wine ENVIRONMENT "${WINE_ENV}" TIMEOUT 600)
endfunction()

mrf_windows_target(win64 mingw-x86_64.cmake x86_64-w64-mingw32 .mexw64 mexFunction ${MRF_MODULES})
mrf_windows_target(win32 mingw-i686.cmake i686-w64-mingw32 .mexw32 _mexFunction ${MRF_WIN32_MODULES})

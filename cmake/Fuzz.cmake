# Fuzz targets are built by clang with libFuzzer in a sub-build of the same sources.
if(KORVELAV_FUZZ_BUILD)
  # Inside the sub-build: instrument everything a fuzz target links.
  add_compile_options(-fsanitize=address,undefined,fuzzer-no-link -fno-sanitize-recover=undefined
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(korvelav_fuzzers)
  return()
endif()

find_program(KORVELAV_CLANGXX NAMES clang++ clang++-14 PATHS /usr/bin)
find_program(KORVELAV_CLANG NAMES clang clang-14 PATHS /usr/bin)
set(fuzz_default OFF)
if(KORVELAV_CLANGXX AND KORVELAV_CLANG AND KORVELAV_BUILD_TESTS)
  set(fuzz_default ON)
endif()
option(KORVELAV_FUZZ "Build the libFuzzer targets with clang and run them in ctest" ${fuzz_default})
set(KORVELAV_FUZZ_BIN ${CMAKE_BINARY_DIR}/fuzz/bin)

if(KORVELAV_FUZZ)
  include(ExternalProject)
  set(fuzz_args
    -G ${CMAKE_GENERATOR}
    -DCMAKE_BUILD_TYPE=Debug
    -DCMAKE_C_FLAGS=-O1\ -g
    -DCMAKE_CXX_FLAGS=-O1\ -g
    -DCMAKE_C_COMPILER=${KORVELAV_CLANG}
    -DCMAKE_CXX_COMPILER=${KORVELAV_CLANGXX}
    -DKORVELAV_FUZZ_BUILD=ON
    -DKORVELAV_BUILD_TESTS=ON
    -DKORVELAV_BUILD_BENCH=OFF)
  if(CMAKE_CXX_COMPILER_LAUNCHER)
    list(APPEND fuzz_args -DCMAKE_CXX_COMPILER_LAUNCHER=${CMAKE_CXX_COMPILER_LAUNCHER}
                          -DCMAKE_C_COMPILER_LAUNCHER=${CMAKE_C_COMPILER_LAUNCHER})
  endif()
  ExternalProject_Add(korvelav_fuzz_build
    SOURCE_DIR ${CMAKE_SOURCE_DIR}
    BINARY_DIR ${CMAKE_BINARY_DIR}/fuzz
    CMAKE_ARGS ${fuzz_args}
    BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target korvelav_fuzzers
    INSTALL_COMMAND ""
    BUILD_ALWAYS ON)
endif()

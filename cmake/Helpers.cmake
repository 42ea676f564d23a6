# Warnings for our own targets; dependencies come in as SYSTEM includes.
add_library(korvelav_warnings INTERFACE)
target_compile_options(korvelav_warnings INTERFACE -Wall -Wextra)
# The class-library wrappers' Create members hide CWnd::Create with their own signatures, as the
# library they mirror does; clang's -Wall warns of that, g++'s does not.
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
  target_compile_options(korvelav_warnings INTERFACE -Wno-overloaded-virtual)
endif()

# Adds each listed folder that has a CMakeLists.txt, in the order given.
function(korvelav_add_subdirs)
  foreach(dir IN LISTS ARGN)
    if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/CMakeLists.txt)
      add_subdirectory(${dir})
    endif()
  endforeach()
endfunction()

# Adds every immediate subfolder that has a CMakeLists.txt, sorted by name.
function(korvelav_add_all_subdirs)
  file(GLOB children RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# Test programs with cases that run as root only; without root those cases skip and say why.
set(KORVELAV_ROOT_TEST_PROGRAMS
  contract_limits_test contract_transport_test
  ovraux_launcher_test ovraux_program_test ovraux_sender_test ovraux_service_test ovraux_statistics_test
  ovrcorp_autorun_loop_tests ovrcorp_autorun_scm_tests ovrcorp_filemonitor_tests ovrcorp_package_test
  ovrcorp_performers_test ovrcorp_quarantine_tests ovrcorp_rpc_handler_test ovrcorp_service_test
  ovrcorp_tasks_scan_test
  platform_proc_tests platform_qsc_tests platform_scm_test)

# korvelav_add_test(NAME SOURCES a.cpp b.cpp LIBS lib1 lib2 [LABELS l1 l2] [SKIPPABLE])
# A GoogleTest program; its cases are listed when ctest runs, not at build time. A SKIPPABLE
# program's cases report themselves skipped by ending with exit code 77 (a server it needs is
# not installed).
function(korvelav_add_test name)
  cmake_parse_arguments(T "SKIPPABLE" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT KORVELAV_BUILD_TESTS)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main korvelav_warnings)
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  # Every program is a unit test but the end-to-end ones; a program with cases that need root
  # (they report themselves skipped otherwise) carries "root" as well.
  set(labels ${T_LABELS})
  if(NOT "e2e" IN_LIST labels)
    list(APPEND labels unit)
  endif()
  if(name IN_LIST KORVELAV_ROOT_TEST_PROGRAMS)
    list(APPEND labels root)
  endif()
  list(REMOVE_DUPLICATES labels)
  set(skip)
  if(T_SKIPPABLE)
    set(skip SKIP_RETURN_CODE 77)
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60 PROPERTIES TIMEOUT 300 ${skip})
  # The discovery's PROPERTIES cannot carry a list, so the labels are set by a script of our own
  # that ctest reads after the discovered cases (their names are in <name>_TESTS).
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(CONFIGURE OUTPUT ${label_script} @ONLY CONTENT
    "if(@name@_TESTS)\n  set_tests_properties(\${@name@_TESTS} PROPERTIES LABELS \"@labels@\")\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# korvelav_add_fuzz(NAME name SOURCES fuzz.cpp... [LIBS lib...] [SEEDS folder] [SECONDS n])
# A libFuzzer target. The project builds with g++; fuzz targets need clang, so the main build
# configures the same sources again with clang in build/fuzz (KORVELAV_FUZZ_BUILD), where each
# call makes an instrumented executable, and here each call adds a ctest case that runs that
# executable for its bounded time (label "fuzz"). Without clang the case reports itself skipped.
function(korvelav_add_fuzz)
  cmake_parse_arguments(F "" "NAME;SEEDS;SECONDS" "SOURCES;LIBS" ${ARGN})
  if(NOT F_SECONDS)
    set(F_SECONDS 20)
  endif()
  if(F_SEEDS AND NOT IS_ABSOLUTE "${F_SEEDS}")
    set(F_SEEDS "${CMAKE_CURRENT_SOURCE_DIR}/${F_SEEDS}")
  endif()
  if(KORVELAV_FUZZ_BUILD)
    add_executable(${F_NAME} ${F_SOURCES})
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    add_dependencies(korvelav_fuzzers ${F_NAME})
  elseif(KORVELAV_BUILD_TESTS AND KORVELAV_FUZZ)
    add_test(NAME fuzz.${F_NAME}
      COMMAND sh ${CMAKE_SOURCE_DIR}/cmake/run-fuzz.sh ${KORVELAV_FUZZ_BIN}/${F_NAME}
              ${CMAKE_CURRENT_BINARY_DIR}/fuzz-${F_NAME} ${F_SECONDS} "${F_SEEDS}")
    set_tests_properties(fuzz.${F_NAME} PROPERTIES
      SKIP_RETURN_CODE 77 TIMEOUT 600 LABELS fuzz)
  endif()
endfunction()

# korvelav_add_resources(TARGET script.json [LAYER])
# Compiles a resource script with tools/mkres and links the resources into TARGET; with LAYER
# they are the windowing layer's own module (platform/ui only).
function(korvelav_add_resources target script)
  cmake_parse_arguments(R "LAYER" "" "" ${ARGN})
  get_filename_component(script_abs ${script} ABSOLUTE)
  get_filename_component(stem ${script} NAME_WE)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/${target}_${stem}_res.cpp)
  set(layer_flag)
  if(R_LAYER)
    set(layer_flag --layer)
  endif()
  add_custom_command(OUTPUT ${out}
    COMMAND mkres ${layer_flag} ${script_abs} ${out} ${out}.d
    DEPENDS mkres ${script_abs}
    DEPFILE ${out}.d
    COMMENT "Compiling resources ${script}")
  target_sources(${target} PRIVATE ${out})
endfunction()

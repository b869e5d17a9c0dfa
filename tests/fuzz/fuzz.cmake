# SPDX-License-Identifier: GPL-3.0-or-later
# The fuzz targets in tests/fuzz/targets/fuzz_NAME.cpp, each with its corpus in
# tests/fuzz/corpus/NAME/. With KYVEL_FUZZ (clang) each is a libFuzzer program that
# tests/fuzz/run drives; in every other build each replays its corpus once as a test.
file(GLOB fuzz_target_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tests/fuzz/targets/fuzz_*.cpp)
set(fuzz_targets)
foreach(src IN LISTS fuzz_target_sources)
  get_filename_component(target ${src} NAME_WE)
  string(REGEX REPLACE "^fuzz_" "" name ${target})
  if(KYVEL_FUZZ)
    add_executable(${target} ${src})
    target_link_options(${target} PRIVATE -fsanitize=fuzzer)
  else()
    add_executable(${target} ${src} ${CMAKE_SOURCE_DIR}/tests/fuzz/targets/replay_main.cpp)
    add_test(NAME fuzz.${name}.corpus
             COMMAND ${target} ${CMAKE_SOURCE_DIR}/tests/fuzz/corpus/${name})
    set_tests_properties(fuzz.${name}.corpus PROPERTIES TIMEOUT 300)
  endif()
  target_link_libraries(${target} PRIVATE kyvelcore)
  target_include_directories(${target} PRIVATE ${CMAKE_SOURCE_DIR}/tests/fuzz/targets ${CMAKE_SOURCE_DIR}/tests)
  list(APPEND fuzz_targets ${target})
endforeach()
add_custom_target(fuzz_targets DEPENDS ${fuzz_targets})

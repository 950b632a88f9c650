# Helpers shared by every library folder.
#
#   vorsk_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
#   vorsk_tests(name [SERIAL] SOURCES ... [DEPS ...] [LABELS ...])-> <name>_tests, one CTest entry per test
#   vorsk_bench(name SOURCES ... [DEPS ...])                     -> <name>_bench (when VORSK_BENCH)
#   vorsk_fuzz(name SOURCE file [DEPS ...] [CORPUS dir])         -> replay test in ctest; libFuzzer binary when VORSK_FUZZ
#   vorsk_shaders(target NAMESPACE ns SOURCES ...)               -> GLSL compiled to SPIR-V, embedded (cmake/shaders.cmake)
#   vorsk_trim_test_debug_info()                                 -> after every folder: test targets get VORSK_TEST_DEBUG (-g0)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/shaders.cmake)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(VORSK_BENCH)
  find_package(benchmark REQUIRED)
endif()

set(VORSK_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
if(VORSK_FUZZ)
  # Fuzz builds use clang 14, which cannot compile libstdc++ 12's <expected>: a stand-in
  # header comes first on the include path, and every library is instrumented.
  add_compile_options(-isystem ${PROJECT_SOURCE_DIR}/base/testing/compat -fsanitize=fuzzer-no-link)
  set(VORSK_SANITIZE ON)
endif()
if(VORSK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

function(vorsk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VORSK_WARNINGS})
  # DEPS are what the sources use; PUBLIC_DEPS what the headers expose to users too.
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

function(vorsk_tests name)
  cmake_parse_arguments(A "SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name}_tests ${A_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name}_tests PRIVATE ${VORSK_WARNINGS})
  target_link_libraries(${name}_tests PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  # A GTEST_SKIP (no GPU, no display) shows as skipped, not as passed.
  set(props SKIP_REGULAR_EXPRESSION "\\[  SKIPPED \\]")
  # SERIAL: tests that read the screen or send keys need the display to themselves (no window
  # manager: other tests' windows overlap theirs and take the keyboard).
  if(A_SERIAL)
    list(APPEND props RUN_SERIAL TRUE)
  endif()
  if(A_LABELS)
    # Escaped: a bare list would be spread over the property pairs.
    string(REPLACE ";" "\\;" labels "${A_LABELS}")
    list(APPEND props LABELS "${labels}")
  endif()
  gtest_discover_tests(${name}_tests WORKING_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR} DISCOVERY_MODE PRE_TEST
    DISCOVERY_TIMEOUT 60 PROPERTIES ${props})
endfunction()

function(vorsk_bench name)
  if(NOT VORSK_BENCH)
    return()
  endif()
  cmake_parse_arguments(A "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name}_bench ${A_SOURCES})
  target_include_directories(${name}_bench PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name}_bench PRIVATE ${A_DEPS} benchmark::benchmark benchmark::benchmark_main)
endfunction()

# A fuzz target is one file defining LLVMFuzzerTestOneInput. Ordinary builds link it to a
# driver that replays the corpus, so ctest keeps every saved input passing.
function(vorsk_fuzz name)
  cmake_parse_arguments(A "" "SOURCE;CORPUS" "DEPS" ${ARGN})
  if(VORSK_FUZZ)
    add_executable(${name}_fuzz ${A_SOURCE})
    target_include_directories(${name}_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}_fuzz PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}_fuzz PRIVATE ${A_DEPS})
  else()
    add_executable(${name}_replay ${A_SOURCE} ${PROJECT_SOURCE_DIR}/base/testing/fuzz_replay_main.cpp)
    target_include_directories(${name}_replay PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name}_replay PRIVATE ${A_DEPS})
    if(A_CORPUS)
      add_test(NAME ${name}_corpus COMMAND ${name}_replay ${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS})
    endif()
  endif()
endfunction()

# Test and bench objects instantiate whole libraries' templates for their own types; with
# full debug information they are twenty times their code's size and a large part of the
# build. A failing test names its file and line without it, and libraries and programs keep
# the build type's full information. -g1 gives tests line tables; empty, full information.
set(VORSK_TEST_DEBUG "-g0" CACHE STRING "Debug information flags (a list) for test and bench targets")

# A test target: a test, bench or corpus-replay binary, a test support library (*testing),
# or a program built from a testing/ folder (the applications that tests drive).
function(vorsk_is_test_target target out)
  get_target_property(type ${target} TYPE)
  set(test OFF)
  if(type MATCHES "EXECUTABLE|LIBRARY" AND NOT type STREQUAL "INTERFACE_LIBRARY")
    if(target MATCHES "(_tests|_bench|_replay|[-_]testing)$")
      set(test ON)
    else()
      get_target_property(sources ${target} SOURCES)
      foreach(source IN LISTS sources)
        if(source MATCHES "(^|/)testing/")
          set(test ON)
        endif()
      endforeach()
    endif()
  endif()
  set(${out} ${test} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists: walks every folder, so that targets made
# with add_executable as well as with the helpers above are covered.
function(vorsk_trim_test_debug_info)
  if(NOT VORSK_TEST_DEBUG)
    return()
  endif()
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
      vorsk_is_test_target(${target} test)
      if(test)
        # After the build type's -g on the command line, so this level wins.
        foreach(flag IN LISTS VORSK_TEST_DEBUG)
          target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${flag}>")
        endforeach()
      endif()
    endforeach()
  endwhile()
endfunction()

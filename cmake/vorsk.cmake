# Helpers shared by every library folder.
#
#   vorsk_library(name SOURCES ... [DEPS ...] [PUBLIC_DEPS ...])
#   vorsk_tests(name [SERIAL] SOURCES ... [DEPS ...] [LABELS ...])-> <name>_tests, one CTest entry per test
#   vorsk_gtest_verdict(target)                                  -> ctest passes the GoogleTest binary's runs only when GoogleTest did
#   vorsk_gtest_verdicts()                                       -> after every folder: the same for every other GoogleTest binary
#   add_test(...)                                                -> CMake's, its command kept for vorsk_gtest_verdicts
#   vorsk_bench(name SOURCES ... [DEPS ...])                     -> <name>_bench (when VORSK_BENCH)
#   vorsk_fuzz(name SOURCE file [DEPS ...] [CORPUS dir])         -> replay test in ctest; libFuzzer binary when VORSK_FUZZ
#   vorsk_shaders(target NAMESPACE ns SOURCES ...)               -> GLSL compiled to SPIR-V, embedded (cmake/shaders.cmake)
#   vorsk_trim_test_debug_info()                                 -> after every folder: test targets get VORSK_TEST_DEBUG (-g0), all but what benches run VORSK_TEST_OPT (-Og)
#   vorsk_share_test_headers()                                   -> after every folder: test and bench binaries share precompiled headers, tests unity builds
#   vorsk_unity_libraries()                                      -> after every folder: libraries compile as unity files (VORSK_LIB_UNITY)
include(GoogleTest)
include(${CMAKE_CURRENT_LIST_DIR}/shaders.cmake)
find_package(GTest REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
if(VORSK_BENCH)
  find_package(benchmark REQUIRED)
endif()

set(VORSK_WARNINGS -Wall -Wextra -Wno-unused-parameter -Wno-missing-field-initializers)
# A test binary links in a quarter of GNU ld's time with lld, and the build links some 150.
option(VORSK_LLD "Link with lld when the compiler accepts it" ON)
if(VORSK_LLD)
  include(CheckLinkerFlag)
  check_linker_flag(CXX -fuse-ld=lld VORSK_HAS_LLD)
  if(VORSK_HAS_LLD)
    add_link_options(-fuse-ld=lld)
  endif()
endif()
if(VORSK_FUZZ)
  # Fuzz builds use clang 14, which cannot compile libstdc++ 12's <expected>: a stand-in
  # header comes first on the include path, and every library is instrumented.
  add_compile_options(-isystem ${PROJECT_SOURCE_DIR}/base/testing/compat -fsanitize=fuzzer-no-link)
  set(VORSK_SANITIZE ON)
endif()
if(VORSK_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  # Every program, tests and the programs they start, gets the leak checker's view of the
  # system libraries (cmake/sanitizer.cpp); linked once all folders have made their targets.
  add_library(vorsk_sanitizer OBJECT ${CMAKE_CURRENT_LIST_DIR}/sanitizer.cpp)
  function(vorsk_sanitizer_programs)
    vorsk_all_targets(targets)
    foreach(target IN LISTS targets)
      get_target_property(type ${target} TYPE)
      if(type STREQUAL "EXECUTABLE")
        target_link_libraries(${target} PRIVATE vorsk_sanitizer)
      endif()
    endforeach()
  endfunction()
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL vorsk_sanitizer_programs)
endif()

function(vorsk_library name)
  cmake_parse_arguments(A "" "" "SOURCES;DEPS;PUBLIC_DEPS" ${ARGN})
  add_library(${name} ${A_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  target_compile_options(${name} PRIVATE ${VORSK_WARNINGS})
  # DEPS are what the sources use; PUBLIC_DEPS what the headers expose to users too.
  target_link_libraries(${name} PUBLIC ${A_PUBLIC_DEPS} PRIVATE ${A_DEPS})
endfunction()

# ctest judges a test by its exit status alone, and a GoogleTest binary that ends early with
# status 0 (an exit midway, a fiber that returns into glibc's exit) would pass. Its runs go
# through a launcher that fails a run GoogleTest did not finish, in which it ran no test or
# whose report holds a failure (cmake/gtest_verdict.c), as the target's emulator:
# gtest_discover_tests runs discovery and the tests it adds through it, and add_test a
# command that names the target. Discovery reads it when it is declared; add_test takes no
# generator expression there, hence the fixed path.
add_executable(vorsk_gtest_verdict ${CMAKE_CURRENT_LIST_DIR}/gtest_verdict.c)
target_compile_options(vorsk_gtest_verdict PRIVATE ${VORSK_WARNINGS})
set_target_properties(vorsk_gtest_verdict PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR})
set(VORSK_GTEST_VERDICT ${PROJECT_BINARY_DIR}/vorsk_gtest_verdict ${PROJECT_BINARY_DIR}/Testing/gtest)
function(vorsk_gtest_verdict target)
  set_target_properties(${target} PROPERTIES CROSSCOMPILING_EMULATOR "${VORSK_GTEST_VERDICT}")
  add_dependencies(${target} vorsk_gtest_verdict)
endfunction()

# add_test as CMake's, remembering each test's command for vorsk_gtest_verdicts. A command
# that is $<TARGET_FILE:t> of an executable of the build becomes t: add_test prepends the
# emulator of a target it is named, never of its file. Arguments pass on unchanged, empty ones
# and ones with semicolons too.
function(add_test)
  set(code "")
  set(name "")
  set(words "")
  set(in_command OFF)
  set(first OFF)
  set(by_name OFF)
  if(ARGC GREATER 0 AND ARGV0 STREQUAL "NAME")
    set(by_name ON)
  endif()
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 0 ${last})
    set(arg "${ARGV${i}}")
    if(NOT by_name)
      # add_test(name command args...): no target names there, no generator expressions.
      if(i EQUAL 0)
        set(name "${arg}")
      else()
        list(APPEND words "${arg}")
      endif()
    elseif(i EQUAL 1)
      set(name "${arg}")
    elseif(arg STREQUAL "COMMAND")
      set(in_command ON)
      set(first ON)
    elseif(arg MATCHES "^(CONFIGURATIONS|WORKING_DIRECTORY|COMMAND_EXPAND_LISTS)$")
      set(in_command OFF)
    elseif(in_command)
      if(first AND arg MATCHES "^\\$<TARGET_FILE:([A-Za-z0-9_.+-]+)>$")
        set(target ${CMAKE_MATCH_1})
        if(TARGET ${target})
          get_target_property(type ${target} TYPE)
          get_target_property(imported ${target} IMPORTED)
          if(type STREQUAL "EXECUTABLE" AND NOT imported)
            set(arg ${target})
          endif()
        endif()
      endif()
      set(first OFF)
      list(APPEND words "${arg}")
    endif()
    set(eq "")
    while(arg MATCHES "\\]${eq}\\]")
      string(APPEND eq "=")
    endwhile()
    string(APPEND code " [${eq}[${arg}]${eq}]")
  endforeach()
  cmake_language(EVAL CODE "_add_test(${code})")
  get_property(count GLOBAL PROPERTY VORSK_TEST_COUNT)
  if(NOT count)
    set(count 0)
  endif()
  set_property(GLOBAL PROPERTY VORSK_TEST_${count}_NAME "${name}")
  set_property(GLOBAL PROPERTY VORSK_TEST_${count}_COMMAND "${words}")
  math(EXPR count "${count} + 1")
  set_property(GLOBAL PROPERTY VORSK_TEST_COUNT ${count})
endfunction()

# Whether `target` links GoogleTest, in any way: an imported GTest:: target, the library's
# name, file or -l flag, directly or through the libraries it links.
function(vorsk_links_gtest target out)
  set(gtest "^(GTest::.+|g(test|mock)(_main)?|-lg(test|mock)(_main)?|.*/libg(test|mock)(_main)?[.](a|so[.0-9]*))$")
  set(todo "")
  foreach(property LINK_LIBRARIES LINK_OPTIONS)
    get_target_property(more ${target} ${property})
    if(more)
      list(APPEND todo ${more})
    endif()
  endforeach()
  set(seen "")
  set(found OFF)
  while(todo)
    list(POP_FRONT todo t)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.+)>$" "\\1" t "${t}")
    if(t MATCHES "${gtest}")
      set(found ON)
      break()
    endif()
    if(t STREQUAL "" OR t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    foreach(property ALIASED_TARGET INTERFACE_LINK_LIBRARIES INTERFACE_LINK_OPTIONS)
      get_target_property(more ${t} ${property})
      if(more)
        list(APPEND todo ${more})
      endif()
    endforeach()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every GoogleTest binary that has no launcher yet, once every folder has made its targets
# and tests: those that add_test runs get it here; one that was discovered without it, or a
# test that runs one other than as its command (a script, a file path), where no emulator
# comes, stops the configuration.
function(vorsk_gtest_verdicts)
  vorsk_all_targets(targets)
  set(binaries "")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "EXECUTABLE")
      continue()
    endif()
    vorsk_links_gtest(${target} gtest)
    if(NOT gtest)
      continue()
    endif()
    list(APPEND binaries ${target})
    get_target_property(launcher ${target} CROSSCOMPILING_EMULATOR)
    if(launcher)
      continue()
    endif()
    get_target_property(discovered ${target} CTEST_DISCOVERED_TEST_COUNTER)
    if(discovered)
      message(FATAL_ERROR "${target}: tests discovered before vorsk_gtest_verdict(${target})")
    endif()
    vorsk_gtest_verdict(${target})
  endforeach()
  get_property(count GLOBAL PROPERTY VORSK_TEST_COUNT)
  if(NOT count)
    return()
  endif()
  math(EXPR last "${count} - 1")
  foreach(i RANGE 0 ${last})
    get_property(name GLOBAL PROPERTY VORSK_TEST_${i}_NAME)
    get_property(words GLOBAL PROPERTY VORSK_TEST_${i}_COMMAND)
    if(NOT words)
      continue()
    endif()
    list(GET words 0 command)
    if(command IN_LIST binaries)
      continue()
    endif()
    string(REPLACE ";" " " launcher "${VORSK_GTEST_VERDICT}")
    foreach(word IN LISTS words)
      # Whoever puts the launcher first has seen to it.
      if(word MATCHES "(^|/)vorsk_gtest_verdict$|^\\$<TARGET_FILE:vorsk_gtest_verdict>$")
        break()
      endif()
      foreach(binary IN LISTS binaries)
        get_target_property(file ${binary} OUTPUT_NAME)
        if(NOT file)
          set(file ${binary})
        endif()
        string(FIND "${word}" "$<TARGET_FILE:${binary}>" at)
        get_filename_component(leaf "${word}" NAME)
        if(at GREATER -1 OR (word MATCHES "/" AND leaf STREQUAL file))
          message(FATAL_ERROR "Test ${name} runs the GoogleTest binary ${binary} other than as its "
            "command, and ctest would pass its early end: add_test(NAME ${name} COMMAND ${binary} ...), "
            "or ${launcher} before it")
        endif()
      endforeach()
    endforeach()
  endforeach()
endfunction()

function(vorsk_tests name)
  cmake_parse_arguments(A "SERIAL" "" "SOURCES;DEPS;LABELS" ${ARGN})
  add_executable(${name}_tests ${A_SOURCES})
  target_include_directories(${name}_tests PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(${name}_tests PRIVATE ${VORSK_WARNINGS})
  target_link_libraries(${name}_tests PRIVATE ${A_DEPS} GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
  vorsk_gtest_verdict(${name}_tests)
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
# Tests exercise libraries built at the build type's level; their own code (bodies, fixtures,
# the templates they instantiate) needs no more than -Og, which compiles a test file in a
# tenth to a quarter less time than -O1 (-O0 is slower than both: it emits far more code).
# Benchmarks and the test support they link keep the build type's level, so that their
# figures mean what the libraries do.
set(VORSK_TEST_OPT "-Og" CACHE STRING "Optimisation flags (a list) for test targets that no benchmark runs; empty: the build type's")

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

# Every target of the build, in every folder.
function(vorsk_all_targets out)
  set(found "")
  set(dirs ${PROJECT_SOURCE_DIR})
  while(dirs)
    list(POP_FRONT dirs dir)
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    list(APPEND dirs ${subdirs})
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    list(APPEND found ${targets})
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Every test target of the build, with add_executable as well as with the helpers above.
function(vorsk_test_targets out)
  set(found "")
  vorsk_all_targets(targets)
  foreach(target IN LISTS targets)
    vorsk_is_test_target(${target} test)
    if(test)
      list(APPEND found ${target})
    endif()
  endforeach()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# Called once at the end of the top CMakeLists, when every folder's targets exist.
function(vorsk_trim_test_debug_info)
  vorsk_test_targets(targets)
  # What a benchmark runs keeps the build type's optimisation: the bench itself and the
  # test support it links (a fake event loop, say).
  set(timed "")
  foreach(target IN LISTS targets)
    if(target MATCHES "_bench$")
      get_target_property(libs ${target} LINK_LIBRARIES)
      list(APPEND timed ${target} ${libs})
    endif()
  endforeach()
  foreach(target IN LISTS targets)
    set(opt ON)
    if(target IN_LIST timed)
      set(opt OFF)
    endif()
    vorsk_test_debug_flags(${target} ${opt})
  endforeach()
endfunction()

# `opt`: whether the target takes VORSK_TEST_OPT too.
function(vorsk_test_debug_flags target opt)
  # After the build type's -g and -O on the command line, so these levels win.
  set(flags ${VORSK_TEST_DEBUG})
  if(opt)
    list(APPEND flags ${VORSK_TEST_OPT})
  endif()
  foreach(flag IN LISTS flags)
    target_compile_options(${target} PRIVATE "$<$<COMPILE_LANGUAGE:C,CXX>:${flag}>")
  endforeach()
endfunction()

# gtest's header is about a quarter of a test file's compile time, and the files of one test
# binary parse the same project headers over and over. With GCC the header is precompiled
# once, by an object library with a test executable's flags, and every test executable
# reuses it; one whose flags the header depends on differ falls back to the text
# (-Winvalid-pch names it). Unity builds compile a test binary's files as one unit.
# Benchmarks keep their files apart, so that their figures stay comparable; they share a
# header of their own, benchmark's, which is a quarter of a benchmark file's time.
option(VORSK_TEST_PCH "Precompile gtest's and benchmark's headers once for every test and bench executable (GCC only)" ON)
# With them, the standard headers most test files reach: parsed once, not once per binary.
# Only headers whose content no target's flags change (SDL's -D_REENTRANT has owners of its own).
set(VORSK_STD_PCH_HEADERS
  <algorithm> <array> <atomic> <bit> <chrono> <cmath> <cstddef> <cstdint> <cstdio> <cstdlib>
  <cstring> <deque> <expected> <filesystem> <fstream> <functional> <limits> <map> <memory> <mutex>
  <optional> <random> <set> <span> <sstream> <string> <string_view> <thread> <tuple>
  <type_traits> <unordered_map> <utility> <variant> <vector>)
option(VORSK_TEST_UNITY "Unity builds for test binaries" ON)

# Whether `target`'s compile flags take `lib`'s usage requirements: linked directly, or
# publicly through the libraries it links.
function(vorsk_uses target lib out)
  get_target_property(todo ${target} LINK_LIBRARIES)
  set(seen "")
  set(found OFF)
  while(todo)
    list(POP_FRONT todo t)
    if(t STREQUAL lib)
      set(found ON)
      break()
    endif()
    if(t MATCHES "^\\$<" OR t IN_LIST seen OR NOT TARGET ${t})
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(next ${t} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  set(${out} ${found} PARENT_SCOPE)
endfunction()

# The owner of a precompiled header: `kind` is test (gtest, gmock and the standard set, with
# a test executable's flags) or bench (benchmark's header and the standard set, with a
# benchmark's flags, the build type's optimisation: GCC 12 takes a header precompiled at
# another level without a word, then fails inside its optimiser). `extra` are libraries whose
# flags the header depends on (SDL's -D_REENTRANT, which glibc's headers test).
function(vorsk_pch_owner name kind)
  set(source ${PROJECT_BINARY_DIR}/${name}.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Only the owner of a precompiled header.\n")
  add_library(${name} OBJECT ${source})
  # Executables compile with -fPIE, and GCC refuses a header precompiled with -fPIC.
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE OFF)
  target_compile_options(${name} PRIVATE -fPIE)
  set(headers ${VORSK_STD_PCH_HEADERS})
  if(kind STREQUAL "test")
    target_compile_options(${name} PRIVATE ${VORSK_WARNINGS})
    target_link_libraries(${name} PRIVATE GTest::gtest GTest::gmock ${ARGN})
    list(PREPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    vorsk_test_debug_flags(${name} ON)
  else()
    target_link_libraries(${name} PRIVATE benchmark::benchmark ${ARGN})
    list(PREPEND headers <benchmark/benchmark.h>)
    vorsk_test_debug_flags(${name} OFF)
  endif()
  target_precompile_headers(${name} PRIVATE ${headers})
endfunction()

# Which of an owner pair serves `target`: `base`, or `base`_sdl when it compiles with SDL's flags.
function(vorsk_pch_owner_for target base out)
  set(owner ${base})
  if(TARGET ${base}_sdl)
    vorsk_uses(${target} PkgConfig::SDL2 sdl)
    if(sdl)
      set(owner ${base}_sdl)
    endif()
  endif()
  set(${out} ${owner} PARENT_SCOPE)
endfunction()

function(vorsk_share_test_headers)
  set(pch OFF)
  if(VORSK_TEST_PCH AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    set(pch ON)
    # The window library's SDL target belongs to its folder; the same flags, found again.
    pkg_check_modules(VORSK_TEST_SDL2 QUIET IMPORTED_TARGET sdl2)
    set(kinds test)
    if(VORSK_BENCH)
      list(APPEND kinds bench)
    endif()
    foreach(kind IN LISTS kinds)
      vorsk_pch_owner(vorsk_${kind}_pch ${kind})
      if(VORSK_TEST_SDL2_FOUND)
        vorsk_pch_owner(vorsk_${kind}_pch_sdl ${kind} PkgConfig::VORSK_TEST_SDL2)
      endif()
    endforeach()
  endif()
  vorsk_test_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    get_target_property(libs ${target} LINK_LIBRARIES)
    if(target MATCHES "_bench$")
      # Benchmarks keep their files apart, so that their figures stay comparable; the header
      # changes no code.
      if(pch)
        vorsk_pch_owner_for(${target} vorsk_bench_pch owner)
        target_precompile_headers(${target} REUSE_FROM ${owner})
      endif()
      continue()
    endif()
    if(VORSK_TEST_UNITY)
      # One unit for all of a binary's files: a file's helpers meet all the others' at once,
      # whatever the count, and the shared headers are parsed once.
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    endif()
    if(pch AND type STREQUAL "EXECUTABLE" AND "GTest::gtest" IN_LIST libs)
      vorsk_pch_owner_for(${target} vorsk_test_pch owner)
      target_precompile_headers(${target} REUSE_FROM ${owner})
    endif()
  endforeach()
endfunction()

# A library's files parse the same project and standard headers again and again: unity
# builds join them, the whole library in one file. Batches of eight cost the largest
# libraries nearly a third more compile time and shorten no build: a full build has many
# more units than cores, and no library's unit outlasts the longest test unit. Files with
# their own flags stay apart (CMake's rule), as do generated shader sources (shaders.cmake)
# and files whose internal names clash, marked SKIP_UNITY_BUILD_INCLUSION in their folder.
option(VORSK_LIB_UNITY "Unity builds for libraries" ON)
set(VORSK_LIB_UNITY_BATCH 0 CACHE STRING "Source files per unity file of a library (0: the whole library)")

function(vorsk_unity_libraries)
  if(NOT VORSK_LIB_UNITY)
    return()
  endif()
  vorsk_all_targets(targets)
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type MATCHES "^(STATIC|SHARED|MODULE|OBJECT)_LIBRARY$" OR target MATCHES "^vorsk_(test|bench)_pch")
      continue()
    endif()
    vorsk_is_test_target(${target} test)
    if(NOT test)
      set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${VORSK_LIB_UNITY_BATCH})
    endif()
  endforeach()
endfunction()

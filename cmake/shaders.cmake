# vorsk_shaders(target NAMESPACE ns SOURCES a.vert b.frag c.comp)
#
# Compiles GLSL 450 shaders to SPIR-V with glslc at build time and embeds the words into
# `target`. Each shader "name.stage" becomes `std::span<const uint32_t> ns::name_stage()`,
# declared in the generated header "<target>_shaders.hpp" (on the target's include path),
# and its GLSL text `std::string_view ns::name_stage_glsl()`, which the OpenGL backend
# compiles at run time.
# The Vulkan 1.2 target keeps compute shaders free of LocalSizeId, which would need the
# maintenance4 feature.
find_program(GLSLC glslc REQUIRED)
set(VORSK_EMBED_GLSL ${CMAKE_CURRENT_LIST_DIR}/embed_glsl.cmake)

function(vorsk_shaders target)
  cmake_parse_arguments(A "" "NAMESPACE" "SOURCES" ${ARGN})
  set(dir ${CMAKE_CURRENT_BINARY_DIR}/${target}_shaders)
  file(MAKE_DIRECTORY ${dir})
  set(decls "")
  set(defs "")
  set(incs "")
  foreach(src IN LISTS A_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE)
    get_filename_component(base ${src} NAME)
    string(MAKE_C_IDENTIFIER ${base} id)
    set(inc ${dir}/${id}.inc)
    add_custom_command(OUTPUT ${inc}
      COMMAND ${GLSLC} --target-env=vulkan1.2 -O -mfmt=c -o ${inc} ${abs}
      DEPENDS ${abs} COMMENT "glslc ${base}" VERBATIM)
    set(txt ${dir}/${id}.glsl.inc)
    add_custom_command(OUTPUT ${txt}
      COMMAND ${CMAKE_COMMAND} -DIN=${abs} -DOUT=${txt} -P ${VORSK_EMBED_GLSL}
      DEPENDS ${abs} ${VORSK_EMBED_GLSL} COMMENT "glsl text ${base}" VERBATIM)
    list(APPEND incs ${inc} ${txt})
    string(APPEND decls "std::span<const uint32_t> ${id}();\nstd::string_view ${id}_glsl();\n")
    string(APPEND defs "
// ${base}
namespace {
const uint32_t k_${id}[] =
#include \"${id}.inc\"
;
constexpr std::string_view k_${id}_glsl =
#include \"${id}.glsl.inc\"
;
}  // namespace
std::span<const uint32_t> ${id}() { return k_${id}; }
std::string_view ${id}_glsl() { return k_${id}_glsl; }
")
  endforeach()
  # All of a target's shaders in one file: compiling each alone cost more than its words.
  set(cpp ${dir}/${target}_shaders.cpp)
  file(CONFIGURE OUTPUT ${cpp} CONTENT "// Generated: SPIR-V and GLSL text of the shaders of ${target}.
#include <cstdint>
#include <span>
#include <string_view>
namespace ${A_NAMESPACE} {
${defs}
}  // namespace ${A_NAMESPACE}
")
  # Apart from the target's unity file, which then need not wait for glslc; and without the
  # test executables' precompiled header, which would cost more than the file itself.
  set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS "${incs}" SKIP_UNITY_BUILD_INCLUSION ON
    SKIP_PRECOMPILE_HEADERS ON)
  target_sources(${target} PRIVATE ${cpp})
  file(CONFIGURE OUTPUT ${dir}/${target}_shaders.hpp CONTENT "// Generated: SPIR-V of the GLSL shaders of ${target}.
#pragma once
#include <cstdint>
#include <span>
#include <string_view>
namespace ${A_NAMESPACE} {
${decls}}  // namespace ${A_NAMESPACE}
")
  target_include_directories(${target} PRIVATE ${dir})
endfunction()

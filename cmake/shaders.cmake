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
    set(cpp ${dir}/${id}.cpp)
    file(CONFIGURE OUTPUT ${cpp} CONTENT "// Generated from ${base}.
#include <cstdint>
#include <span>
#include <string_view>
namespace ${A_NAMESPACE} {
namespace {
const uint32_t kPalabras[] =
#include \"${id}.inc\"
;
constexpr std::string_view kTexto =
#include \"${id}.glsl.inc\"
;
}  // namespace
std::span<const uint32_t> ${id}() { return kPalabras; }
std::string_view ${id}_glsl() { return kTexto; }
}  // namespace ${A_NAMESPACE}
")
    # Every such file has the same internal names: never joined in a unity build.
    set_source_files_properties(${cpp} PROPERTIES OBJECT_DEPENDS "${inc};${txt}" SKIP_UNITY_BUILD_INCLUSION ON)
    target_sources(${target} PRIVATE ${cpp})
    string(APPEND decls "std::span<const uint32_t> ${id}();\nstd::string_view ${id}_glsl();\n")
  endforeach()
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

# orbelin_shaders(target file...): compiles GLSL 450 files to SPIR-V with glslc at build
# time; each becomes <build>/shaders/<name>.<stage>.inc, a list of 32-bit words that a
# source file includes inside an array initialiser. The Vulkan 1.2 target keeps compute
# shaders free of LocalSizeId, which would need the maintenance4 feature.
find_program(GLSLC glslc REQUIRED)
function(orbelin_shaders target)
  set(outdir ${CMAKE_CURRENT_BINARY_DIR}/shaders)
  set(outputs)
  foreach(src IN LISTS ARGN)
    get_filename_component(name ${src} NAME)
    set(out ${outdir}/${name}.inc)
    add_custom_command(OUTPUT ${out}
      COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
      COMMAND ${GLSLC} --target-env=vulkan1.2 -O -mfmt=num -o ${out} ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${src}
      COMMENT "glslc ${src}" VERBATIM)
    list(APPEND outputs ${out})
  endforeach()
  add_custom_target(${target}_spirv DEPENDS ${outputs})
  add_dependencies(${target} ${target}_spirv)
  target_include_directories(${target} PRIVATE ${outdir})
endfunction()

# The scene renderer (CPU raster + compute upload), the R8 atlas, and the demo program;
# they join the orbelin_raster library.
find_package(fmt REQUIRED)
target_sources(orbelin_raster PRIVATE renderer.cpp atlas.cpp)
target_link_libraries(orbelin_raster PUBLIC orbelin_hal PRIVATE base fmt::fmt)
vorsk_shaders(orbelin_raster NAMESPACE orbelin::raster::shaders SOURCES shaders/upload.comp)
vorsk_tests(orbelin_raster_renderer SOURCES renderer_test.cpp DEPS orbelin_raster platform_gpu LABELS gpu)

vorsk_library(orbelin_demo_escena SOURCES demo/escena_demo.cpp demo/texto_demo.cpp
  PUBLIC_DEPS platform_vector DEPS orbelin_text)
add_executable(orbelin-demo demo/orbelin_demo.cpp)
target_include_directories(orbelin-demo PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(orbelin-demo PRIVATE orbelin_raster orbelin_demo_escena orbelin_hal
  platform_window fmt::fmt)
vorsk_tests(orbelin_demo SERIAL SOURCES demo/demo_test.cpp DEPS orbelin_hal base LABELS gpu x11)
target_compile_definitions(orbelin_demo_tests PRIVATE ORBELIN_DEMO="$<TARGET_FILE:orbelin-demo>")
add_dependencies(orbelin_demo_tests orbelin-demo)

# The demo's frame split into its stages, on Vulkan and on OpenGL in one run.
vorsk_bench(orbelin_raster_cuadro SOURCES bench/cuadro_backends_bench.cpp DEPS base)
if(TARGET orbelin_raster_cuadro_bench)
  target_compile_definitions(orbelin_raster_cuadro_bench PRIVATE ORBELIN_DEMO="$<TARGET_FILE:orbelin-demo>")
  add_dependencies(orbelin_raster_cuadro_bench orbelin-demo)
endif()

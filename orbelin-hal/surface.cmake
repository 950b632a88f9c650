# The window surface, its frame cycle and the post-processing passes; they join the
# orbelin_hal library.
target_sources(orbelin_hal PRIVATE eleccion.cpp recuperacion.cpp pases_calculo.cpp window_surface.cpp
  raw_surface.cpp pases.cpp)
target_link_libraries(orbelin_hal PUBLIC platform_window)
vorsk_shaders(orbelin_hal NAMESPACE orbelin::hal::shaders SOURCES shaders/overlay.vert shaders/overlay.frag
  shaders/fullscreen.vert shaders/blur.frag shaders/blur_texeles.frag shaders/blur_ventana.comp shaders/color_filter.frag
  shaders/color_filter.comp)

vorsk_tests(orbelin_hal_surface SOURCES eleccion_test.cpp recuperacion_test.cpp pases_calculo_test.cpp
  window_surface_test.cpp DEPS orbelin_hal)
vorsk_tests(orbelin_hal_pases SOURCES pases_test.cpp DEPS orbelin_hal LABELS gpu)
vorsk_tests(orbelin_hal_ventana SOURCES window_surface_x11_test.cpp testing/servidor_x11.cpp DEPS orbelin_hal
  LABELS gpu x11)

# The simulated loss is read once per process: its own binary, with the switch set.
add_executable(orbelin_hal_perdida_tests perdida_simulada_test.cpp)
target_include_directories(orbelin_hal_perdida_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(orbelin_hal_perdida_tests PRIVATE orbelin_hal GTest::gtest GTest::gtest_main)
add_test(NAME PerdidaSimulada.CadaTerceraAdquisicionDelProceso COMMAND orbelin_hal_perdida_tests)
set_tests_properties(PerdidaSimulada.CadaTerceraAdquisicionDelProceso PROPERTIES
  ENVIRONMENT "ORBELIN_SIMULATE_DEVICE_LOSS=3")

# The blur against the compute form before and the per-tap shader it replaced.
vorsk_bench(orbelin_hal SOURCES bench/blur_bench.cpp DEPS orbelin_hal)
if(TARGET orbelin_hal_bench)
  vorsk_shaders(orbelin_hal_bench NAMESPACE orbelin::hal::bench SOURCES shaders/fullscreen.vert
    bench/blur_por_tap.frag bench/blur_ventana_previo.comp)
endif()

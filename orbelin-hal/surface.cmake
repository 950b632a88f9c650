# The window surface, its frame cycle and the post-processing passes.
include(${CMAKE_CURRENT_SOURCE_DIR}/shaders/compile.cmake)
find_package(fmt REQUIRED)
vorsk_library(orbelin_hal_eleccion SOURCES eleccion.cpp recuperacion.cpp pases_calculo.cpp DEPS base fmt::fmt)
vorsk_tests(orbelin_hal_eleccion SOURCES eleccion_test.cpp recuperacion_test.cpp pases_calculo_test.cpp
  DEPS orbelin_hal_eleccion)
if(NOT TARGET platform_gpu)
  return()
endif()
vorsk_library(orbelin_hal_surface SOURCES window_surface.cpp raw_surface.cpp pases.cpp surface_enlace.cpp
  PUBLIC_DEPS orbelin_hal_eleccion platform_gpu platform_window DEPS base fmt::fmt)
orbelin_shaders(orbelin_hal_surface shaders/overlay.vert shaders/overlay.frag shaders/fullscreen.vert
  shaders/blur.frag shaders/color_filter.frag)

vorsk_tests(orbelin_hal_surface SOURCES window_surface_test.cpp DEPS orbelin_hal_surface)
vorsk_tests(orbelin_hal_pases SOURCES pases_test.cpp DEPS orbelin_hal_surface LABELS gpu)

# The simulated loss is read once per process: its own binary, with the switch set.
add_executable(orbelin_hal_perdida_tests perdida_simulada_test.cpp)
target_include_directories(orbelin_hal_perdida_tests PRIVATE ${PROJECT_SOURCE_DIR})
target_link_libraries(orbelin_hal_perdida_tests PRIVATE orbelin_hal_surface GTest::gtest GTest::gtest_main)
add_test(NAME PerdidaSimulada.CadaTerceraAdquisicionDelProceso COMMAND orbelin_hal_perdida_tests)
set_tests_properties(PerdidaSimulada.CadaTerceraAdquisicionDelProceso PROPERTIES
  ENVIRONMENT "ORBELIN_SIMULATE_DEVICE_LOSS=3")

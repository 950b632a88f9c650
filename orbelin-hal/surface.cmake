# The window surface, its frame cycle and the post-processing passes.
find_package(fmt REQUIRED)
vorsk_library(orbelin_hal_surface SOURCES eleccion.cpp recuperacion.cpp pases_calculo.cpp
  DEPS base fmt::fmt)
vorsk_tests(orbelin_hal_surface SOURCES eleccion_test.cpp recuperacion_test.cpp pases_calculo_test.cpp
  DEPS orbelin_hal_surface)

# Window surfaces of the GPU interface: the X11 swapchain of the Vulkan backend, the
# native-surface factory and the scriptable fake surface.
find_package(Vulkan REQUIRED)
find_package(X11 REQUIRED)
find_package(fmt REQUIRED)
target_sources(platform_gpu PRIVATE surface.cpp vulkan_surface.cpp vulkan_swapchain.cpp fake_surface.cpp
  gl_surface.cpp)
target_link_libraries(platform_gpu PRIVATE X11::X11)
vorsk_tests(platform_gpu_surface SOURCES vulkan_swapchain_test.cpp gl_surface_test.cpp
  DEPS platform_gpu platform_window Vulkan::Vulkan LABELS gpu x11)

# Window-surface support of the GPU interface: the X11 swapchain of the Vulkan backend.
find_package(Vulkan REQUIRED)
find_package(X11 REQUIRED)
find_package(fmt REQUIRED)
vorsk_library(platform_gpu_surface SOURCES vulkan_swapchain.cpp
  PUBLIC_DEPS Vulkan::Vulkan X11::X11 DEPS fmt::fmt)
vorsk_tests(platform_gpu_surface SOURCES vulkan_swapchain_test.cpp
  DEPS platform_gpu_surface platform_window LABELS gpu x11)

/*
 * Turns the interface's value types into fixed display texts and holds the two pieces of
 * arithmetic that go with them: texel sizes and limit checks. Each function depends on its
 * arguments alone, with no shared state and no required call order. A limit check runs through one
 * table that pairs each field's name with its member pointer and its comparison rule;
 * unsatisfied_limit walks that table and keeps the first mismatch. Enumerators, flag bits and
 * Limits fields are matched by hand here, so an addition to the header needs its counterpart in
 * this code.
 */
#include "platform/gpu/types.hpp"

#include <fmt/format.h>

namespace platform::gpu {

std::string_view name(Backend b) {
  switch (b) {
    case Backend::Empty:
      return "Empty";
    case Backend::Vulkan:
      return "Vulkan";
    case Backend::Metal:
      return "Metal";
    case Backend::Dx12:
      return "Dx12";
    case Backend::Gl:
      return "Gl";
    case Backend::BrowserWebGpu:
      return "BrowserWebGpu";
  }
  // Reached only by a value outside the enumerators, such as one cast from an integer.
  return "Empty";
}

// Maps each enumerator to its flag by name because the two numberings differ: Metal is enumerator
// 2 but flag bit 3, and Gl is 4 but bit 2. A shift by the enumerator value would test the wrong
// backend. Empty has no flag and belongs to no set.
bool Backends::contains(Backend b) const {
  switch (b) {
    case Backend::Vulkan:
      return bits & VULKAN;
    case Backend::Gl:
      return bits & GL;
    case Backend::Metal:
      return bits & METAL;
    case Backend::Dx12:
      return bits & DX12;
    case Backend::BrowserWebGpu:
      return bits & BROWSER_WEBGPU;
    case Backend::Empty:
      return false;
  }
  return false;
}

// Bits outside ALL are masked off before the two special cases, so a set holding only unknown bits
// prints as "Backends(empty)". VULKAN | GL has bits 0b110 and prints "Backends(VULKAN | GL)".
std::string debug(Backends b) {
  if ((b.bits & Backends::ALL) == Backends::ALL) return "Backends(all)";
  if ((b.bits & Backends::ALL) == 0) return "Backends(empty)";
  // The order of this table is the order of the output, whatever order the flags were combined in.
  static constexpr std::pair<uint32_t, const char*> kNames[] = {
      {Backends::VULKAN, "VULKAN"},
      {Backends::GL, "GL"},
      {Backends::METAL, "METAL"},
      {Backends::DX12, "DX12"},
      {Backends::BROWSER_WEBGPU, "BROWSER_WEBGPU"}};
  std::string out = "Backends(";
  bool first = true;
  for (auto [bit, n] : kNames) {
    if (!(b.bits & bit)) continue;
    if (!first) out += " | ";
    out += n;
    first = false;
  }
  return out + ")";
}

std::string_view name(DeviceType t) {
  switch (t) {
    case DeviceType::Other:
      return "Other";
    case DeviceType::IntegratedGpu:
      return "IntegratedGpu";
    case DeviceType::DiscreteGpu:
      return "DiscreteGpu";
    case DeviceType::VirtualGpu:
      return "VirtualGpu";
    case DeviceType::Cpu:
      return "Cpu";
  }
  return "Other";
}

std::string_view name(PowerPreference p) {
  switch (p) {
    case PowerPreference::None:
      return "None";
    case PowerPreference::LowPower:
      return "LowPower";
    case PowerPreference::HighPerformance:
      return "HighPerformance";
  }
  return "None";
}

std::string_view name(MemoryHints m) {
  return m == MemoryHints::MemoryUsage ? "MemoryUsage" : "Performance";
}

std::string_view name(DeviceLostReason r) {
  return r == DeviceLostReason::Destroyed ? "Destroyed" : "Unknown";
}

std::string_view name(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return "R8Unorm";
    case TextureFormat::R32Float:
      return "R32Float";
    case TextureFormat::Rgba8Unorm:
      return "Rgba8Unorm";
    case TextureFormat::Rgba8UnormSrgb:
      return "Rgba8UnormSrgb";
    case TextureFormat::Bgra8Unorm:
      return "Bgra8Unorm";
    case TextureFormat::Bgra8UnormSrgb:
      return "Bgra8UnormSrgb";
    case TextureFormat::Rgb10a2Unorm:
      return "Rgb10a2Unorm";
    case TextureFormat::Rgba16Float:
      return "Rgba16Float";
    case TextureFormat::Rgba32Float:
      return "Rgba32Float";
  }
  // Unlike the other names there is no enumerator to fall back on, so an unknown value prints as a
  // question mark.
  return "?";
}

// Size of one texel in a tightly packed buffer. Uploads and copies derive row lengths from it: a
// row of 100 Rgba16Float texels takes 800 bytes.
uint32_t bytes_per_texel(TextureFormat f) {
  switch (f) {
    case TextureFormat::R8Unorm:
      return 1;
    case TextureFormat::Rgba16Float:
      return 8;
    case TextureFormat::Rgba32Float:
      return 16;
    // Covers R32Float and the 8-bit and 10-bit four-channel formats, which all take four bytes. A
    // new format of another size needs its own case, or it silently counts as four.
    default:
      return 4;
  }
}

// The separator goes before each element but the first, so an empty span gives "[]".
std::string list(std::span<const TextureFormat> formats) {
  std::string out = "[";
  for (size_t i = 0; i < formats.size(); ++i) {
    if (i) out += ", ";
    out += name(formats[i]);
  }
  return out + "]";
}

std::string Error::text() const {
  switch (type) {
    case ErrorFilter::Validation:
      return "Validation Error: " + message;
    case ErrorFilter::OutOfMemory:
      return "Out of Memory: " + message;
    case ErrorFilter::Internal:
      return "Internal error: " + message;
  }
  // A type outside the enumerators yields the bare message without a prefix.
  return message;
}

// Sets the WebGPU block only. The six fields of the second block keep their zero initialisers, so
// as a request they ask for nothing and pass any maximum check.
Limits Limits::webgpu_default() {
  Limits l;
  l.max_texture_dimension_1d = 8192;
  l.max_texture_dimension_2d = 8192;
  l.max_texture_dimension_3d = 2048;
  l.max_texture_array_layers = 256;
  l.max_bind_groups = 4;
  l.max_bind_groups_plus_vertex_buffers = 24;
  l.max_bindings_per_bind_group = 1000;
  l.max_dynamic_uniform_buffers_per_pipeline_layout = 8;
  l.max_dynamic_storage_buffers_per_pipeline_layout = 4;
  l.max_sampled_textures_per_shader_stage = 16;
  l.max_samplers_per_shader_stage = 16;
  l.max_storage_buffers_per_shader_stage = 8;
  l.max_storage_textures_per_shader_stage = 4;
  l.max_uniform_buffers_per_shader_stage = 12;
  l.max_uniform_buffer_binding_size = 65536;
  // 128 MiB; the buffer size limit below is twice that, 256 MiB.
  l.max_storage_buffer_binding_size = 134217728;
  l.min_uniform_buffer_offset_alignment = 256;
  l.min_storage_buffer_offset_alignment = 256;
  l.max_vertex_buffers = 8;
  l.max_buffer_size = 268435456;
  l.max_vertex_attributes = 16;
  l.max_vertex_buffer_array_stride = 2048;
  l.max_inter_stage_shader_variables = 16;
  l.max_color_attachments = 8;
  l.max_color_attachment_bytes_per_sample = 32;
  l.max_compute_workgroup_storage_size = 16384;
  l.max_compute_invocations_per_workgroup = 256;
  l.max_compute_workgroup_size_x = 256;
  l.max_compute_workgroup_size_y = 256;
  l.max_compute_workgroup_size_z = 64;
  l.max_compute_workgroups_per_dimension = 65535;
  return l;
}

namespace {

// How a limit is compared: `max` fails when more is requested than available, `alignment` fails
// when less is, and `free` never fails.
enum class Class { max, alignment, free };

// Calls `f` once per field with its name, member pointer and class, in declaration order. Members
// are uint32_t or uint64_t, so `f` has to be generic over the pointer type. A field missing from
// this list is never checked.
template <class F>
void for_each_limit(F&& f) {
// Stringising the field gives the name used in the message, so text and member cannot drift apart.
#define L(field, width_class) f(#field, &Limits::field, Class::width_class)
  L(max_texture_dimension_1d, max);
  L(max_texture_dimension_2d, max);
  L(max_texture_dimension_3d, max);
  L(max_texture_array_layers, max);
  L(max_bind_groups, max);
  L(max_bind_groups_plus_vertex_buffers, max);
  L(max_bindings_per_bind_group, max);
  L(max_dynamic_uniform_buffers_per_pipeline_layout, max);
  L(max_dynamic_storage_buffers_per_pipeline_layout, max);
  L(max_sampled_textures_per_shader_stage, max);
  L(max_samplers_per_shader_stage, max);
  L(max_storage_buffers_per_shader_stage, max);
  L(max_storage_textures_per_shader_stage, max);
  L(max_uniform_buffers_per_shader_stage, max);
  L(max_uniform_buffer_binding_size, max);
  L(max_storage_buffer_binding_size, max);
  L(min_uniform_buffer_offset_alignment, alignment);
  L(min_storage_buffer_offset_alignment, alignment);
  L(max_vertex_buffers, max);
  L(max_buffer_size, max);
  L(max_vertex_attributes, max);
  L(max_vertex_buffer_array_stride, max);
  L(max_inter_stage_shader_variables, max);
  L(max_color_attachments, max);
  L(max_color_attachment_bytes_per_sample, max);
  L(max_compute_workgroup_storage_size, max);
  L(max_compute_invocations_per_workgroup, max);
  L(max_compute_workgroup_size_x, max);
  L(max_compute_workgroup_size_y, max);
  L(max_compute_workgroup_size_z, max);
  L(max_compute_workgroups_per_dimension, max);
  L(max_non_sampler_bindings, max);
  L(max_binding_array_elements_per_shader_stage, max);
  L(max_binding_array_sampler_elements_per_shader_stage, max);
  // Subgroup sizes describe the hardware; a request cannot be refused for them.
  L(min_subgroup_size, free);
  L(max_subgroup_size, free);
  L(max_immediate_size, max);
#undef L
}

}  // namespace

std::optional<std::string> unsatisfied_limit(const Limits& requested, const Limits& available) {
  std::optional<std::string> failure;
  for_each_limit([&](const char* n, auto field, Class width_class) {
    // The walk cannot be cut short, so once a failure is stored the remaining calls return at once
    // and the first one in table order is reported.
    if (failure) return;
    // Both widths are widened to 64 bits, so one comparison and one format serve every field.
    const uint64_t p = requested.*field;
    const uint64_t d = available.*field;
    // Equal values pass in both directions. For an alignment, 128 requested against 256 available
    // fails because 128-byte offsets would break the adapter's rule, while 256 requested against
    // 64 passes.
    const bool bad = width_class == Class::max         ? p > d
                     : width_class == Class::alignment ? p < d
                                                       : false;
    if (bad) failure = fmt::format("limit {}: {} requested, {} available", n, p, d);
  });
  return failure;
}

}  // namespace platform::gpu

// Rewriting of the layer's Vulkan GLSL into OpenGL GLSL (see detail/glsl_gl.hpp), one
// function per step around a `Translation` (the comment-free text, the text written so far,
// the resources declared):
//
//   header              the #version line checked, OpenGL's written with a #line back to the text
//   declarations        every layout(...) naming a set or binding: its OpenGL slot, the block's
//                       packing, textures as combined samplers, sampler declarations dropped
//     qualifiers        the qualifier list of one layout(...), split into (name, value)
//     declaration       one declaration rewritten
//   constructors        samplerXX(texture, sampler) as the texture alone; the pairs collected
//   without_extension   the samplerless-texture extension line dropped
//   builtins            the Vulkan built-ins renamed
#include "platform/gpu/detail/glsl_gl.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <map>

namespace platform::gpu::detail {
namespace {

bool is_ident(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// The text with every comment replaced by spaces (line feeds kept).
std::string without_comments(std::string_view s) {
  std::string out(s);
  for (size_t i = 0; i + 1 < out.size();) {
    if (out[i] == '/' && out[i + 1] == '/') {
      while (i < out.size() && out[i] != '\n') out[i++] = ' ';
    } else if (out[i] == '/' && out[i + 1] == '*') {
      out[i] = out[i + 1] = ' ';
      i += 2;
      while (i < out.size() && !(out[i] == '*' && i + 1 < out.size() && out[i + 1] == '/')) {
        if (out[i] != '\n') out[i] = ' ';
        ++i;
      }
      if (i + 1 < out.size()) out[i] = out[i + 1] = ' ', i += 2;
    } else {
      ++i;
    }
  }
  return out;
}

std::string clip(std::string_view s) {
  size_t a = 0, b = s.size();
  while (a < b && std::isspace(static_cast<unsigned char>(s[a]))) ++a;
  while (b > a && std::isspace(static_cast<unsigned char>(s[b - 1]))) --b;
  return std::string(s.substr(a, b - a));
}

// Identifiers of a declaration's text, in order.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  for (size_t i = 0; i < s.size();) {
    if (!is_ident(s[i])) {
      ++i;
      continue;
    }
    size_t j = i;
    while (j < s.size() && is_ident(s[j])) ++j;
    out.emplace_back(s.substr(i, j - i));
    i = j;
  }
  return out;
}

bool is_texture(const std::string& t) {
  return t == "texture1D" || t == "texture2D" || t == "texture3D" || t == "texture2DArray" ||
         t == "textureCube";
}

// Line feeds of a piece of text, so a removed declaration keeps the line count.
std::string only_breaks(std::string_view s) {
  return std::string(std::count(s.begin(), s.end(), '\n'), '\n');
}

// What the steps share.
struct Translation {
  std::string s;                      // the source without comments
  std::string out;                    // what the declaration steps wrote
  std::map<std::string, Slot> names;  // declared textures and samplers
  GlslGl g;
};

using Qualifiers = std::vector<std::pair<std::string, std::string>>;

// Checks the version line and writes OpenGL's; returns where the text after it starts.
std::expected<size_t, std::string> header(Translation& t) {
  const std::string& s = t.s;
  const size_t v = s.find("#version");
  if (v == std::string::npos) return std::unexpected(std::string("no #version line"));
  const size_t end_v = s.find('\n', v);
  if (words(std::string_view(s).substr(v, end_v - v)) !=
          std::vector<std::string>{"version", "450"} &&
      words(std::string_view(s).substr(v, end_v - v)) !=
          std::vector<std::string>{"version", "450", "core"})
    return std::unexpected(std::string("only #version 450 shaders are rewritten"));
  const size_t i = end_v == std::string::npos ? s.size() : end_v + 1;
  // Count the lines up to the version line's end, for the #line directive.
  const auto line = std::count(s.begin(), s.begin() + long(i), '\n') + 1;
  t.out += "#version 450 core\n#define VORSK_OPENGL 1\n";
  t.out += fmt::format("#line {}\n", line);
  return i;
}

// The qualifiers between a layout's parentheses.
Qualifiers qualifiers(std::string_view list) {
  Qualifiers quals;
  for (size_t a = 0; a <= list.size();) {
    size_t b = list.find(',', a);
    if (b == std::string_view::npos) b = list.size();
    std::string q = clip(list.substr(a, b - a));
    if (!q.empty()) {
      const size_t eq = q.find('=');
      if (eq == std::string::npos) quals.emplace_back(q, "");
      else
        quals.emplace_back(clip(std::string_view(q).substr(0, eq)),
                           clip(std::string_view(q).substr(eq + 1)));
    }
    a = b + 1;
  }
  return quals;
}

// One declaration whose layout(...) spans `l` to `closes` and names a set or binding (`qs`,
// `qb`); returns where the text after it starts.
std::expected<size_t, std::string> declaration(Translation& t, const SlotGl& slot, size_t l,
                                               size_t closes, const Qualifiers& quals,
                                               Qualifiers::const_iterator qs,
                                               Qualifiers::const_iterator qb) {
  const std::string& s = t.s;
  auto find = [&](const char* k) {
    return std::find_if(quals.begin(), quals.end(), [&](auto& p) { return p.first == k; });
  };
  Slot r;
  try {
    if (qs != quals.end()) r.set = uint32_t(std::stoul(qs->second));
    if (qb != quals.end()) r.binding = uint32_t(std::stoul(qb->second));
  } catch (...) {
    return std::unexpected(std::string("set and binding must be plain numbers"));
  }
  // The declaration after the qualifiers: up to ';' or a block's '{'.
  const size_t finish = s.find_first_of(";{", closes);
  if (finish == std::string::npos) return std::unexpected(std::string("declaration without end"));
  const auto ws = words(std::string_view(s).substr(closes + 1, finish - closes - 1));
  const bool block = s[finish] == '{';
  std::string type;
  std::string name = ws.empty() ? std::string() : ws.back();
  for (const auto& w : ws)
    if (is_texture(w) || w == "sampler" || w.starts_with("image") || w == "buffer") type = w;
  if (type == "sampler" && !block) {
    t.names[name] = r;
    t.out += only_breaks(std::string_view(s).substr(l, finish + 1 - l));
    return finish + 1;
  }
  const auto n = slot(r);
  if (!n)
    return std::unexpected(fmt::format("binding (set {}, binding {}) is not in the pipeline layout",
                                       r.set, r.binding));
  std::vector<std::string> added;
  for (const auto& [k, val] : quals) {
    if (k == "set") continue;
    added.push_back(k == "binding" ? fmt::format("binding = {}", *n)
                                   : (val.empty() ? k : k + " = " + val));
  }
  if (qb == quals.end()) added.push_back(fmt::format("binding = {}", *n));
  const bool has_packing = find("std140") != quals.end() || find("std430") != quals.end() ||
                           find("shared") != quals.end() || find("packed") != quals.end();
  if (block && !has_packing)
    added.push_back(std::find(ws.begin(), ws.end(), "buffer") != ws.end() ? "std430" : "std140");
  t.out += "layout(";
  for (size_t k = 0; k < added.size(); ++k) t.out += (k ? ", " : "") + added[k];
  t.out += ")";
  std::string rest = s.substr(closes + 1, finish - closes - 1);
  if (is_texture(type)) {
    t.names[name] = r;
    const size_t p = rest.find(type);
    rest.replace(p, 7, "sampler");  // textureXX -> samplerXX
  }
  t.out += rest;
  return finish;
}

// Copies the text from `i` on, rewriting every layout(...) that names a set or binding.
std::expected<void, std::string> declarations(Translation& t, const SlotGl& slot, size_t i) {
  const std::string& s = t.s;
  while (i < s.size()) {
    const size_t l = s.find("layout", i);
    if (l == std::string::npos || (l > 0 && is_ident(s[l - 1])) ||
        (l + 6 < s.size() && is_ident(s[l + 6]))) {
      const size_t whole_width = l == std::string::npos ? s.size() : l + 6;
      t.out.append(s, i, whole_width - i);
      i = whole_width;
      continue;
    }
    t.out.append(s, i, l - i);
    const size_t opens = s.find('(', l);
    const size_t closes = s.find(')', opens);
    if (opens == std::string::npos || closes == std::string::npos)
      return std::unexpected(std::string("unclosed layout("));
    const Qualifiers quals = qualifiers(std::string_view(s).substr(opens + 1, closes - opens - 1));
    auto find = [&](const char* k) {
      return std::find_if(quals.begin(), quals.end(), [&](auto& p) { return p.first == k; });
    };
    auto qs = find("set");
    auto qb = find("binding");
    if (qs == quals.end() && qb == quals.end()) {
      t.out.append(s, l, closes + 1 - l);
      i = closes + 1;
      continue;
    }
    auto next = declaration(t, slot, l, closes, quals, qs, qb);
    if (!next) return std::unexpected(next.error());
    i = *next;
  }
  return {};
}

// samplerXX(texture, sampler) -> texture; the result's text and pairs go into `t.g`.
std::expected<void, std::string> constructors(Translation& t) {
  const std::string& out = t.out;
  GlslGl& g = t.g;
  std::string final;
  for (size_t k = 0; k < out.size();) {
    const size_t p = out.find("sampler", k);
    if (p == std::string::npos) {
      final.append(out, k);
      break;
    }
    size_t q = p + 7;
    while (q < out.size() && is_ident(out[q])) ++q;
    size_t a = q;
    while (a < out.size() && std::isspace(static_cast<unsigned char>(out[a]))) ++a;
    const bool loose = p == 0 || !is_ident(out[p - 1]);
    const size_t coma = out.find(',', a);
    const size_t closing = out.find(')', a);
    if (!loose || a >= out.size() || out[a] != '(' || coma == std::string::npos ||
        closing == std::string::npos || coma > closing) {
      final.append(out, k, q - k);
      k = q;
      continue;
    }
    const std::string tex = clip(std::string_view(out).substr(a + 1, coma - a - 1));
    const std::string samp = clip(std::string_view(out).substr(coma + 1, closing - coma - 1));
    auto it = t.names.find(tex), is = t.names.find(samp);
    if (it == t.names.end() || is == t.names.end() || words(tex).size() != 1 ||
        words(samp).size() != 1) {
      final.append(out, k, q - k);  // not a constructor of declared resources (a declaration)
      k = q;
      continue;
    }
    auto already = std::find_if(g.pairs.begin(), g.pairs.end(),
                                [&](auto& x) { return x.first == it->second; });
    if (already == g.pairs.end()) g.pairs.emplace_back(it->second, is->second);
    else if (!(already->second == is->second))
      return std::unexpected(fmt::format("texture '{}' is sampled with two samplers", tex));
    final.append(out, k, p - k);
    final += tex;
    k = closing + 1;
  }
  g.font_of = std::move(final);
  return {};
}

// Samplerless texel fetches are core on OpenGL, where textures become samplers: the
// extension line goes (its line feed kept for the #line numbering).
void without_extension(std::string& final) {
  for (size_t p = final.find("#extension"); p != std::string::npos;
       p = final.find("#extension", p + 1)) {
    const size_t end_l = final.find('\n', p);
    const std::string_view l = std::string_view(final).substr(
        p, end_l == std::string::npos ? std::string::npos : end_l - p);
    if (l.find("GL_EXT_samplerless_texture_functions") != std::string_view::npos)
      final.erase(p, l.size());
  }
}

// The Vulkan built-ins (macro names of the gl_ family are reserved, so by replacement).
void builtins(std::string& final) {
  for (auto [vk, gl] : {std::pair{"gl_VertexIndex", "gl_VertexID"},
                        std::pair{"gl_InstanceIndex", "gl_InstanceID"}}) {
    const std::string_view v(vk);
    for (size_t p = final.find(v); p != std::string::npos; p = final.find(v, p)) {
      if ((p > 0 && is_ident(final[p - 1])) ||
          (p + v.size() < final.size() && is_ident(final[p + v.size()]))) {
        p += v.size();
        continue;
      }
      final.replace(p, v.size(), gl);
    }
  }
}

}  // namespace

std::expected<GlslGl, std::string> translate_glsl(std::string_view vulkan, const SlotGl& slot) {
  Translation t;
  t.s = without_comments(vulkan);
  const auto begin = header(t);
  if (!begin) return std::unexpected(begin.error());
  if (auto r = declarations(t, slot, *begin); !r) return std::unexpected(r.error());
  if (auto r = constructors(t); !r) return std::unexpected(r.error());
  without_extension(t.g.font_of);
  builtins(t.g.font_of);
  return std::move(t.g);
}

}  // namespace platform::gpu::detail

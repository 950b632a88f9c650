// A minimal structured-warning facade. Nothing is printed unless a program installs a
// sink; tests install a capturing one. Fields carry paths and error texts, never values
// read from a settings file.
#pragma once

#include <initializer_list>
#include <span>
#include <string_view>

namespace zarn {

struct CampoAviso {
  std::string_view nombre;
  std::string_view valor;
};

using SumideroAvisos = void (*)(std::string_view evento, std::span<const CampoAviso> campos);

// Installs (or, with null, removes) the process-wide sink. Safe from any thread.
void instalar_sumidero(SumideroAvisos s);

// Sends one warning-level event to the sink, if any.
void avisar(std::string_view evento, std::initializer_list<CampoAviso> campos);

}  // namespace zarn

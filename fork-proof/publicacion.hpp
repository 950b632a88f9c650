// The error of publishing an epoch seal to a witness. How a seal travels is the host's
// business (the request that carries it is `PublicarSello` of the witness protocol); this
// is only the value a publisher reports.
#pragma once

#include <string>

namespace fork_proof {

struct ErrorPublicacion {
  std::string texto;  // why the seal could not be published

  // "no se pudo publicar el sello: " followed by the text.
  [[nodiscard]] std::string mostrar() const;
  bool operator==(const ErrorPublicacion&) const = default;
};

}  // namespace fork_proof

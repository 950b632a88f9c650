/*
 * Renders a publishing failure as one line of text for display.
 */
#include "fork-proof/publicacion.hpp"

namespace fork_proof {

std::string ErrorPublicacion::mostrar() const { return "no se pudo publicar el sello: " + texto; }

}  // namespace fork_proof

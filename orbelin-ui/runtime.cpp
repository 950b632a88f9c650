/*
 * Empties the list it received by value and publishes nothing.
 */
#include "orbelin-ui/plaza.hpp"

namespace orbelin::ui::plaza {

void publicar_presencia(std::vector<Artefacto> artefactos) { artefactos.clear(); }

}  // namespace orbelin::ui::plaza

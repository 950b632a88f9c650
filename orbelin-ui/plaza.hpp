// Announcing the application's presence to the desktop. This platform has no such place:
// the items are only released.
#pragma once

#include <string>
#include <vector>

namespace orbelin::ui::plaza {

struct Artefacto {
  std::vector<std::string> textos;
  std::vector<std::string> entradas;
};

void publicar_presencia(std::vector<Artefacto> artefactos);

}  // namespace orbelin::ui::plaza

// Announcing the application's presence to the desktop. This platform has no such place:
// the items are only released.
#pragma once

#include <string>
#include <vector>

#include "orbelin-ui/bucle/handle.hpp"

namespace orbelin::ui::plaza {

struct Artefacto {
  std::vector<std::string> textos;
  std::vector<std::string> entradas;
};

void publicar_presencia(std::vector<Artefacto> artefactos);

// Called at each creation of the main window with the application's handle: the running
// application would be announced here. It publishes nothing.
template <class Msg>
void publicar(const Handle<Msg>& /*handle*/) {
  publicar_presencia({});
}

}  // namespace orbelin::ui::plaza

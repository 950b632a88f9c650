/*
 * Joins the shortened source file and the line number into one site text.
 */
#include "orbelin-ui/bucle/llamadas.hpp"

namespace orbelin::ui {

std::string sitio_de(const std::source_location& donde) {
  std::string s(vigia::nombre_corto(donde.file_name()));
  s += ':';
  s += std::to_string(donde.line());
  return s;
}

}  // namespace orbelin::ui

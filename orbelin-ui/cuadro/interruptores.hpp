// The redraw switches: environment variables read once per process, at first use, and kept.
//
// Two rules occur here. "Set" switches are on whenever the variable exists with a valid
// UTF-8 value (an empty one counts). "Default-on" switches are off only for the exact values
// "0", "no" and "off"; unset, any other value and a value that is not valid UTF-8 leave them on.
#pragma once

namespace orbelin::ui {

// The two rules, given the variable's value (null when unset).
[[nodiscard]] bool interruptor_puesto(const char* valor);
[[nodiscard]] bool interruptor_por_defecto(const char* valor);

// ORBELIN_DEBUG_OVER: the frame writes the over-layer debug lines.
[[nodiscard]] bool over_debug();
// ORBELIN_OVER_NOCACHE: the over-layer texture is repainted every frame.
[[nodiscard]] bool over_nocache();
// ORBELIN_OVER_FULLFRAME: over-layers are composited over the whole frame.
[[nodiscard]] bool over_fullframe();
// ORBELIN_OVER_OFF: no over-layers are painted.
[[nodiscard]] bool over_off();
// ORBELIN_SKIP: frames are never skipped in this build; the switch only asks for the model.
[[nodiscard]] bool skip_habilitado();
// ORBELIN_FRAME_CALLBACK (default on): the window is told before each present.
[[nodiscard]] bool frame_callback();
// ORBELIN_VSYNC_FRAMES (default on): a per-frame application step this program leaves empty.
[[nodiscard]] bool modo_vsync_activo();

}  // namespace orbelin::ui

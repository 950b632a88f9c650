# cmake -DIN=shader.frag -DOUT=shader.glsl.inc -P embed_glsl.cmake
#
# Writes the text of a shader as one C++ raw string literal, for the shaders that are
# compiled at run time.
file(READ ${IN} texto)
file(WRITE ${OUT} "R\"vorsk_glsl(${texto})vorsk_glsl\"")

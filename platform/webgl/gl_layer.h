// The GL layer of the browser build (platform/webgl/gl_layer.cpp): the show's GL 1.1 calls on
// WebGL.
#pragma once

// Builds the layer's shader program and buffers in the current WebGL context, for a picture of
// width × height. False when the program does not link.
bool glLayerStart(int width, int height);
// The picture is now width × height (the canvas was given that size): the viewport follows, and
// lines are widened in its pixels.
void glLayerResize(int width, int height);

#pragma once

// The GTK 3 backend: each top-level is a GtkWindow holding one drawing area
// that paints the window's whole view tree and reports its input. X11 only,
// so that windows can be placed and the pointer read as the layer expects.

#include "PaneShim/WindowLayer/Backend.h"

// Opens the display and installs the GTK backend (main thread, once, before
// the first window). False, with the offscreen backend kept, when no display
// can be opened.
bool UseGtkBackend();

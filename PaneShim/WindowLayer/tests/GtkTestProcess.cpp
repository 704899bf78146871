// Process settings for test programs that open real GTK windows.

#include <cstdlib>

// GLib and GTK allocate process-long state through frames without frame
// pointers; the slow unwinder lets the leak checker see the library frames
// that scripts/lsan.supp names.
extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

namespace {
// No accessibility bus in test runs: it only adds a D-Bus connection.
const int kNoAccessibilityBridge = setenv("NO_AT_BRIDGE", "1", 0);
// Web views in containers and under Xvfb: no sandbox namespaces, no GPU
// compositing. Set before the web engine starts.
const int kWebSandboxOff = setenv("WEBKIT_DISABLE_SANDBOX_THIS_IS_DANGEROUS", "1", 0);
const int kWebCompositingOff = setenv("WEBKIT_DISABLE_COMPOSITING_MODE", "1", 0);
} // namespace

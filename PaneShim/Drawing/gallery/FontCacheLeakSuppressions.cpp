// Programs that lay out text link this file when built with the leak checker.
//
// Pango keeps fontconfig patterns in caches that live as long as the
// process, partly built on its own worker thread; the leak checker cannot
// see their owners (and fontconfig's frames carry no frame pointers, so
// only the library's name identifies them).
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\nleak:libpangoft2-1.0.so\n";
}

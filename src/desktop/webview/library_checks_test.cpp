// Chromium inside Qt WebEngine frees some of its own objects through a base
// type of another size, and keeps font and bus data until exit (Qt's bus
// module too, when its thread is still busy as the program ends): the
// sanitizers leave those alone in this test program. Options given in
// ASAN_OPTIONS still apply on top.
extern "C" const char* __asan_default_options();
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libQt6WebEngineCore.so\nleak:libfontconfig.so\nleak:libdbus-1.so\nleak:libQt6DBus.so\n";
}

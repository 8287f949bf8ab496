// Fontconfig keeps its font patterns until FcFini, which Qt never calls,
// and libdbus its connection data once Qt's X platform has asked the
// session bus: the leak checker leaves those allocations alone in this test
// program.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libdbus-1.so\n"; }

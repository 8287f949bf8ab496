// Fontconfig keeps its font patterns until FcFini, which Qt never calls:
// the leak checker is told to leave those allocations alone in this test
// program.
extern "C" const char* __lsan_default_suppressions();
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

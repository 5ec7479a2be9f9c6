// Under LeakSanitizer (the test builds), allocations that libraries keep for the whole process are
// not leaks: fontconfig's font cache and the GLib type system that Pango builds on are made once and
// never freed. This hook is only read when the program runs with LeakSanitizer.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\nleak:libglib-2.0.so\nleak:libgobject-2.0.so\nleak:libpango-1.0.so\nleak:libpangoft2-1.0.so\n";
}

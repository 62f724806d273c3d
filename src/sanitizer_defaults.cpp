// Built into a program only in a sanitizer build. An ASAN_OPTIONS, UBSAN_OPTIONS or TSAN_OPTIONS
// of the environment still overrides these.

extern "C" {

__attribute__((used)) const char* __asan_default_options() {
#if CORVALE_LEAK_CHECK
  return "detect_leaks=1:check_initialization_order=1:strict_init_order=1";
#else
  // GTK, GLib's type system, fontconfig and WebKit keep caches for the whole run and leave
  // them to the exit: leak reports from a program on them are noise, not faults. Tests may
  // preload a small probe into the shell, ahead of the sanitizer's runtime.
  return "detect_leaks=0:check_initialization_order=1:strict_init_order=1:"
         "verify_asan_link_order=0";
#endif
}

__attribute__((used)) const char* __ubsan_default_options() {
  return "halt_on_error=1:print_stacktrace=1";
}

__attribute__((used)) const char* __tsan_default_options() {
  return "halt_on_error=1:second_deadlock_stack=1";
}
}

// Run-time options of the sanitizers, compiled into every test program of a
// sanitizer build (cmake/Sanitizers.cmake) so that they hold however the
// program is started: by CTest, by hand or under a debugger. Options given
// in the environment (ASAN_OPTIONS and so on) still take precedence.

#define VQ_SANITIZER_OPTIONS extern "C" __attribute__((visibility("default"), used)) const char*

// Also the less common faults: a stack frame used after its function
// returned, a string function reading past the terminator, a global read
// before its constructor ran.
VQ_SANITIZER_OPTIONS __asan_default_options() {
  return "detect_stack_use_after_return=1:strict_string_checks=1:check_initialization_order=1";
}

// -fno-sanitize-recover already ends the program; the stack shows where.
VQ_SANITIZER_OPTIONS __ubsan_default_options() { return "print_stacktrace=1"; }

// The first race ends the test with its report, rather than the exit status
// at the end of the run.
VQ_SANITIZER_OPTIONS __tsan_default_options() { return "halt_on_error=1:second_deadlock_stack=1"; }

// The sanitizer's options, built into every executable of the thread-sanitizer
// build: the acceptance tests run the plenrow binary with an environment they
// fix, so it could not take them from TSAN_OPTIONS, which still adds to them.
extern "C" const char* __tsan_default_options() { return "halt_on_error=1 second_deadlock_stack=1"; }

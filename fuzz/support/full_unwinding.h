#pragma once
// Included by the one source of a harness whose reader calls into libraries built without frame
// pointers (libgettextpo; fontconfig under poppler). Only full unwinding gives their allocations
// the stacks that the leak suppressions of those libraries' own leaks name; it is slower, so the
// other harnesses go without.

extern "C" const char* __asan_default_options() {
    return "fast_unwind_on_malloc=0";
}

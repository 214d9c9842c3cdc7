# Instrumented builds, each in a build folder of its own (see scripts/test-sanitizers, scripts/fuzz):
#   TOLVANE_SANITIZE  AddressSanitizer and UndefinedBehaviorSanitizer on every target of ours
#   TOLVANE_FUZZ      the same sanitizers plus libFuzzer coverage, and the harnesses of fuzz/
# Outside libraries stay as Debian built them; the sanitizers still see every buffer they are
# handed and every allocation they make through the intercepted allocator.
option(TOLVANE_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TOLVANE_FUZZ "Build the libFuzzer harnesses of fuzz/ (clang only)" OFF)

if(TOLVANE_SANITIZE OR TOLVANE_FUZZ)
  # Undefined behaviour stops the program, so a test or a fuzzer run cannot pass over it.
  target_compile_options(tolvane_options INTERFACE
    -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  target_link_options(tolvane_options INTERFACE -fsanitize=address,undefined)
  # Reports need file and line of every frame, inlined ones included, and nothing more: line
  # tables alone compile and link these trees in a good deal less time than full debug information.
  if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    target_compile_options(tolvane_options INTERFACE -gline-tables-only)
  else()
    target_compile_options(tolvane_options INTERFACE -g1)
  endif()
endif()

if(TOLVANE_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "TOLVANE_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  # The instrumentation keeps clang from vectorising the loops marked for it; that is expected here.
  target_compile_options(tolvane_options INTERFACE -fsanitize=fuzzer-no-link -Wno-pass-failed)
endif()

#pragma once
// The checkout that the tests and the fuzz seeds read shipped files from (fonts, sources).
// Every test source sees this header through the build, as it once saw a definition on its
// compile line; the folder itself lives in source_root.cpp alone, so that the other sources'
// compiles name no folder and another clone's build takes their objects from the compiler cache.

namespace tolvane::testing {

const char* source_root_for_tests();

}  // namespace tolvane::testing

#define TOLVANE_SOURCE_ROOT_FOR_TESTS (::tolvane::testing::source_root_for_tests())

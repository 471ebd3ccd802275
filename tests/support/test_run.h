// The start of every test program: flags, working folder and quiet debug output.
#pragma once

namespace test_support {

// Initialises GoogleTest and runs every test. Debug output (exception log lines, call stacks) is
// held back per test and printed only for a test that fails, unless ZELQ_DEBUG_OUTPUT says
// where it should go. Relative paths (fixtures, compiled-in file names) resolve from the build
// tree's root, wherever the program was started.
int run_all_tests(int argc, char** argv);

}  // namespace test_support

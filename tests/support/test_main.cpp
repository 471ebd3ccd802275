// The main of test programs that do not bring their own.
#include "tests/support/test_run.h"

int main(int argc, char** argv) { return test_support::run_all_tests(argc, argv); }

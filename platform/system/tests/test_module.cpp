// A small loadable library for the module tests: two exports by name, one by
// ordinal, and a function that is not exported.
#include <cstdlib>

namespace {
int hidden() { return 7; }
}  // namespace

extern "C" __attribute__((visibility("default"))) int kvtest_answer() { return 42 + hidden() - 7; }
extern "C" __attribute__((visibility("default"))) int ordinal_3() { return 3; }
// Uses the C library so that it is a dependency whose symbols dlsym could see.
extern "C" __attribute__((visibility("default"))) void* kvtest_alloc() { return std::malloc(1); }

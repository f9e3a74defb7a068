#pragma once
#include <cstdio>
#include <cstdlib>

// A broken invariant is a finding: say which and abort, so that libFuzzer
// keeps the input.
#define FUZZ_CHECK(condition, what)                                                                                    \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            std::fprintf(stderr, "invariant broken: %s (%s:%d: %s)\n", what, __FILE__, __LINE__, #condition);          \
            std::abort();                                                                                              \
        }                                                                                                              \
    } while (0)

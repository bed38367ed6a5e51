#pragma once
// The fuzz targets' one check: a broken promise names its file and line before the abort that the fuzzer (or
// the corpus run) reports, so a finding says which promise it broke.
#include <cstdio>
#include <cstdlib>

#define Require(holds) \
    ((holds)           \
         ? void(0)     \
         : (std::fprintf(stderr, "%s:%d: %s does not hold\n", __FILE__, __LINE__, #holds), std::abort()))

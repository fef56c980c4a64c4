// Short mode (KRO_BENCH_SHORT=1): one small round, so that the test command
// sees every benchmark start and finish; its figures mean nothing.
#pragma once

#include <cstdlib>
#include <cstring>

namespace bench
{
inline bool Short()
{
    const char* v = std::getenv("KRO_BENCH_SHORT");
    return v && *v && std::strcmp(v, "0") != 0;
}

// n normally, small in short mode.
template <class T> T Pick(T normal, T small) { return Short() ? small : normal; }
} // namespace bench

// The loader movie: plays forms whose movie is older than SWF 9 and gives
// them the script library (built by tools/loader8).
#pragma once

#include <cstddef>

extern const unsigned char kLoader8[];
extern const size_t kLoader8Size;

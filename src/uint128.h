// The unsigned 128-bit integer of g++ and clang, for the products of 64-bit
// words and the significands of up to 38 digits.
#pragma once

__extension__ typedef unsigned __int128 uint128;

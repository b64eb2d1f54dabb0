#pragma once

#include <cstddef>
#include <cstdint>

namespace tamrivo::comments {

// The program's random source for drawing sentences. It is seeded unpredictably
// once per run, so two runs on the same workbook give different sets.

// A uniform index in [0, count); count must be at least 1.
std::size_t random_index(std::size_t count);

// Fixes the sequence from here on; for tests that need repeatable draws.
void seed_random_source(std::uint64_t seed);

}  // namespace tamrivo::comments

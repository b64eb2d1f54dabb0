/*
 * Draws indexes from one engine, seeded on first use and shared by all later calls.
 */
#include "core/comments/random_choice.h"

#include <random>

namespace tamrivo::comments {
namespace {

std::mt19937_64& engine() {
  static std::mt19937_64 source = [] {
    std::random_device device;
    std::seed_seq seed{device(), device(), device(), device()};
    return std::mt19937_64(seed);
  }();
  return source;
}

}  // namespace

// A count of 0 would wrap count - 1 to the largest std::size_t.
std::size_t random_index(std::size_t count) {
  return std::uniform_int_distribution<std::size_t>(0, count - 1)(engine());
}

void seed_random_source(std::uint64_t seed) { engine().seed(seed); }

}  // namespace tamrivo::comments

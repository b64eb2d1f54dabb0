#include "core/workbook/save_place_claim.h"

#include <algorithm>
#include <mutex>
#include <utility>
#include <vector>

#include "core/interaction.h"
#include "core/workbook/save_and_open.h"

namespace tamrivo::workbook {
namespace {

struct ClaimedPlaces {
  std::mutex lock;
  std::vector<std::filesystem::path> places;
};

ClaimedPlaces& claimed_places() {
  static ClaimedPlaces claimed;
  return claimed;
}

}  // namespace

SavePlaceClaim::SavePlaceClaim(SavePlaceClaim&& other) noexcept : place_(std::exchange(other.place_, {})) {}

SavePlaceClaim& SavePlaceClaim::operator=(SavePlaceClaim&& other) noexcept {
  if (this != &other) {
    release();
    place_ = std::exchange(other.place_, {});
  }
  return *this;
}

SavePlaceClaim::~SavePlaceClaim() { release(); }

void SavePlaceClaim::release() {
  if (place_.empty()) return;
  auto& claimed = claimed_places();
  const std::lock_guard hold(claimed.lock);
  const auto found = std::find(claimed.places.begin(), claimed.places.end(), place_);
  if (found != claimed.places.end()) claimed.places.erase(found);
  place_.clear();
}

SavePlaceClaim claim_save_place(const std::string& save_path, const std::string& busy_message) {
  auto place = place_of(save_path);
  auto& claimed = claimed_places();
  {
    const std::lock_guard hold(claimed.lock);
    if (std::find(claimed.places.begin(), claimed.places.end(), place) == claimed.places.end()) {
      claimed.places.push_back(place);
      return SavePlaceClaim(std::move(place));
    }
  }
  raise_exception(busy_message);
}

}  // namespace tamrivo::workbook

#pragma once

#include <filesystem>
#include <string>

namespace tamrivo::workbook {

// A result workbook still being made holds its file: a second run saving there would
// replace that run's texts, or have them replace its own, while both tell of success.
// The claim ends with the object.
class SavePlaceClaim {
 public:
  SavePlaceClaim() = default;
  SavePlaceClaim(SavePlaceClaim&& other) noexcept;
  SavePlaceClaim& operator=(SavePlaceClaim&& other) noexcept;
  SavePlaceClaim(const SavePlaceClaim&) = delete;
  SavePlaceClaim& operator=(const SavePlaceClaim&) = delete;
  ~SavePlaceClaim();

 private:
  friend SavePlaceClaim claim_save_place(const std::string& save_path, const std::string& busy_message);
  explicit SavePlaceClaim(std::filesystem::path place) : place_(std::move(place)) {}
  void release();

  std::filesystem::path place_;
};

// Claims the file `save_path` names (in any spelling); raise_exception with
// `busy_message` when a claim on it is still held.
SavePlaceClaim claim_save_place(const std::string& save_path, const std::string& busy_message);

}  // namespace tamrivo::workbook

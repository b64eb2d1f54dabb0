// Reads a 20,000-student x 6-column workbook written by openpyxl through
// excel_to_df and, in the same run, with openpyxl itself; prints both times (best
// of several runs), their ratio and this process's peak memory. Not a test.
//   workbook_benchmark [rows]
#include <sys/resource.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "core/workbook/student_table.h"

namespace {

constexpr int runs = 5;

std::string run_python(const std::string& arguments) {
  const std::string command = "/usr/bin/python3 '" TAMRIVO_BENCHMARK_SCRIPT "' " + arguments;
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  return output;
}

double best_excel_to_df_seconds(const std::string& path, std::size_t& students) {
  double best = 1e9;
  for (int run = 0; run < runs; ++run) {
    const auto start = std::chrono::steady_clock::now();
    const auto table = tamrivo::excel_to_df(path, 0, {"번호", "특성"});
    const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    best = std::min(best, elapsed.count());
    students = table.size();
  }
  return best;
}

double peak_memory_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace

int main(int argc, char** argv) {
  const int rows = argc > 1 ? std::atoi(argv[1]) : 20'000;
  const auto folder = std::filesystem::temp_directory_path() / "tamrivo-workbook-benchmark";
  std::filesystem::create_directories(folder);
  const std::string path = (folder / "class.xlsx").string();
  try {
    run_python("write '" + path + "' " + std::to_string(rows));
    const double memory_before = peak_memory_mb();
    std::size_t students = 0;
    const double ours = best_excel_to_df_seconds(path, students);
    const double memory_after = peak_memory_mb();
    const double openpyxl = std::stod(run_python("read '" + path + "' 3"));
    std::printf("workbook: %d rows x 6 columns written by openpyxl, %ju bytes; %zu students read\n", rows,
                static_cast<std::uintmax_t>(std::filesystem::file_size(path)), students);
    std::printf("excel_to_df: %.1f ms (best of %d)\n", ours * 1000, runs);
    std::printf("openpyxl:    %.1f ms (best of 3, read_only=True)\n", openpyxl * 1000);
    std::printf("ratio:       %.1fx faster\n", openpyxl / ours);
    std::printf("peak memory: %.1f MB (%.1f MB before the reads)\n", memory_after, memory_before);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    return 1;
  }
  std::filesystem::remove_all(folder);
  return 0;
}

// Reading figures for class workbooks written by openpyxl, 20,000 and 200,000
// students x 6 columns, with the texts in a shared string table and inline: the
// median time of excel_to_df and of openpyxl (read_only) on the same file, their
// ratio, the peak memory of each reader's own process, and the time to only
// inflate the sheet part (the floor of any reader). Not a test.
//   workbook_benchmark                          all figures
//   workbook_benchmark --read PATH RUNS         one reader process (used by the above)
//   workbook_benchmark --hostile PATH           one hostile workbook read whole (likewise)
// Last, the hostile shapes of the fuzz corpus: time, peak memory and outcome.
#include <malloc.h>
#include <sys/resource.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/workbook/student_table.h"
#include "core/xlsx/workbook.h"
#include "core/xlsx/xlsx_archive.h"
#include "support/scripted_interaction.h"
#include "support/temp_home.h"

namespace {

constexpr int our_runs = 5;
constexpr int openpyxl_runs = 3;

std::string run(const std::string& command) {
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
  if (!pipe) throw std::runtime_error("cannot run " + command);
  std::string output;
  std::array<char, 256> buffer{};
  while (fgets(buffer.data(), buffer.size(), pipe.get()) != nullptr) output += buffer.data();
  return output;
}

std::string run_python(const std::string& arguments) {
  return run("/usr/bin/python3 '" TAMRIVO_BENCHMARK_SCRIPT "' " + arguments);
}

template <typename Work>
double median_seconds(int runs, Work work) {
  std::vector<double> times;
  for (int k = 0; k < runs; ++k) {
    const auto start = std::chrono::steady_clock::now();
    work();
    times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

double peak_memory_mb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// In a process of its own, so that the peak memory is this reader's alone: "median-seconds
// peak-MB-of-one-read peak-MB-after-all inflate-seconds sheet-xml-bytes students". The
// heap keeps some of what one read freed for the next, so both peaks are given.
int read_figures(const std::string& path, int runs) try {
  std::size_t students = 0;
  const auto read = [&] { students = tamrivo::workbook::excel_to_df(path, 0, {"번호", "특성"}).size(); };
  read();
  const double first_peak = peak_memory_mb();
  const double ours = median_seconds(runs, read);
  const double peak = peak_memory_mb();
  std::size_t xml_bytes = 0;
  // The floor inflates into memory already mapped, as a warm heap gives it: freed
  // buffers stay with the process instead of being faulted in anew at every run.
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
  const auto inflate_sheet = [&] {
    auto archive = tamrivo::xlsx::detail::XlsxArchive::open_file(path);
    xml_bytes = archive.read("xl/worksheets/sheet1.xml", 1u << 30).size();
  };
  inflate_sheet();
  const double inflate = median_seconds(runs, inflate_sheet);
  std::printf("%.6f %.1f %.1f %.6f %zu %zu\n", ours, first_peak, peak, inflate, xml_bytes, students);
  return 0;
} catch (const std::exception& error) {
  std::printf("refused: %s\n", error.what());
  return 1;
}

// Reads every sheet of a hostile workbook as the random-set generator does, then
// its first sheet through excel_to_df: "seconds outcome | seconds outcome | peak-MB".
int read_hostile(const std::string& path) {
  const auto timed = [](auto read) {
    std::string outcome = "read";
    const double seconds = median_seconds(1, [&] {
      try {
        read();
      } catch (const std::exception& error) {
        outcome = error.what();
      }
    });
    char figure[32];
    std::snprintf(figure, sizeof figure, "%.3f s ", seconds);
    return figure + outcome.substr(0, outcome.find('\n'));
  };
  tamrivo::test::ScriptedInteraction boxes;  // takes the message boxes of excel_to_df
  const std::string whole = timed([&] { tamrivo::xlsx::read_workbook(path); });
  const std::string table = timed([&] { tamrivo::workbook::excel_to_df(path, 0, {"번호"}); });
  std::printf("%6.1f MB | %s | %s\n", peak_memory_mb(), whole.c_str(), table.c_str());
  return 0;
}

void print_hostile(const std::string& self) {
  std::printf("\nhostile shapes: peak RSS | every sheet read | the first through excel_to_df\n");
  for (const auto& entry : std::filesystem::directory_iterator(TAMRIVO_HOSTILE_WORKBOOKS)) {
    std::printf("%-26s %s", entry.path().filename().c_str(),
                run("'" + self + "' --hostile '" + entry.path().string() + "'").c_str());
  }
}

struct Figures {
  double ours, our_first_peak, our_peak, inflate, xml_mb, openpyxl, openpyxl_peak;
  std::size_t students;
};

// Nothing when excel_to_df refuses the file; the reason is printed.
std::optional<Figures> measure(const std::string& self, const std::string& path) {
  Figures figures{};
  const std::string reply = run("'" + self + "' --read '" + path + "' " + std::to_string(our_runs));
  std::istringstream ours(reply);
  double xml_bytes = 0;
  ours >> figures.ours >> figures.our_first_peak >> figures.our_peak >> figures.inflate >> xml_bytes >>
      figures.students;
  if (!ours) {
    std::printf("%s: %s", std::filesystem::path(path).filename().c_str(), reply.c_str());
    return std::nullopt;
  }
  figures.xml_mb = xml_bytes / (1 << 20);
  std::istringstream theirs(run_python("read '" + path + "' " + std::to_string(openpyxl_runs)));
  theirs >> figures.openpyxl >> figures.openpyxl_peak;
  if (!theirs) throw std::runtime_error("openpyxl failed on " + path);
  return figures;
}

void print(int rows, const std::string& layout, const Figures& f) {
  std::printf("%7d %-6s %8zu %7.1f | %9.1f %9.1f %6.1fx | %7.1f %5.2fx | %7.1f %7.1f %7.1f\n", rows,
              layout.c_str(), f.students, f.xml_mb, f.ours * 1000, f.openpyxl * 1000, f.openpyxl / f.ours,
              f.inflate * 1000, f.ours / f.inflate, f.our_first_peak, f.our_peak, f.openpyxl_peak);
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 4 && std::string(argv[1]) == "--read") return read_figures(argv[2], std::atoi(argv[3]));
    if (argc == 3 && std::string(argv[1]) == "--hostile") return read_hostile(argv[2]);
    const tamrivo::test::TempDir folder;
    const std::string self = std::filesystem::canonical("/proc/self/exe").string();
    std::printf(
        "medians: excel_to_df of %d runs after one more, openpyxl read_only of %d; peak RSS of each "
        "reader's\n"
        "process, ours after its first read and after all\n",
        our_runs, openpyxl_runs);
    std::printf("%7s %-6s %8s %7s | %9s %9s %7s | %7s %6s | %7s %7s %7s\n", "rows", "texts", "students",
                "xml MB", "ours ms", "openpyxl", "ratio", "inflate", "x floor", "our MB", "after", "py MB");
    for (const int rows : {20'000, 200'000}) {
      for (const std::string layout : {"shared", "inline"}) {
        const std::string path = (folder / (layout + std::to_string(rows) + ".xlsx")).string();
        run_python("write '" + path + "' " + std::to_string(rows) + " " + layout);
        if (const auto figures = measure(self, path)) print(rows, layout, *figures);
      }
    }
    print_hostile(self);
  } catch (const std::exception& error) {
    std::fprintf(stderr, "benchmark failed: %s\n", error.what());
    return 1;
  }
  return 0;
}

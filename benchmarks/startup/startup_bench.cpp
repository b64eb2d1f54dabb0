// Start-up figures: milliseconds from starting a program to its window being mapped on
// the X display, and the resident memory once it idles, for the program against a bare
// Qt Widgets window, run in turn so that both see the same machine.
//   startup_bench RUNS PROGRAM TITLE BARE_PROGRAM BARE_TITLE
// A window counts when its title (_NET_WM_NAME) begins with TITLE. Run it on a display
// of its own (xvfb-run); each program gets a home folder of its own, kept from start to
// start as a teacher's is, with a region chosen so that no first-start box comes up.
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/network.h"
#include "support/temp_home.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
// Counted from just before the program is spawned, so it covers the whole start and not just the
// wait for the window.
constexpr auto map_deadline = std::chrono::seconds(20);
// Time between the window being mapped and the memory reading; it is not part of the start-up
// figure.
constexpr auto idle_wait = std::chrono::milliseconds(1500);

struct Program {
  std::string path;
  std::string title;
};

// One entry per counted start in both lists, added together, so the same index means the same
// start.
struct Figures {
  std::vector<double> map_ms;
  std::vector<double> rss_mb;
};

// Owns the X connection and listens on the root window for top-level windows being mapped. It has
// to exist before a program is spawned, because the X server reports mappings only to clients that
// have already asked for them.
class Display {
 public:
  Display() : connection_(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("no X display (run under xvfb-run)");
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
    net_wm_name_ = atom("_NET_WM_NAME");
    xcb_flush(connection_);
  }
  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  // Waits until a top-level window titled `title`… is mapped; false after the deadline.
  bool wait_for_window(const std::string& title, Clock::time_point deadline) {
    pollfd descriptor{xcb_get_file_descriptor(connection_), POLLIN, 0};
    while (Clock::now() < deadline) {
      // The queue is emptied before polling because xcb may already have read events from the
      // socket while waiting for a reply in holds_title; poll would not report those. A leftover
      // event for a window that is gone does no harm, as its name reads as empty.
      while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
        // The top bit marks events sent by another client and is masked off to leave the event
        // type.
        const bool mapped = (event->response_type & 0x7f) == XCB_MAP_NOTIFY;
        const xcb_window_t window = reinterpret_cast<xcb_map_notify_event_t*>(event)->window;
        std::free(event);
        if (mapped && holds_title(window, title, 3)) return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
      // At least 1 ms, since the time left may have fallen below zero by now and poll takes a
      // negative timeout as waiting without end.
      poll(&descriptor, 1, static_cast<int>(std::max<long>(1, left.count())));
    }
    return false;
  }

 private:
  xcb_atom_t atom(const char* name) {
    // The 0 asks the server to create the atom if it does not exist, so the lookup also works on a
    // fresh display where no program has used the name yet.
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(std::strlen(name)), name),
        nullptr);
    const xcb_atom_t found = reply != nullptr ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return found;
  }

  // Gives an empty string when the window has gone or has no such property. The length limit of
  // 256 counts 4-byte units, so up to 1024 bytes are read; the value carries no terminating zero,
  // hence the explicit length.
  std::string name_of(xcb_window_t window) {
    auto* reply = xcb_get_property_reply(
        connection_,
        xcb_get_property(connection_, 0, window, net_wm_name_, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string name;
    if (reply != nullptr)
      name.assign(static_cast<const char*>(xcb_get_property_value(reply)),
                  xcb_get_property_value_length(reply));
    std::free(reply);
    return name;
  }

  // The window or, under a window manager, a window inside its frame has the title.
  bool holds_title(xcb_window_t window, const std::string& title, int depth) {
    // Looks at the window first and then depth-first at its children. Called with depth 3, it
    // reaches three levels below the mapped window. A window that disappears during the search
    // counts as not matching.
    if (name_of(window).starts_with(title)) return true;
    if (depth == 0) return false;
    auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (tree == nullptr) return false;
    const xcb_window_t* children = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    bool found = false;
    for (int i = 0; i < count && !found; ++i) found = holds_title(children[i], title, depth - 1);
    std::free(tree);
    return found;
  }

  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
  xcb_atom_t net_wm_name_ = XCB_ATOM_NONE;
};

// The kernel gives the figure in kB: a line with 204800 kB returns 200.0, as stod skips the
// leading blanks and stops at the unit. Returns 0 when the process has no such line or is gone.
double resident_mb(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.starts_with("VmRSS:")) return std::stod(line.substr(6)) / 1024.0;
  }
  return 0;
}

// A home folder with the region already chosen, removed at the end.
class Home {
 public:
  Home() {
    std::filesystem::create_directories(path() / "Tamrivo");
    std::ofstream(path() / "Tamrivo" / "region.txt") << "서울";
  }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  tamrivo::test::TempDir folder_;
};

// The equals sign is part of each name so that whole names match: HOME=/x is replaced, HOMEPAGE=/x
// is kept.
bool is_replaced(std::string_view variable) {
  for (const char* name : {"HOME=", "XDG_RUNTIME_DIR=", "http_proxy=", "https_proxy=", "HTTP_PROXY=",
                           "HTTPS_PROXY=", "all_proxy=", "ALL_PROXY=", "no_proxy=", "NO_PROXY="}) {
    if (variable.starts_with(name)) return true;
  }
  return false;
}

// Copies the current environment without the replaced variables and then adds the new ones, so no
// name appears twice with the old value first. The no_proxy variables are dropped and not set
// again, since they could exempt hosts from the closed proxy port.
std::vector<std::string> environment_with_home(const std::filesystem::path& home, int closed_port) {
  std::vector<std::string> variables;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string_view variable(*entry);
    if (!is_replaced(variable)) variables.emplace_back(variable);
  }
  variables.push_back("HOME=" + home.string());
  variables.push_back("XDG_RUNTIME_DIR=" + home.string());
  const std::string proxy = "http://127.0.0.1:" + std::to_string(closed_port);
  variables.push_back("http_proxy=" + proxy);
  variables.push_back("https_proxy=" + proxy);
  return variables;
}

// One start: milliseconds to the mapped window and the idle resident memory.
std::optional<std::pair<double, double>> measure(Display& display, const Program& program, const Home& home) {
  static const int closed_port = tamrivo::platform::free_loopback_port();  // nothing listens on it
  std::vector<std::string> variables = environment_with_home(home.path(), closed_port);
  std::vector<char*> envp;
  // The pointers lead into the strings of variables, which therefore must be complete before this
  // loop and stay unchanged until the spawn.
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  std::string path = program.path;
  char* argv[] = {path.data(), nullptr};

  const auto start = Clock::now();
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so anything but 0 means that no process was
  // started and there is nothing to kill or reap.
  if (posix_spawn(&pid, path.c_str(), nullptr, nullptr, argv, envp.data()) != 0) return std::nullopt;
  const bool mapped = display.wait_for_window(program.title, start + map_deadline);
  const double elapsed = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  double rss = 0;
  if (mapped) {
    std::this_thread::sleep_for(idle_wait);
    rss = resident_mb(pid);
  }
  // Done whether or not a window came up, so that no program runs on into the next measurement;
  // waitpid then reaps the killed process.
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
  if (!mapped) return std::nullopt;
  return std::make_pair(elapsed, rss);
}

// Takes a copy to sort and needs at least one value, which the lower bound on the runs in main
// ensures. An even count averages the middle pair: 410, 430, 450 and 520 give 440.
double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void print_row(const char* label, const std::vector<double>& program, const std::vector<double>& bare,
               const char* unit) {
  std::printf("%-22s %10.1f %10.1f %8.2f×   (%s, medians)\n", label, median(program), median(bare),
              median(program) / median(bare), unit);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 6) {
    std::fprintf(stderr, "usage: %s RUNS PROGRAM TITLE BARE_PROGRAM BARE_TITLE\n", argv[0]);
    return 2;
  }
  const int runs = std::max(1, std::atoi(argv[1]));
  const Program program{argv[2], argv[3]};
  const Program bare{argv[4], argv[5]};
  try {
    Display display;
    Figures figures_program;
    Figures figures_bare;
    // The homes live as long as the whole series, so the counted starts find what the uncounted
    // one left there.
    const Home home_program;
    const Home home_bare;
    // One start of each first, uncounted, so that both find their libraries in the cache.
    measure(display, program, home_program);
    measure(display, bare, home_bare);
    for (int run = 0; run < runs; ++run) {
      // The tuples hold pointers, so the figures are added to the two lists above and not to
      // copies. The order within a round is fixed: program, then bare window.
      for (auto [which, figures, home] : {std::tuple{&program, &figures_program, &home_program},
                                          std::tuple{&bare, &figures_bare, &home_bare}}) {
        const auto figure = measure(display, *which, *home);
        // One failed start ends the benchmark without a table, so the medians never rest on fewer
        // starts than announced.
        if (!figure) {
          std::fprintf(stderr, "%s: no window titled \"%s\" within %lld s\n", which->path.c_str(),
                       which->title.c_str(), static_cast<long long>(map_deadline.count()));
          return 1;
        }
        figures->map_ms.push_back(figure->first);
        figures->rss_mb.push_back(figure->second);
      }
    }
    std::printf("%d interleaved starts each\n%-22s %10s %10s %9s\n", runs, "", "program", "bare Qt", "ratio");
    print_row("start to mapped window", figures_program.map_ms, figures_bare.map_ms, "ms");
    print_row("idle resident memory", figures_program.rss_mb, figures_bare.rss_mb, "MB");
  } catch (const std::exception& error) {
    std::fprintf(stderr, "%s\n", error.what());
    return 1;
  }
  return 0;
}

/*
 * Drives check_update against real local servers while hooks stand in for the window, the
 * signature check, the new process and the exit. The fixture makes a start folder, enters it and
 * points the root URL at its server; a test then picks an answer, calls run and compares the
 * recorded events with the files left on disk. The order of events matters as much as their
 * presence, since it shows where a check stopped. SameNamedUpdateTest builds on this for a new
 * version whose name is already used by the running executable.
 */
#include "core/update/update_check.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <thread>

#include "core/settings/build_settings.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

using namespace std::chrono_literals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Big enough to be cut in half for the truncated answer, and well below the 200,000 bytes that the
// download bound test allows.
const std::string new_version_bytes(20'000, 'n');

using Handler = std::function<void(const httplib::Request&, httplib::Response&)>;

Handler file_answer(const std::string& content_disposition, const std::string& body = new_version_bytes) {
  // Captured by value: the handler runs later, on a thread of the server, when the arguments of
  // this call may be gone.
  return [=](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", content_disposition);
    response.set_content(body, "application/octet-stream");
  };
}

Handler status_answer(int status) {
  return [=](const httplib::Request&, httplib::Response& response) { response.status = status; };
}

// Announces the whole executable, sends half of it and drops the connection.
Handler truncated_answer() {
  return [](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"tamrivo_9.0.0.exe\"");
    response.set_content_provider(new_version_bytes.size(), "application/octet-stream",
                                  [](std::size_t, std::size_t, httplib::DataSink& sink) {
                                    // Returning false after 10,000 of the 20,000 announced bytes
                                    // makes the server give up the answer, so the client sees a
                                    // body shorter than its Content-Length.
                                    sink.write(new_version_bytes.data(), new_version_bytes.size() / 2);
                                    return false;
                                  });
  };
}

// A port that accepts connections (the kernel completes them) but never answers.
class SilentServer {
 public:
  SilentServer() : socket_(::socket(AF_INET, SOCK_STREAM, 0)) {
    // The zeroed address leaves the port at 0, which asks the kernel for a free one. getsockname
    // must come after bind to learn which port that was. Since accept is never called, a client
    // connects and then waits for an answer in vain.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(socket_, 4) != 0 ||
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot open a silent port");
    }
    port_ = ntohs(address.sin_port);
  }
  ~SilentServer() { ::close(socket_); }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int socket_;
  int port_ = 0;
};

std::vector<std::string> entries(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  // directory_iterator gives no fixed order, so the names are sorted to let tests compare them
  // with ElementsAre.
  std::sort(names.begin(), names.end());
  return names;
}

// The program was installed in one folder and started from another (a shortcut's
// start folder): the new version belongs in the start folder.
class UpdateCheckTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(start_folder);
    test::write_file(running_executable, "running version");
    previous_folder = std::filesystem::current_path();
    // From here on, relative paths resolve in the start folder. That folder has to exist first,
    // and the old current folder has to be noted before the change.
    std::filesystem::current_path(start_folder);
  }
  void TearDown() override {
    // The current folder belongs to the whole process. It is put back before root is destroyed
    // with the fixture, or later tests would start in a folder that may no longer exist.
    std::filesystem::current_path(previous_folder);
    settings::test_hooks::restore_build_settings();
  }

  void serve_update(Handler handler) {
    // The path is recorded before the answer is made, so a test can see what was asked whatever
    // the handler does. The route is set before the server starts, and the root URL after it, when
    // the base URL with its port can be read.
    server.routes.Get(R"(/update/latest/(.*))",
                      [this, handler](const httplib::Request& request, httplib::Response& response) {
                        requested_paths.push_back(request.path);
                        handler(request, response);
                      });
    server.start();
    point_root_url_at(server.base_url());
  }

  void point_root_url_at(const std::string& root_url) {
    // A changed copy of the current settings is installed, so the other values stay as they were.
    // The publisher set here is the text that the verify hook should receive, and TearDown takes
    // the override back.
    settings::BuildSettings settings = settings::build_settings();
    settings.root_url = root_url;
    settings.update_publisher = "Tamrivo Test Publisher";
    settings::test_hooks::override_build_settings(settings);
  }

  update::UpdateOptions options(update::UpdateFlow flow = update::UpdateFlow::replace_executable) {
    // Each hook notes its call in events instead of acting, so one list shows both what happened
    // and in what order. Tests change single fields of the result before passing it to run.
    update::UpdateOptions result;
    result.flow = flow;
    result.timeouts = {1s, 10s, 2s};
    result.running_executable = running_executable;
    auto& hooks = result.hooks;
    hooks.show_window = [this] { events.push_back("show window"); };
    hooks.close_window = [this] { events.push_back("close window"); };
    hooks.verify = [this](const std::filesystem::path& file, std::string_view publisher) {
      events.push_back("verify " + std::string(publisher));
      verified_bytes = test::read_file(file);
      // The file is looked at during verification, since it may be moved afterwards. If it already
      // lay directly in the start folder, this would be true; false therefore shows that an
      // unverified download has not yet taken its final place.
      verified_final_name_taken = std::filesystem::exists(start_folder / file.filename());
      return platform::VerificationResult{trusted, trusted ? "" : "unsigned"};
    };
    hooks.start_process = [this](const std::filesystem::path& executable,
                                 const std::vector<std::string>& args) {
      events.push_back("start");
      started = executable;
      start_arguments = args;
    };
    // Unlike a real exit, this returns to the caller. Anything the check did afterwards would be
    // recorded too, so a list that ends in "exit 0" also proves that nothing with a hook followed.
    hooks.exit_process = [this](int status) { events.push_back("exit " + std::to_string(status)); };
    hooks.show_info = [this](const std::string& title, const std::string& text) {
      events.push_back("info " + title);
      info_text = text;
    };
    return result;
  }

  void run(const update::UpdateOptions& update_options, const std::vector<std::string>& arguments = {}) {
    // 5.3.3 plays the running version and comes back as the last part of the requested path.
    update::check_update("5.3.3", arguments, update_options);
  }

  // Declared before the paths below because their initialisers use it, and members are initialised
  // in the order they stand.
  test::TempDir root;
  const std::filesystem::path start_folder = root / "start";
  const std::filesystem::path running_executable = root / "tamrivo.exe";
  std::filesystem::path previous_folder;
  test::LocalHttpServer server;
  std::vector<std::string> requested_paths;

  std::vector<std::string> events;
  // What the verify hook answers; a test sets it to false to have a complete download refused.
  bool trusted = true;
  std::string verified_bytes;
  bool verified_final_name_taken = false;
  std::filesystem::path started;
  std::vector<std::string> start_arguments;
  std::string info_text;
};

TEST_F(UpdateCheckTest, CurrentVersionClosesTheWindowAndWritesNothing) {
  serve_update(status_answer(204));
  run(options());
  EXPECT_THAT(requested_paths, ElementsAre("/update/latest/5.3.3"));
  EXPECT_THAT(events, ElementsAre("show window", "close window"));
  EXPECT_THAT(entries(start_folder), IsEmpty());
}

TEST_F(UpdateCheckTest, NewerVersionIsVerifiedStartedAndTheProcessEnds) {
  serve_update(file_answer("attachment; filename=\"tamrivo_9.0.0.exe\""));
  run(options());

  // No "close window" here: on success the process ends instead of going on to its main window.
  EXPECT_THAT(events, ElementsAre("show window", "verify Tamrivo Test Publisher", "start", "exit 0"));
  EXPECT_EQ(verified_bytes, new_version_bytes);
  EXPECT_FALSE(verified_final_name_taken);
  EXPECT_THAT(entries(start_folder), ElementsAre("tamrivo_9.0.0.exe"));
  EXPECT_EQ(test::read_file(start_folder / "tamrivo_9.0.0.exe"), new_version_bytes);
  EXPECT_EQ(started, start_folder / "tamrivo_9.0.0.exe");
  // The old executable is not deleted by the process that runs from it. Its path is handed to the
  // new version, which removes it at its own start, so the file must still be intact here.
  EXPECT_THAT(start_arguments, ElementsAre("--delete-old", running_executable.string()));
  EXPECT_EQ(test::read_file(running_executable), "running version");
}

TEST_F(UpdateCheckTest, NewerVersionReplacesAFileOfItsNameInTheStartFolder) {
  test::write_file(start_folder / "tamrivo_9.0.0.exe", "older download");
  // The name comes without quotes this time, the other form a Content-Disposition header may use.
  serve_update(file_answer("attachment; filename=tamrivo_9.0.0.exe"));
  run(options());
  EXPECT_EQ(test::read_file(start_folder / "tamrivo_9.0.0.exe"), new_version_bytes);
  EXPECT_EQ(started, start_folder / "tamrivo_9.0.0.exe");
}

TEST_F(UpdateCheckTest, FolderPartsOfTheServersNameAreDropped) {
  std::string name;
  // Captures name by reference and builds the answer anew for each request, so one server can
  // offer a different name in each round.
  serve_update([&](const httplib::Request& request, httplib::Response& response) {
    file_answer("attachment; filename=\"" + name + "\"")(request, response);
  });
  // The backslash case counts on every platform: where a backslash is an ordinary character in
  // file names, the path library alone would keep "..\x.exe" whole.
  for (const std::string hostile : {"../x.exe", "..\\x.exe", "/abs/x.exe"}) {
    name = hostile;
    run(options());
    EXPECT_EQ(started, start_folder / "x.exe") << hostile;
    EXPECT_THAT(entries(start_folder), ElementsAre("x.exe")) << hostile;
    // "../x.exe" taken literally would land in root, so root must still hold just what SetUp put
    // there.
    EXPECT_THAT(entries(root.path()), ElementsAre("start", "tamrivo.exe")) << hostile;
    std::filesystem::remove(start_folder / "x.exe");
  }
}

// None of these may touch the good file already in the start folder, leave a
// partial download behind or start anything; start-up goes on.
TEST_F(UpdateCheckTest, FailedUpdatesLeaveNothingBehindAndStartUpGoesOn) {
  const struct {
    std::string what;
    Handler handler;
    bool trusted;
    std::vector<std::string> events;
  } cases[] = {
      {"truncated body", truncated_answer(), true, {"show window", "close window"}},
      {"no Content-Disposition",
       [](const httplib::Request&, httplib::Response& response) {
         response.set_content(new_version_bytes, "application/octet-stream");
       },
       true,
       {"show window", "close window"}},
      {"error status without a file", status_answer(503), true, {"show window", "close window"}},
      {"unusable file name",
       file_answer("attachment; filename=\"..\""),
       true,
       {"show window", "close window"}},
      {"verification fails",
       file_answer("attachment; filename=\"tamrivo_9.0.0.exe\""),
       false,
       {"show window", "verify Tamrivo Test Publisher", "close window"}},
  };
  // The route is set once, before the server starts. It calls whatever handler is held here, so
  // each case swaps the answer without a new server.
  Handler current;
  serve_update(
      [&](const httplib::Request& request, httplib::Response& response) { current(request, response); });
  // This file has the very name that two of the answers offer, so a download written straight to
  // its final name would destroy it. Its bytes are compared after each case, not just its
  // presence.
  test::write_file(start_folder / "tamrivo_9.0.0.exe", "good file");
  for (const auto& c : cases) {
    events.clear();
    current = c.handler;
    trusted = c.trusted;
    // The last case is the only one to reach "verify": the others fail while the answer is read or
    // named. There the download is complete and only the signature check keeps it from replacing
    // the good file.
    run(options());
    EXPECT_EQ(events, c.events) << c.what;
    EXPECT_THAT(entries(start_folder), ElementsAre("tamrivo_9.0.0.exe")) << c.what;
    EXPECT_EQ(test::read_file(start_folder / "tamrivo_9.0.0.exe"), "good file") << c.what;
  }
}

// The running executable under its own name, another spelling of it, and a link to it.
struct SameNameCase {
  std::filesystem::path running;
  std::string served_name;
};

class SameNamedUpdateTest : public UpdateCheckTest {
 protected:
  void SetUp() override {
    UpdateCheckTest::SetUp();
    // The second case spells its path through "sub/..", which the system resolves only if sub
    // exists. The base SetUp has to run first, because it creates the start folder.
    std::filesystem::create_directory(start_folder / "sub");
    serve_update([this](const httplib::Request& request, httplib::Response& response) {
      file_answer("attachment; filename=" + served_name)(request, response);
    });
  }

  std::vector<SameNameCase> cases() const {
    // In the first case the paths are equal as text. In the second they differ as text but name
    // one file, and in the third the served name is a link in the start folder to an executable
    // outside it, so comparing paths as text would miss both.
    return {{start_folder / "tamrivo.exe", "tamrivo.exe"},
            {start_folder / "sub" / ".." / "tamrivo.exe", "tamrivo.exe"},
            {running_executable, "link.exe"}};
  }

  // A fresh start folder with the running version and a link to the other copy.
  update::UpdateOptions prepare(const SameNameCase& c) {
    for (const auto& name : entries(start_folder)) {
      // Removing a link leaves its target alone. The old link has to go before create_symlink
      // below, which fails on a name that is taken; sub stays because the second case needs it.
      if (name != "sub") std::filesystem::remove(start_folder / name);
    }
    test::write_file(start_folder / "tamrivo.exe", "running version");
    test::write_file(running_executable, "running version");
    std::filesystem::create_symlink(running_executable, start_folder / "link.exe");
    events.clear();
    served_name = c.served_name;
    auto result = options();
    // Replaces the fixture's default, so that the check takes this case's spelling of the path for
    // the running program.
    result.running_executable = c.running;
    return result;
  }

  std::string served_name;
};

TEST_F(SameNamedUpdateTest, RunningExecutableStepsAsideForTheNewVersion) {
  for (const auto& c : cases()) {
    run(prepare(c));
    const auto target = start_folder / c.served_name;
    EXPECT_THAT(events, ElementsAre("show window", "verify Tamrivo Test Publisher", "start", "exit 0"))
        << c.running;
    EXPECT_EQ(started, target) << c.running;
    EXPECT_EQ(test::read_file(target), new_version_bytes) << c.running;
    ASSERT_EQ(start_arguments.size(), 2u) << c.running;
    EXPECT_EQ(start_arguments[0], "--delete-old");
    const std::filesystem::path aside = start_arguments[1];
    // The old version is renamed within its own folder, not moved to the start folder. In the link
    // case these differ: the new file is start/link.exe, while the old one stays in root.
    EXPECT_EQ(aside.parent_path(), c.running.parent_path()) << c.running;
    // rfind with position 0 tests for a beginning: for tamrivo.exe the name must begin with
    // "tamrivo.exe.old-", and whatever follows is left open.
    EXPECT_EQ(aside.filename().string().rfind(c.running.filename().string() + ".old-", 0), 0u) << aside;
    EXPECT_EQ(test::read_file(aside), "running version") << c.running;
  }
}

TEST_F(SameNamedUpdateTest, RunningExecutableGetsItsNameBackWhenTheNewOneCannotStart) {
  for (const auto& c : cases()) {
    auto failing = prepare(c);
    // Throws without noting anything, so "start" is absent from the events below although starting
    // was tried. By then the running file has stepped aside, which is the state that has to be
    // undone.
    failing.hooks.start_process = [](const std::filesystem::path&, const std::vector<std::string>&) {
      throw std::runtime_error("cannot start");
    };
    run(failing);
    EXPECT_THAT(events, ElementsAre("show window", "verify Tamrivo Test Publisher", "close window"))
        << c.running;
    EXPECT_EQ(test::read_file(c.running), "running version") << c.running;
    // The old bytes under the old name are not enough: a copy left under the .old- name would lie
    // there for good, as no new version started that could delete it.
    EXPECT_THAT(entries(c.running.parent_path()),
                ::testing::Not(::testing::Contains(::testing::HasSubstr(".old-"))))
        << c.running;
  }
}

// A server that offers the new version to the new version itself (its version text
// was not raised, or the server compares badly) would start it again at every start
// and never let the main window appear.
TEST_F(UpdateCheckTest, TheNewVersionOfferedToItselfIsNotStartedAgain) {
  std::string served_name;
  serve_update([&](const httplib::Request& request, httplib::Response& response) {
    file_answer("attachment; filename=" + served_name)(request, response);
  });
  for (const std::string name : {"tamrivo_9.0.0.exe", "tamrivo.exe"}) {
    SCOPED_TRACE(name);
    served_name = name;
    // Both names share one start folder, so files of the previous round are cleared first.
    // Otherwise the final check for a single file would fail on them.
    for (const auto& entry : entries(start_folder)) std::filesystem::remove(start_folder / entry);
    auto first = options();
    first.running_executable = start_folder / "tamrivo.exe";
    test::write_file(first.running_executable, "running version");
    // Emptied so that the assertion after the run cannot pass on a path left from an earlier
    // round.
    started.clear();
    run(first);
    ASSERT_EQ(started, start_folder / name);

    events.clear();
    auto second = options();
    second.running_executable = started;
    // Plays the start of the new version with just the arguments the first run gave it. Those name
    // the old file, tamrivo.exe itself or its .old- name, so this run also deletes it.
    run(second, start_arguments);
    // Without "verify" in the list, the offer was dropped before the signature check, and closing
    // the window shows that start-up went on.
    EXPECT_THAT(events, ElementsAre("show window", "close window"));
    EXPECT_EQ(test::read_file(start_folder / name), new_version_bytes);
    EXPECT_THAT(entries(start_folder), ElementsAre(name));
  }
}

TEST_F(UpdateCheckTest, OldVersionIsDeletedAfterTheWindowAppearsAndBeforeTheServerIsAsked) {
  const auto old_version = root / "old" / "tamrivo_5.3.2.exe";
  test::write_file(old_version, "old version");
  // Starts as true, the failing value, and old_present_at_window starts as false: if the handler
  // or the hook were never called, the test would fail instead of passing by default.
  bool old_present_at_request = true;
  serve_update([&](const httplib::Request& request, httplib::Response& response) {
    old_present_at_request = std::filesystem::exists(old_version);
    status_answer(204)(request, response);
  });
  bool old_present_at_window = false;
  auto with_window = options();
  // Takes the place of the recording hook, since this test needs the state of the disk at that
  // moment and not the event.
  with_window.hooks.show_window = [&] { old_present_at_window = std::filesystem::exists(old_version); };
  run(with_window, {"--delete-old", old_version.string()});
  EXPECT_TRUE(old_present_at_window);
  EXPECT_FALSE(old_present_at_request);
  EXPECT_FALSE(std::filesystem::exists(old_version));
}

TEST_F(UpdateCheckTest, UnreachableOrSilentServerLetsStartUpGoOn) {
  SilentServer silent;
  for (const auto flow : {update::UpdateFlow::replace_executable, update::UpdateFlow::announce_only}) {
    // One address where a connection is normally refused at once, and one that accepts it and then
    // stays silent. The two fail at different steps, and both flows have to get past either.
    for (const std::string& root_url : {std::string("http://127.0.0.1:1/"), silent.base_url()}) {
      events.clear();
      point_root_url_at(root_url);
      auto short_wait = options(flow);
      // The middle value of 30s is far above the 5s allowed below, so passing shows that one of
      // the two short limits ended the wait.
      short_wait.timeouts = {1s, 30s, 300ms};
      const auto began = std::chrono::steady_clock::now();
      run(short_wait);
      EXPECT_LT(std::chrono::steady_clock::now() - began, 5s) << root_url;
      EXPECT_THAT(events, ElementsAre("show window", "close window")) << root_url;
      EXPECT_THAT(entries(start_folder), IsEmpty()) << root_url;
    }
  }
}

TEST_F(UpdateCheckTest, AnnounceOnlyFlowTellsOnlyOfARealFileAndDownloadsNothing) {
  Handler current;
  serve_update(
      [&](const httplib::Request& request, httplib::Response& response) { current(request, response); });
  const auto with_status = [](int status, Handler handler) -> Handler {
    return [=](const httplib::Request& request, httplib::Response& response) {
      handler(request, response);
      // Set after the handler has run, so the answer keeps its file name and body while its status
      // says error. That makes an error page that looks like a real download.
      response.status = status;
    };
  };
  const std::vector<std::string> quiet = {"show window", "close window"};
  // The notice comes after the window has closed, and no "verify", "start" or "exit" follows: in
  // this flow the program is left running as it is.
  const std::vector<std::string> told = {"show window", "close window", "info 업데이트 안내"};
  const struct {
    std::string what;
    Handler handler;
    std::vector<std::string> events;
  } cases[] = {
      {"current", status_answer(204), quiet},
      {"the program's file", file_answer("attachment; filename=tamrivo_9.0.0.exe"), told},
      {"not found", status_answer(404), quiet},
      {"server error", status_answer(500), quiet},
      {"error page named as a file", with_status(500, file_answer("attachment; filename=tamrivo_9.0.0.exe")),
       quiet},
      {"no Content-Disposition",
       [](const httplib::Request&, httplib::Response& response) {
         response.set_content("<html/>", "text/html");
       },
       quiet},
      {"unusable file name", file_answer("attachment; filename=\"..\""), quiet},
  };
  for (const auto& c : cases) {
    events.clear();
    info_text.clear();
    current = c.handler;
    run(options(update::UpdateFlow::announce_only));
    EXPECT_EQ(events, c.events) << c.what;
    // The text is tied to the expected events: the fixed notice where the teacher is told, and
    // otherwise the empty string set before the run.
    EXPECT_EQ(info_text, c.events == told ? update::update_notice_text : "") << c.what;
    EXPECT_THAT(entries(start_folder), IsEmpty()) << c.what;
  }
}

// An endless body stops at the bound; nothing of it stays and start-up goes on.
TEST_F(UpdateCheckTest, DownloadBeyondItsBoundIsStoppedAndDeleted) {
  serve_update([](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"tamrivo_9.0.0.exe\"");
    // A chunked answer announces no length, so the client cannot refuse it in advance and has to
    // count what arrives.
    response.set_chunked_content_provider("application/octet-stream",
                                          [](std::size_t, httplib::DataSink& sink) {
                                            const std::string block(16'384, 'n');
                                            // Passing on the result of write ends the provider
                                            // once the client has hung up; without that the
                                            // endless body would keep the server busy.
                                            return sink.write(block.data(), block.size());
                                          });
  });
  auto bounded = options();
  // With blocks of 16,384 bytes, twelve make 196,608 and still fit; the thirteenth brings the body
  // to 212,992 and over the bound.
  bounded.max_download_bytes = 200'000;
  run(bounded);
  EXPECT_THAT(events, ElementsAre("show window", "close window"));
  EXPECT_THAT(entries(start_folder), IsEmpty());
}

// The window may say that an update comes only when the newer program is really on
// its way, not for a current version or an error page.
TEST_F(UpdateCheckTest, TheCheckTellsOfADownloadOnlyForTheNewerProgram) {
  Handler current;
  serve_update(
      [&](const httplib::Request& request, httplib::Response& response) { current(request, response); });
  const struct {
    const char* what;
    Handler handler;
    bool downloading;
  } cases[] = {
      {"current", status_answer(204), false},
      {"server error", status_answer(500), false},
      {"newer program", file_answer("attachment; filename=\"tamrivo_9.0.0.exe\""), true},
  };
  for (const auto& c : cases) {
    current = c.handler;
    auto watched = options();
    // Empty until the hook runs, and an empty optional equals neither true nor false, so a check
    // that never calls the hook fails in every case.
    std::optional<bool> downloading;
    watched.hooks.wait_for_answer = [&](const update::UpdateCheckProgress& progress) {
      // Waiting first lets the answer be settled before downloading() is read; asked earlier, it
      // could still be false for the newer program. Returning true lets the check go on with the
      // result.
      progress.wait();
      downloading = progress.downloading();
      return true;
    };
    run(watched);
    EXPECT_EQ(downloading, c.downloading) << c.what;
  }
}

// Skipped while the server keeps the answer: nothing is verified or started, the window
// closes at once, and the asking ends on its own, its download folder removed.
TEST_F(UpdateCheckTest, ASkippedCheckStartsNothingAndCleansUpAfterItself) {
  // Atomic because the server's thread reads it while the test's thread writes it.
  std::atomic<bool> sending = true;
  serve_update([&](const httplib::Request&, httplib::Response& response) {
    response.set_header("Content-Disposition", "attachment; filename=\"tamrivo_9.0.0.exe\"");
    response.set_chunked_content_provider("application/octet-stream",
                                          [&](std::size_t, httplib::DataSink& sink) {
                                            // One small block every 20ms keeps the download
                                            // running without end, so the skip falls in the middle
                                            // of it.
                                            std::this_thread::sleep_for(20ms);
                                            const std::string block(1024, 'n');
                                            return sending && sink.write(block.data(), block.size());
                                          });
  });
  auto skipped = options();
  // With 60s as the middle value, an end within 5s comes from the skip and not from that limit.
  skipped.timeouts = {1s, 60s, 2s};
  skipped.hooks.wait_for_answer = [](const update::UpdateCheckProgress& progress) {
    while (!progress.downloading()) std::this_thread::sleep_for(5ms);
    // Returning false is the skip. The loop above holds it back until the download has begun, so
    // there is something to clean up.
    return false;
  };
  const auto began = std::chrono::steady_clock::now();
  run(skipped);
  EXPECT_LT(std::chrono::steady_clock::now() - began, 5s);
  EXPECT_THAT(events, ElementsAre("show window", "close window"));
  const auto bound = std::chrono::steady_clock::now() + 5s;
  // The asking may outlive run, so the folder can still hold the download at first. The loop polls
  // for at most 5s, and the check after it decides.
  while (!entries(start_folder).empty() && std::chrono::steady_clock::now() < bound)
    std::this_thread::sleep_for(20ms);
  EXPECT_THAT(entries(start_folder), IsEmpty());
  // Changed only after the folder was found empty, so the clean-up cannot be owed to the server
  // ending its answer. It also stops the provider if that is still sending.
  sending = false;
}

}  // namespace
}  // namespace tamrivo

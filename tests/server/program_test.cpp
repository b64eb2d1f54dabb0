// The tamrivo-server executable: its command line, config file and signals.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "platform/network.h"
#include "server_fixture.h"

// POSIX leaves it to the program to declare this variable; start passes it on so that the child
// inherits the test's environment.
extern char** environ;

namespace tamrivo {
namespace {

using namespace std::chrono_literals;

// A child process and the files that take its output. A pid of -1 means that nothing was started.
struct Started {
  pid_t pid = -1;
  std::filesystem::path out;
  std::filesystem::path err;
};

// Starts the program without waiting for it. The output files lie in the caller's folder, which
// has to exist until they have been read.
Started start(const std::vector<std::string>& arguments, const test::TempDir& folder) {
  Started started{-1, folder / "stdout", folder / "stderr"};
  std::vector<std::string> all = {TAMRIVO_SERVER_EXECUTABLE};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // These pointers lead into the strings of `all`, so `all` must be complete before this point and
  // unchanged until the spawn. The closing null marks the end of the list.
  std::vector<char*> argv;
  for (auto& argument : all) argv.push_back(argument.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Output goes to files rather than pipes: a child that writes a lot cannot block on a full pipe
  // while the test sits in waitpid.
  posix_spawn_file_actions_addopen(&actions, 1, started.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, started.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // posix_spawn returns an error number and leaves the pid unspecified on failure, so it is set
  // back to -1.
  if (posix_spawn(&started.pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) started.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return started;
}

// Gives the exit code, or -1 if a signal ended the child. An expected 0 thus also shows that the
// program ended by itself.
int wait_for(const Started& started) {
  int status = 0;
  waitpid(started.pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Finished {
  int code;
  std::string out;
  std::string err;
};

// For command lines that end by themselves: there is no time limit, so a program that went on
// serving would block the test here.
Finished run(const std::vector<std::string>& arguments) {
  test::TempDir folder;
  const auto started = start(arguments, folder);
  const int code = wait_for(started);
  return {code, test::read_file(started.out), test::read_file(started.err)};
}

TEST(ServerProgramTest, HelpNamesEverySetting) {
  const auto help = run({"--help"});
  EXPECT_EQ(help.code, 0);
  // The space after "--upstream" matters: without it, "--upstream-key-file" would match as well
  // and hide a missing --upstream.
  for (const char* flag : {"--config", "--listen", "--data", "--public-url", "--upstream ",
                           "--upstream-key-file", "--database", "revoke"}) {
    EXPECT_NE(help.out.find(flag), std::string::npos) << flag;
  }
}

TEST(ServerProgramTest, UnusableSettingsEndTheProgramWithAMessage) {
  test::TempDir folder;
  // The first setting is valid, so the message must come from the second line.
  test::write_file(folder / "bad.conf", "listen = 127.0.0.1:8080\nno-such-setting = 1\n");
  // Each row breaks one rule and names a part of the message that tells which. The revoke rows try
  // a whole token, an id in capitals and one of 16 digits; an accepted id has 32 lower-case
  // hexadecimal digits, as in the last test of this group.
  const struct {
    std::vector<std::string> arguments;
    const char* message;
  } cases[] = {
      {{"--listen", "8080"}, "listen: expected ADDR:PORT"},
      {{"--listen", "127.0.0.1:99999"}, "listen: expected a whole number"},
      {{"--public-url", "https://tamrivo.test"}, "public-url must be"},
      {{"--database", "mysql://x"}, "database must be a postgresql://"},
      {{"--upstream", "http://127.0.0.1:1/v1"}, "upstream needs upstream-key-file"},
      {{"--threads"}, "--threads needs a value"},
      {{"--colour", "blue"}, "unknown setting \"colour\""},
      {{"--config", (folder / "bad.conf").string()}, "unknown setting \"no-such-setting\""},
      {{"--config", (folder / "missing.conf").string()}, "cannot read the config file"},
      {{"revoke"}, "revoke needs exactly one token id"},
      // What the operator may paste instead of the id: nothing would be stopped.
      {{"--data", folder.path().string(), "revoke", "tv1.0123456789abcdef0123456789abcdef.1798862335.c5a9"},
       "not a token id"},
      {{"--data", folder.path().string(), "revoke", "0123456789ABCDEF0123456789ABCDEF"}, "not a token id"},
      {{"--data", folder.path().string(), "revoke", "0123456789abcdef"}, "not a token id"},
  };
  for (const auto& [arguments, message] : cases) {
    const auto result = run(arguments);
    EXPECT_EQ(result.code, 2) << message;
    EXPECT_NE(result.err.find(message), std::string::npos) << result.err;
  }
}

TEST(ServerProgramTest, ServesFromItsConfigFileWithFlagsOnTopAndStopsOnSigterm) {
  test::TempDir folder;
  // The port has to be known before the start, because the config file, the public URL and the
  // client all name it.
  const int port = platform::free_loopback_port();
  const std::string public_url = "http://127.0.0.1:" + std::to_string(port) + "/";
  test::write_file(folder / "data" / "releases" / "5.4.0" / "tamrivo_5.4.0.exe", "release");
  test::write_file(folder / "key", "real-key\n");
  // The file names a wrong public-url on purpose, to be overridden by the flag below. The upstream
  // is set so that /key/api hands out a token; this test sends it no chat.
  test::write_file(folder / "server.conf", "# test server\nlisten = 127.0.0.1:" + std::to_string(port) +
                                               "\ndata = " + (folder / "data").string() +
                                               "\npublic-url = http://wrong.test/\n"
                                               "upstream = http://127.0.0.1:1/v1\nupstream-key-file = " +
                                               (folder / "key").string() + "\n");
  const auto started =
      start({"--config", (folder / "server.conf").string(), "--public-url", public_url}, folder);
  // Must hold before the kill below: a pid of -1 would send the signal to every process that the
  // test may signal.
  ASSERT_GT(started.pid, 0);

  httplib::Client client("127.0.0.1", port);
  auto health = client.Get("/health");
  // The program needs a moment before it listens, so the check is repeated up to 200 times with 20
  // ms between, about four seconds of waiting.
  for (int attempt = 0; attempt < 200 && !health; ++attempt) {
    std::this_thread::sleep_for(20ms);
    health = client.Get("/health");
  }
  ASSERT_TRUE(health) << test::read_file(started.err);
  EXPECT_EQ(health->status, 200);
  EXPECT_EQ(client.Get("/update/latest/5.3.3")->body, "release");
  const auto key = nlohmann::json::parse(client.Get("/key/api")->body);
  EXPECT_EQ(key["SOLAR_ENDPOINT"], public_url + "v1") << "the flag wins over the file";

  kill(started.pid, SIGTERM);
  // Without a handler SIGTERM would kill the process and wait_for would return -1, so 0 shows an
  // orderly stop.
  EXPECT_EQ(wait_for(started), 0);
  // Read after the exit, when the "stopped" entry has been written.
  const auto log = test::read_file(started.err);
  EXPECT_NE(log.find("\"event\":\"started\""), std::string::npos);
  EXPECT_NE(log.find("\"event\":\"stopped\""), std::string::npos);
  EXPECT_EQ(log.find("real-key"), std::string::npos) << "the key never reaches the log";
  EXPECT_EQ(log.find(key["SOLAR_API_KEY"].get<std::string>()), std::string::npos) << "nor the token";
}

// No server runs and the id was never issued in this folder: the command writes to the store
// directly, and a server opening the same file would see it.
TEST(ServerProgramTest, RevokeStopsATokenInTheSharedState) {
  test::TempDir folder;
  const auto result = run({"--data", folder.path().string(), "revoke", "0123456789abcdef0123456789abcdef"});
  EXPECT_EQ(result.code, 0) << result.err;
  EXPECT_TRUE(server::open_sqlite_store(folder / "tamrivo-server.sqlite")
                  ->is_revoked("0123456789abcdef0123456789abcdef"));
}

}  // namespace
}  // namespace tamrivo

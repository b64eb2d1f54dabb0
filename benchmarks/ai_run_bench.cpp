// How long a teacher waits for AI comments: whole runs against a loopback model
// stand-in that answers every call after the same delay (2 s unless given in
// milliseconds as the first argument), for a class of 30 and a subject teacher's 150
// students, with the batches side by side as the program sends them and one after
// another. Each wall time is also given as a multiple of one call (a run of one batch).
#include <httplib.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <regex>
#include <string>
#include <thread>

#include "core/llm/ai_generation.h"
#include "core/settings/build_settings.h"
#include "support/fake_opener.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo {
namespace {

using Clock = std::chrono::steady_clock;

// Every number of the batch gets its comment, after `delay`.
void answer_after(std::chrono::milliseconds delay, const httplib::Request& request,
                  httplib::Response& response) {
  std::this_thread::sleep_for(delay);
  const auto body = nlohmann::json::parse(request.body, nullptr, false);
  const auto text_pointer = "/messages/0/content/0/text"_json_pointer;
  nlohmann::json comments = nlohmann::json::object();
  if (body.is_object() && body.contains(text_pointer)) {
    const std::string text = body[text_pointer].get<std::string>();
    static const std::regex line(R"(\n (\d+): ")");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), line); it != std::sregex_iterator(); ++it) {
      comments[(*it)[1].str()] = "성실하고 책임감이 강하여 맡은 일을 끝까지 해냄.";
    }
  }
  const nlohmann::json reply = {
      {"choices",
       {{{"message", {{"content", "```json\n" + comments.dump() + "\n```"}}}, {"finish_reason", "stop"}}}},
      {"usage", {{"prompt_tokens", 900}, {"completion_tokens", 300}, {"total_tokens", 1200}}}};
  response.set_content(reply.dump(), "application/json");
}

workbook::StudentTable class_of(int students) {
  workbook::StudentTable table{{"특성"}, {}, {}, {}};
  for (int number = 1; number <= students; ++number) {
    table.keys.push_back(std::to_string(number));
    table.cells.push_back({"수업에 적극적으로 참여함. 친구를 잘 도와줌."});
  }
  return table;
}

// Seconds of one whole run, key request and saving included; exits on a failed run.
double run_seconds(const test::TempDir& folder, int students, std::size_t calls_in_flight) {
  llm::AiRunControl control;
  llm::AiRunSettings settings;
  settings.calls_in_flight = calls_in_flight;
  const auto began = Clock::now();
  const llm::AiRunOutcome outcome = llm::generate_ai_sentences_in_batches(
      class_of(students), (folder / "결과.xlsx").string(), "초등학교", control, settings);
  const double seconds = std::chrono::duration<double>(Clock::now() - began).count();
  if (outcome.end != llm::AiRunEnd::saved) {
    std::fprintf(stderr, "run of %d students failed: %s\n", students, outcome.message.c_str());
    std::exit(1);
  }
  return seconds;
}

int run(int argc, char** argv) {
  const std::chrono::milliseconds delay(argc > 1 ? std::atoi(argv[1]) : 2000);
  test::TempDir folder;
  test::FakeOpener opener(folder.path());
  test::LocalHttpServer model;
  model.routes.new_task_queue = [] { return new httplib::ThreadPool(16); };
  model.routes.Get("/key/api", [&model](const httplib::Request&, httplib::Response& response) {
    response.set_content(
        nlohmann::json{{"SOLAR_API_KEY", "bench-key"}, {"SOLAR_ENDPOINT", model.base_url() + "v1"}}.dump(),
        "application/json");
  });
  model.routes.Post("/v1/chat/completions",
                    [delay](const httplib::Request& request, httplib::Response& response) {
                      answer_after(delay, request, response);
                    });
  model.start();
  settings::BuildSettings build = settings::build_settings();
  build.root_url = model.base_url();
  settings::test_hooks::override_build_settings(build);

  const double one_call = run_seconds(folder, static_cast<int>(llm::ai_batch_size), llm::ai_calls_in_flight);
  std::printf("AI run, loopback model answering each call in %.1f s, %zu students per call\n",
              static_cast<double>(delay.count()) / 1000, llm::ai_batch_size);
  std::printf("one call (10 students): %.2f s\n\n", one_call);
  std::printf("%9s  %21s  %21s  %9s  %6s\n", "students", "side by side (4)", "one after another", "speed-up",
              "goal");
  bool met = true;
  for (const auto& [students, goal] : {std::pair{30, 1.3}, std::pair{150, 4.5}}) {
    const double side_by_side = run_seconds(folder, students, llm::ai_calls_in_flight);
    const double one_by_one = run_seconds(folder, students, 1);
    const double ratio = side_by_side / one_call;
    met = met && ratio <= goal;
    std::printf("%9d  %7.2f s = %5.2fx call  %7.2f s = %5.2fx call  %8.2fx  %s%.1fx\n", students,
                side_by_side, ratio, one_by_one, one_by_one / one_call, one_by_one / side_by_side,
                ratio <= goal ? "<=" : "> ", goal);
  }
  settings::test_hooks::restore_build_settings();
  std::printf("\n%s\n", met ? "goals met" : "goals missed");
  return met ? 0 : 1;
}

}  // namespace
}  // namespace tamrivo

int main(int argc, char** argv) { return tamrivo::run(argc, argv); }

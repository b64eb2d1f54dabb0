#pragma once

#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// A plain assertion runner for the Windows platform tests: one executable run under
// wine, cases in registration order, one closing line "N passed, N failed".
namespace tamrivo::wintest {

struct TestCase {
  const char* name;
  void (*body)();
};

std::vector<TestCase>& test_cases();

struct Registration {
  Registration(const char* name, void (*body)()) { test_cases().push_back({name, body}); }
};

// Records a failed check of the running case; the case goes on.
void record_failure(const char* file, int line, const std::string& message);

std::string printable(const std::wstring& text);
std::string printable(const std::filesystem::path& path);
std::string printable(const std::optional<std::string>& text);
template <typename T>
std::string printable(const T& value) {
  std::ostringstream text;
  text << value;
  return text.str();
}

template <typename A, typename B>
void check_equal(const A& actual, const B& expected, const char* text, const char* file, int line,
                 const std::string& context) {
  if (actual == expected) return;
  std::ostringstream message;
  message << text << ": got [" << printable(actual) << "], expected [" << printable(expected) << "]";
  if (!context.empty()) message << " (" << context << ")";
  record_failure(file, line, message.str());
}

}  // namespace tamrivo::wintest

#define WIN_TEST(name)                                                             \
  static void name();                                                              \
  static const ::tamrivo::wintest::Registration name##_registration(#name, &name); \
  static void name()

#define CHECK(condition)                                                                  \
  do {                                                                                    \
    if (!(condition)) ::tamrivo::wintest::record_failure(__FILE__, __LINE__, #condition); \
  } while (false)

#define CHECK_EQ(actual, expected) \
  ::tamrivo::wintest::check_equal((actual), (expected), #actual, __FILE__, __LINE__, {})

// Names the table row that a check belongs to.
#define CHECK_EQ_IN(context, actual, expected) \
  ::tamrivo::wintest::check_equal((actual), (expected), #actual, __FILE__, __LINE__, (context))

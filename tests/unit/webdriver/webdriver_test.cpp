/*
 * Tests the WebDriver client at three levels: with a real headless Chrome, with a small Python
 * driver that logs its POST requests, and with literal replies handed to the parsing functions.
 * The browser tests share one page server, profile and session, and reload the form page before
 * each test. They must therefore leave the session on an open window. The Python driver is started
 * anew for each case, and its log is read back to check the exact requests sent. Failures are
 * expected as WebDriverError, with a code and a text.
 */
#include "core/webdriver/webdriver.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "core/webdriver/wire.h"
#include "platform/network.h"
#include "support/local_http_server.h"
#include "support/temp_home.h"

namespace tamrivo::webdriver {
namespace {

using nlohmann::json;

// The browser tests need a chromedriver at this path and a Chrome that it can start.
constexpr const char* chromedriver = "/usr/bin/chromedriver";

// Each element serves a check. The second paragraph is hidden but still matches its selector, the
// "covered" button lies under an opaque block that takes its clicks, and the name field appends
// one list item per keydown, so tests can read the keys back from the page.
constexpr const char* form_page = R"(<!doctype html><html><head><title>양식 페이지</title></head><body>
<div id="list"><p class="item">하나</p><p class="item" hidden>둘</p><p class="item">셋</p></div>
<input id="name" name="teacher" value="처음">
<button id="off" disabled>끄기</button>
<a id="next" href="/second">다음</a>
<ul id="keys"></ul>
<div style="position:relative"><button id="covered">아래</button>
<div style="position:absolute;left:0;top:0;width:100%;height:100%;background:#fff"></div></div>
<script>
document.getElementById('name').addEventListener('keydown', e => {
  const li = document.createElement('li'); li.textContent = e.key; document.getElementById('keys').append(li);
});
</script></body></html>)";

// Starting a browser is slow, so the suite starts one and keeps it in static pointers, which
// TearDownTestSuite frees.
class WebDriverTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    server_ = new test::LocalHttpServer;
    server_->routes.Get("/form", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(form_page, "text/html; charset=utf-8");
    });
    server_->routes.Get("/second", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("<!doctype html><title>두 번째</title><p>둘째 쪽</p>", "text/html; charset=utf-8");
    });
    server_->start();
    profile_ = new test::TempDir;
    // release() hands the session over to the raw pointer, so from here on only the delete in
    // TearDownTestSuite frees it. The profile folder must exist before this line, as its path goes
    // into the capabilities.
    session_ = Session::start(chromedriver, capabilities(profile_->path())).release();
  }

  static void TearDownTestSuite() {
    // quit() may throw when the browser or driver is already gone. The error is dropped so that
    // the deletes below still run.
    try {
      session_->quit();
    } catch (const WebDriverError&) {
    }
    // The session goes before the profile, because the browser works in that folder.
    delete session_;
    delete profile_;
    delete server_;
  }

  // Loading the page afresh undoes typed text, recorded keys and a changed title from the test
  // before.
  void SetUp() override { session_->navigate(url("form")); }

  static json capabilities(const std::filesystem::path& profile) {
    json args = {"--headless=new", "--user-data-dir=" + profile.string()};
    // Chrome refuses to start as root with its sandbox on, which is the usual situation in a
    // container.
    if (geteuid() == 0) args.push_back("--no-sandbox");
    // The JSON library reads a list of pairs as an object, hence the doubled braces: {{"args",
    // args}} is an object with one key, while a single pair of braces would give an array.
    return {{"alwaysMatch", {{"browserName", "chrome"}, {"goog:chromeOptions", {{"args", args}}}}}};
  }

  // base_url() already ends in a slash, so paths are passed without a leading one: "form", not
  // "/form".
  static std::string url(const std::string& path) { return server_->base_url() + path; }

  static test::LocalHttpServer* server_;
  static test::TempDir* profile_;
  static Session* session_;
};

test::LocalHttpServer* WebDriverTest::server_ = nullptr;
test::TempDir* WebDriverTest::profile_ = nullptr;
Session* WebDriverTest::session_ = nullptr;

TEST_F(WebDriverTest, NavigatesAndReadsTitleAndAddress) {
  EXPECT_EQ(session_->title(), "양식 페이지");
  EXPECT_EQ(session_->current_url(), url("form"));
  session_->find_element("#next").click();
  // The title is read without any wait here; the test relies on the driver to finish the
  // navigation that the click began.
  EXPECT_EQ(session_->title(), "두 번째");
  EXPECT_EQ(session_->current_url(), url("second"));
}

TEST_F(WebDriverTest, FindsElementsFromTheDocumentAndFromAnElement) {
  const auto items = session_->find_elements("p.item");
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].text(), "하나");
  EXPECT_EQ(items[2].text(), "셋");
  EXPECT_TRUE(items[0].is_displayed());
  // The hidden paragraph is found and counted like the others; only its displayed state differs.
  EXPECT_FALSE(items[1].is_displayed());

  const auto list = session_->find_element("#list");
  EXPECT_EQ(list.find_elements(".item").size(), 3u);
  EXPECT_EQ(list.find_element(".item").text(), "하나");
  // No match gives an empty list here, whereas find_element throws no_such_element.
  EXPECT_TRUE(session_->find_elements("p.none").empty());
  // #name exists in the page but outside the list, so this shows that a search from an element
  // stays within it.
  EXPECT_TRUE(list.find_elements("#name").empty());
}

TEST_F(WebDriverTest, ReadsAttributesPropertiesAndStates) {
  const auto name = session_->find_element("#name");
  EXPECT_EQ(name.attribute("name"), "teacher");
  // An absent attribute comes back as nullopt, while an absent property comes back as JSON null.
  EXPECT_EQ(name.attribute("title"), std::nullopt);
  EXPECT_EQ(name.property("value"), "처음");
  EXPECT_TRUE(name.property("no_such_property").is_null());
  EXPECT_TRUE(name.is_enabled());
  EXPECT_FALSE(session_->find_element("#off").is_enabled());
}

TEST_F(WebDriverTest, TypesTextAndTheSpecialKeys) {
  const auto name = session_->find_element("#name");
  // The field starts with a value, and without this the typed text would be added to it.
  name.clear();
  name.send_keys("가나");
  EXPECT_EQ(name.property("value"), "가나");
  // Tab last: it moves the focus away from the field that records the keys.
  name.send_keys(std::string(key_escape) + std::string(key_return) + std::string(key_tab));
  std::vector<std::string> keys;
  for (const auto& key : session_->find_elements("#keys li")) keys.push_back(key.text());
  // Typing the Korean text may have recorded keys of its own, so the total is not fixed and only
  // the last three are compared. This assertion must stop the test when there are fewer, or end()
  // - 3 would point before the start.
  ASSERT_GE(keys.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(keys.end() - 3, keys.end()),
            (std::vector<std::string>{"Escape", "Enter", "Tab"}));
  EXPECT_NE(session_->active_element().id(), name.id()) << "Tab moves the focus away";
}

TEST_F(WebDriverTest, RunsScriptsWithElementArguments) {
  EXPECT_EQ(session_->execute_script("return 6 * 7;"), 42);
  const auto name = session_->find_element("#name");
  // reference() is the JSON form that the driver turns back into the page's element, so the script
  // can read its id.
  EXPECT_EQ(session_->execute_script("return arguments[0].id;", json::array({name.reference()})), "name");
}

// A script run by value through the DevTools pass-through gives what execute_script
// gives: its arguments, its result once a promise settles, and what it throws.
TEST_F(WebDriverTest, RunsScriptsByValueAsExecuteScriptDoes) {
  struct Case {
    const char* script;
    json arguments;
  };
  // The cases cover a plain number, an object with a line break and a null, an array argument, a
  // script that returns nothing, and a promise that settles later.
  for (const auto& c : {Case{"return 6 * 7;", json::array()},
                        Case{"return {number: arguments[0], text: arguments[1] + '\\n', list: [null, true]};",
                             json::array({7, "가나"})},
                        Case{"return arguments[0].length;", json::array({json::array({"1", "2"})})},
                        Case{"document.title = arguments[0];", json::array({"바뀐 제목"})},
                        Case{"return new Promise((resolve) => setTimeout(() => resolve(arguments[0]), 0));",
                             json::array({"나중"})}}) {
    SCOPED_TRACE(c.script);
    // Both calls run the script in the same page, so the one that changes the title runs twice,
    // which is harmless as it sets the same text.
    EXPECT_EQ(session_->execute_script_by_value(c.script, c.arguments),
              session_->execute_script(c.script, c.arguments));
  }
  EXPECT_EQ(session_->title(), "바뀐 제목");
  // An exception thrown at once and a rejected promise must both surface as the same kind of
  // error.
  for (const char* script :
       {"throw new Error('표가 없음');", "return Promise.reject(new Error('표가 없음'));"}) {
    try {
      session_->execute_script_by_value(script, json::array());
      ADD_FAILURE() << script << " gave a value";
    } catch (const WebDriverError& error) {
      // rfind with position 0 looks only at the beginning, so this checks that the text starts
      // with the prefix.
      EXPECT_EQ(std::string(error.what()).rfind("javascript error: ", 0), 0u) << error.what();
      EXPECT_NE(std::string(error.what()).find("표가 없음"), std::string::npos) << error.what();
    }
  }
  EXPECT_TRUE(session_->text_insertion_allowed()) << "a script that throws is no refusal of the pass-through";
}

TEST_F(WebDriverTest, SwitchesBetweenTabs) {
  const auto first = session_->window_handle();
  // This opens a tab, but the session keeps working in the first one until switch_to_window is
  // called.
  session_->execute_script("window.open('');");
  const auto handles = session_->window_handles();
  ASSERT_EQ(handles.size(), 2u);
  session_->switch_to_window(handles.back());
  session_->navigate(url("second"));
  EXPECT_EQ(session_->title(), "두 번째");
  session_->close_window();
  // After close_window the session has no open window selected. Without this switch the next
  // command, and the tests that share the session, would fail.
  session_->switch_to_window(first);
  EXPECT_EQ(session_->title(), "양식 페이지");
  session_->maximize_window();
}

// The driver's own error codes and texts reach the caller unchanged.
TEST_F(WebDriverTest, ErrorsKeepTheW3cCodeAndTheDriversText) {
  // Runs a call that must throw and checks both the code and that its W3C name appears in the
  // text. ADD_FAILURE only records the failure and does not throw, so the catch below cannot
  // swallow it.
  const auto expect_code = [](const std::function<void()>& call, WebDriverErrorCode code) {
    try {
      call();
      ADD_FAILURE() << "no error, expected " << w3c_text(code);
    } catch (const WebDriverError& error) {
      EXPECT_EQ(error.code(), code);
      EXPECT_NE(std::string(error.what()).find(w3c_text(code)), std::string::npos) << error.what();
    }
  };
  expect_code([] { session_->find_element("#missing"); }, WebDriverErrorCode::no_such_element);
  expect_code([] { session_->find_element("#covered").click(); },
              WebDriverErrorCode::element_click_intercepted);
  // The element is looked up before the page changes, so its reference points into a document that
  // is gone by the time text() is called.
  const auto old = session_->find_element("#name");
  session_->navigate(url("second"));
  expect_code([&] { old.text(); }, WebDriverErrorCode::stale_element_reference);
  expect_code([] { session_->switch_to_window("no-such-handle"); }, WebDriverErrorCode::no_such_window);
}

TEST(WebDriverStart, ADriverThatCannotStartIsSessionNotCreated) {
  try {
    // A program that cannot be launched has to surface as a WebDriverError, just like a refusal by
    // a running driver.
    Session::start("/nonexistent/chromedriver", json::object());
    FAIL() << "started";
  } catch (const WebDriverError& error) {
    EXPECT_EQ(error.code(), WebDriverErrorCode::session_not_created);
  }
}

TEST(WebDriverStart, ADriverThatNoLongerAnswersIsDisconnected) {
  // Nothing listens on a port that was just found free, so the request cannot connect. The object
  // is built outside the try block: the error is expected from get(), not from the constructor.
  Wire wire("http://127.0.0.1:" + std::to_string(platform::free_loopback_port()) + "/session/x");
  try {
    wire.get("/title");
    FAIL() << "answered";
  } catch (const WebDriverError& error) {
    EXPECT_EQ(error.code(), WebDriverErrorCode::disconnected);
    EXPECT_NE(std::string(error.what()).find("disconnected"), std::string::npos);
  }
}

// A driver that answers New Session for `browser` and the DevTools pass-through only
// at `pass_through` (none when empty), and writes every POST it gets to `log`.
std::filesystem::path fake_driver(const test::TempDir& folder, const std::string& browser,
                                  const std::string& pass_through) {
  // The log path, browser name and pass-through path are spliced into the Python source. An empty
  // pass_through turns the condition into "if '' and ...", which is false, so the request falls
  // through to the 404 reply. The port is read from the first argument as the part after "=", so
  // "--port=9515" gives 9515. The log is closed before the reply goes out, so a caller that has
  // its answer can read a complete line.
  const auto script = folder / "fake-driver";
  test::write_file(script, R"(#!/usr/bin/env python3
import http.server, json, sys
port = int(sys.argv[1].split('=')[1])
class Driver(http.server.BaseHTTPRequestHandler):
    def reply(self, status, value):
        body = json.dumps({'value': value}).encode()
        self.send_response(status)
        self.send_header('Content-Type', 'application/json')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        self.wfile.write(body)
    def do_GET(self):
        if self.path == '/status': return self.reply(200, {'ready': True})
        self.reply(404, {'error': 'unknown command', 'message': 'unknown command'})
    def do_POST(self):
        body = self.rfile.read(int(self.headers.get('Content-Length', 0))).decode()
        with open(')" + (folder / "posts").string() +
                               R"(', 'a') as log: log.write(self.path + ' ' + body + '\n')
        if self.path == '/session':
            return self.reply(200, {'sessionId': 's', 'capabilities': {'browserName': ')" +
                               browser + R"('}})
        if ')" + pass_through + R"(' and self.path == '/session/s)" +
                               pass_through + R"(':
            return self.reply(200, None)
        self.reply(404, {'error': 'unknown command', 'message': 'unknown command: ' + self.path})
    def do_DELETE(self): self.reply(200, None)
    def log_message(self, *args): pass
http.server.HTTPServer(('127.0.0.1', port), Driver).serve_forever()
)");
  // The file is run as a program through its first line, so it needs the execute permission.
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

// The fake driver's record of the POST requests it took, one line each.
std::vector<std::string> posted_lines(const test::TempDir& folder) {
  // Each line holds the path, a space and the JSON body. A line break inside a sent text is
  // escaped in JSON, so it does not split the record. If no POST was logged, the result is empty.
  std::ifstream posts(folder / "posts");
  std::vector<std::string> lines;
  for (std::string line; std::getline(posts, line);) lines.push_back(line);
  return lines;
}

// Text goes through each driver's own pass-through; a driver without one makes the
// session stop trying after the first refusal.
TEST(WebDriverInsertText, UsesTheDriversPassThroughOrStopsTrying) {
  struct Case {
    std::string browser;
    std::string pass_through;
    bool inserts;
  };
  for (const auto& c : {Case{"chrome", "/goog/cdp/execute", true}, Case{"msedge", "/ms/cdp/execute", true},
                        Case{"chrome", "", false}}) {
    SCOPED_TRACE(c.browser + " " + c.pass_through);
    test::TempDir folder;
    const auto session = Session::start(fake_driver(folder, c.browser, c.pass_through), json::object());
    EXPECT_EQ(session->insert_text("가\n나"), c.inserts);
    // The second call separates the two outcomes: with a pass-through it sends another request,
    // and after a refusal it must return false without sending one.
    EXPECT_EQ(session->insert_text("다"), c.inserts);
    EXPECT_EQ(session->text_insertion_allowed(), c.inserts);
    const auto lines = posted_lines(folder);
    // Three lines are New Session and two inserts; two lines mean that the second insert was never
    // sent.
    ASSERT_EQ(lines.size(), c.inserts ? 3u : 2u) << "New Session, then the inserts tried";
    // A chrome session without a pass-through still tries Chrome's path once, and that attempt is
    // what the log shows.
    const auto path = "/session/s" + (c.inserts ? c.pass_through : "/goog/cdp/execute");
    // The extra 1 skips the space between the path and the body.
    EXPECT_EQ(json::parse(lines[1].substr(path.size() + 1)),
              (json{{"cmd", "Input.insertText"}, {"params", {{"text", "가\n나"}}}}));
    EXPECT_EQ(lines[1].substr(0, path.size()), path);
  }
}

// A script goes by value through each driver's own pass-through; a driver without one
// gives nothing, and insertion is off from then on.
TEST(WebDriverScriptByValue, UsesTheDriversPassThroughOrGivesNothing) {
  struct Case {
    std::string browser;
    std::string pass_through;
    bool runs;
  };
  for (const auto& c : {Case{"chrome", "/goog/cdp/execute", true}, Case{"msedge", "/ms/cdp/execute", true},
                        Case{"chrome", "", false}}) {
    SCOPED_TRACE(c.browser + " " + c.pass_through);
    test::TempDir folder;
    const auto session = Session::start(fake_driver(folder, c.browser, c.pass_through), json::object());
    // The fake driver answers with a null value, and even that counts as a result. Only the
    // refusal gives an empty optional, and it does so without throwing.
    EXPECT_EQ(session->execute_script_by_value("return 1;", json::array()).has_value(), c.runs);
    EXPECT_EQ(session->text_insertion_allowed(), c.runs);
    const auto lines = posted_lines(folder);
    // The count is the same in both outcomes, since a refused script has also been sent once.
    ASSERT_EQ(lines.size(), 2u) << "New Session, then the script";
    const auto path = "/session/s" + (c.runs ? c.pass_through : "/goog/cdp/execute");
    EXPECT_EQ(lines[1].substr(0, path.size()), path);
    const auto sent = json::parse(lines[1].substr(path.size() + 1));
    EXPECT_EQ(sent.at("cmd"), "Runtime.evaluate");
    // Asks DevTools for the result as plain JSON instead of a handle to an object in the page.
    EXPECT_EQ(sent.at("params").at("returnByValue"), true);
  }
}

// Schools route the web through proxies, which cannot reach the driver on 127.0.0.1.
TEST(WireProxy, TheLocalDriverIsReachedDirectlyWhenAProxyIsSet) {
  test::LocalHttpServer driver;
  driver.routes.Get("/session/x/title", [](const httplib::Request&, httplib::Response& response) {
    response.set_content(R"({"value": "업무포털 메인"})", "application/json");
  });
  driver.start();
  // A free port with no listener stands in for the proxy, so a request sent through it would fail
  // and the title would never arrive.
  const auto dead_proxy = "http://127.0.0.1:" + std::to_string(platform::free_loopback_port());
  setenv("http_proxy", dead_proxy.c_str(), 1);
  // The Wire is created while the variable is set, so the test holds whether a proxy is looked up
  // at construction or at the request.
  const auto title = Wire(driver.base_url() + "session/x").get("/title");
  // The environment is shared by the process, so a variable left behind could reach later tests.
  unsetenv("http_proxy");
  EXPECT_EQ(title, "업무포털 메인");
}

TEST(WireReplies, ValuesAndErrorsOfW3cReplies) {
  EXPECT_EQ(reply_value(200, R"({"value": {"a": 1}})"), (json{{"a", 1}}));
  EXPECT_TRUE(reply_value(200, R"({"value": null})").is_null());
  // The HTTP status decides, not the shape of the value: with 200, an object that has an "error"
  // key is still returned as a result.
  EXPECT_EQ(reply_value(200, R"({"value": {"error": "x", "message": "y"}})"),
            (json{{"error", "x"}, {"message", "y"}}))
      << "a script's result, not an error";
  struct Case {
    const char* body;
    WebDriverErrorCode code;
    const char* message;
  };
  // All bodies are parsed with status 500. An error name without a code of its own becomes
  // "other", and one that is not a string becomes unknown_error. A missing message leaves the text
  // empty. A body that is not JSON or has no "value" gets a text built from the status passed in,
  // which is why it says 500 although the page says 502.
  const Case cases[] = {
      {R"({"value": {"error": "no such window", "message": "no such window: target window already closed"}})",
       WebDriverErrorCode::no_such_window, "no such window: target window already closed"},
      {R"({"value": {"error": "timeout"}})", WebDriverErrorCode::timeout, ""},
      {R"({"value": {"error": "element not interactable", "message": "element not interactable"}})",
       WebDriverErrorCode::other, "element not interactable"},
      {R"({"value": {"error": 7, "message": ["x"]}})", WebDriverErrorCode::unknown_error, ""},
      {"<html>502 Bad Gateway</html>", WebDriverErrorCode::unknown_error,
       "unknown error: not a WebDriver reply (HTTP status 500)"},
      {R"({"status": 0})", WebDriverErrorCode::unknown_error,
       "unknown error: not a WebDriver reply (HTTP status 500)"},
      {R"({"value": null})", WebDriverErrorCode::unknown_error, ""},
  };
  for (const auto& c : cases) {
    try {
      reply_value(500, c.body);
      ADD_FAILURE() << c.body;
    } catch (const WebDriverError& error) {
      EXPECT_EQ(error.code(), c.code) << c.body << " gave " << w3c_text(error.code());
      EXPECT_STREQ(error.what(), c.message) << c.body;
    }
  }
  // Only element_key marks an element; an object with the "ELEMENT" key alone is rejected.
  EXPECT_THROW(element_id(json{{"ELEMENT", "x"}}), WebDriverError);
  EXPECT_EQ(element_id(json{{element_key, "abc"}}), "abc");
}

}  // namespace
}  // namespace tamrivo::webdriver

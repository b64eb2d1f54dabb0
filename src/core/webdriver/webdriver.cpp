/*
 * Turns calls on a browser session and its elements into WebDriver HTTP commands and the JSON
 * replies into C++ values. Session::start launches the driver service, opens a session and builds
 * one Wire whose base URL ends in the session id. The Session and the elements it hands out share
 * that Wire, so command paths are relative to the session; an Element keeps the Wire alive, but
 * not the service, which the Session owns. Driver errors arrive as exceptions from the Wire. The
 * one member that changes after construction is insertion_allowed_, which gates insert_text alone.
 */
#include "core/webdriver/webdriver.h"

#include "core/webdriver/driver_service.h"
#include "core/webdriver/wire.h"

namespace tamrivo::webdriver {
namespace {

using nlohmann::json;

json css_locator(std::string_view css_selector) {
  return {{"using", "css selector"}, {"value", std::string(css_selector)}};
}

// A reply that is not an array gives an empty list, but an entry without an element id makes
// element_id throw, so no entry is dropped silently.
std::vector<Element> elements_from(const std::shared_ptr<const Wire>& wire, const json& references) {
  std::vector<Element> elements;
  if (!references.is_array()) return elements;
  for (const auto& reference : references) elements.emplace_back(wire, element_id(reference));
  return elements;
}

// Null or another JSON type reads as empty text, where get<std::string> alone would throw a JSON
// type error.
std::string text_value(const json& value) {
  return value.is_string() ? value.get<std::string>() : std::string();
}

bool true_value(const json& value) { return value.is_boolean() && value.get<bool>(); }

// What DevTools says a script threw: the exception's description, else its short text.
std::string thrown_text(const json& details) {
  // The empty object stands in for an absent exception, so the look-up below falls through to
  // "text": {"text": "Uncaught"} alone gives "Uncaught".
  const auto exception = details.value("exception", json::object());
  return text_value(exception.value("description", details.value("text", json())));
}

}  // namespace

Element::Element(std::shared_ptr<const Wire> wire, std::string id)
    : wire_(std::move(wire)), id_(std::move(id)) {}

// With id "abc", "/click" gives "/element/abc/click"; the Wire puts the session URL in front.
std::string Element::path(std::string_view command) const { return "/element/" + id_ + std::string(command); }

json Element::reference() const { return {{element_key, id_}}; }

// The driver expects a JSON object even for a command without parameters; json::object() is sent
// as "{}", a default json would be sent as "null".
void Element::click() const { wire_->post(path("/click"), json::object()); }

void Element::send_keys(std::string_view text) const {
  wire_->post(path("/value"), {{"text", std::string(text)}});
}

void Element::clear() const { wire_->post(path("/clear"), json::object()); }

std::string Element::text() const { return text_value(wire_->get(path("/text"))); }

std::optional<std::string> Element::attribute(std::string_view name) const {
  const auto value = wire_->get(path("/attribute/" + std::string(name)));
  // Null marks an absent attribute; one that is present but empty arrives as "" and is returned as
  // empty text.
  if (value.is_null()) return std::nullopt;
  return text_value(value);
}

json Element::property(std::string_view name) const {
  return wire_->get(path("/property/" + std::string(name)));
}

// Not in the W3C standard, but chromedriver and msedgedriver answer it with the
// standard's element-displayedness algorithm.
bool Element::is_displayed() const { return true_value(wire_->get(path("/displayed"))); }

bool Element::is_enabled() const { return true_value(wire_->get(path("/enabled"))); }

Element Element::find_element(std::string_view css_selector) const {
  // A selector without a match arrives as an error reply, so post throws and no Element without an
  // id is ever built.
  return Element(wire_, element_id(wire_->post(path("/element"), css_locator(css_selector))));
}

std::vector<Element> Element::find_elements(std::string_view css_selector) const {
  return elements_from(wire_, wire_->post(path("/elements"), css_locator(css_selector)));
}

std::unique_ptr<Session> Session::start(const std::filesystem::path& driver_executable,
                                        const json& capabilities) {
  auto service = std::make_unique<DriverService>(driver_executable);
  // No session exists yet, so this temporary Wire is rooted at the service itself. The service
  // constructor returns only once the driver is ready, so the request can follow at once.
  const auto created = Wire(service->url()).post("/session", {{"capabilities", capabilities}});
  // The type check comes first because value() on anything but an object throws a JSON error
  // instead of a WebDriverError.
  const auto session_id =
      created.is_object() ? text_value(created.value("sessionId", json())) : std::string();
  if (session_id.empty())
    throw WebDriverError(WebDriverErrorCode::session_not_created, "session not created: no session id");
  auto wire = std::make_shared<const Wire>(service->url() + "/session/" + session_id);
  // The constructor is private, so make_unique cannot reach it. The service is moved only here,
  // after its URL has been used above.
  return std::unique_ptr<Session>(new Session(std::move(service), std::move(wire), session_id,
                                              created.value("capabilities", json::object())));
}

Session::Session(std::unique_ptr<DriverService> service, std::shared_ptr<const Wire> wire, std::string id,
                 json capabilities)
    : service_(std::move(service)),
      wire_(std::move(wire)),
      id_(std::move(id)),
      capabilities_(std::move(capabilities)) {}

// Defined here because the header only declares DriverService, and unique_ptr needs the complete
// type to delete it.
Session::~Session() = default;

void Session::navigate(std::string_view url) const { wire_->post("/url", {{"url", std::string(url)}}); }

std::string Session::title() const { return text_value(wire_->get("/title")); }

std::string Session::current_url() const { return text_value(wire_->get("/url")); }

std::string Session::window_handle() const { return text_value(wire_->get("/window")); }

std::vector<std::string> Session::window_handles() const {
  std::vector<std::string> handles;
  const auto value = wire_->get("/window/handles");
  if (!value.is_array()) return handles;
  for (const auto& handle : value) handles.push_back(text_value(handle));
  return handles;
}

void Session::switch_to_window(std::string_view handle) const {
  wire_->post("/window", {{"handle", std::string(handle)}});
}

void Session::maximize_window() const { wire_->post("/window/maximize", json::object()); }

void Session::close_window() const { wire_->remove("/window"); }

json Session::execute_script(std::string_view script, const json& arguments) const {
  return wire_->post("/execute/sync", {{"script", std::string(script)}, {"args", arguments}});
}

Element Session::element(const json& reference) const { return Element(wire_, element_id(reference)); }

// A successful reply of JSON null is still a filled optional; only a refused command gives
// nullopt.
std::optional<json> Session::pass_through(std::string_view command, const json& params) const {
  // Each Chromium driver names its pass-through with its own vendor prefix.
  const auto path =
      capabilities_.value("browserName", "") == "msedge" ? "/ms/cdp/execute" : "/goog/cdp/execute";
  try {
    return wire_->post(path, {{"cmd", std::string(command)}, {"params", params}});
  } catch (const WebDriverError& error) {
    // A session that is gone fails the next command as well; anything else means the
    // pass-through is not there or does not take the command.
    if (error.code() == WebDriverErrorCode::invalid_session_id ||
        error.code() == WebDriverErrorCode::no_such_window ||
        error.code() == WebDriverErrorCode::disconnected)
      throw;
    // Any refused command sets this, but only insert_text looks at it: execute_script_by_value
    // tries the pass-through again on each call.
    insertion_allowed_ = false;
    return std::nullopt;
  }
}

bool Session::insert_text(std::string_view text) const {
  // With insertion off, the && stops before a request is made. Any reply counts as success,
  // whatever its content.
  return insertion_allowed_ && pass_through("Input.insertText", {{"text", std::string(text)}});
}

std::optional<json> Session::execute_script_by_value(std::string_view script, const json& arguments) const {
  // An evaluated expression takes no argument list, so the arguments are written into it as JSON:
  // "return arguments[0]" with [2] ends in ".apply(window, [2])". The line break before the
  // closing brace keeps a trailing // comment in the script from swallowing it.
  const auto expression =
      "(function () {\n" + std::string(script) + "\n}).apply(window, " + arguments.dump() + ")";
  const auto reply = pass_through(
      "Runtime.evaluate", {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}});
  // Nothing means that the pass-through refused the command; a script that ran without a result
  // gives JSON null instead.
  if (!reply) return std::nullopt;
  if (!reply->is_object()) return json();
  // DevTools reports a thrown exception inside a successful reply, so the Wire does not raise it.
  if (const auto thrown = reply->find("exceptionDetails"); thrown != reply->end())
    throw WebDriverError(WebDriverErrorCode::other, "javascript error: " + thrown_text(*thrown));
  // An undefined result has no "value" member and becomes null.
  return reply->value("result", json::object()).value("value", json());
}

void Session::press_key(std::string_view key) const {
  // Both steps belong to one key source, which performs them in order, so the key is not left held
  // down.
  const json actions = json::array(
      {{{"type", "keyDown"}, {"value", std::string(key)}}, {{"type", "keyUp"}, {"value", std::string(key)}}});
  wire_->post("/actions",
              {{"actions", json::array({{{"type", "key"}, {"id", "keyboard"}, {"actions", actions}}})}});
}

void Session::allow_text_insertion(bool allowed) const { insertion_allowed_ = allowed; }

Element Session::find_element(std::string_view css_selector) const {
  return Element(wire_, element_id(wire_->post("/element", css_locator(css_selector))));
}

std::vector<Element> Session::find_elements(std::string_view css_selector) const {
  return elements_from(wire_, wire_->post("/elements", css_locator(css_selector)));
}

Element Session::active_element() const { return Element(wire_, element_id(wire_->get("/element/active"))); }

// The empty path addresses the session URL itself, and DELETE on it ends the session. The driver
// service runs on until the Session is destroyed.
void Session::quit() const { wire_->remove(""); }

}  // namespace tamrivo::webdriver

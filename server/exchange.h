#pragma once

#include <boost/asio/awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

#include <chrono>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "server/file_store.h"

namespace tamrivo::server {

// A request as read off the connection, its header checked and its body whole.
struct Request {
  boost::beast::http::request<boost::beast::http::string_body> message;
  std::string path;  // percent-decoded, without the query
  std::string peer;  // the connected address

  std::string method() const { return std::string(message.method_string()); }
  std::string header(std::string_view name) const;
  bool has_header(std::string_view name) const { return message.find(name) != message.end(); }
};

// What goes back: a text body, or a file streamed from one open handle.
struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string content_type;
  std::string body;
  std::optional<StoredFile> file;
  // A single byte range of the body may be asked for (files and pages).
  bool ranges = false;
  // The connection ends after this answer.
  bool close = false;

  void set_header(std::string name, std::string value) {
    headers.emplace_back(std::move(name), std::move(value));
  }
  void set_content(std::string text, std::string type) {
    body = std::move(text);
    content_type = std::move(type);
  }
};

// The connection the request came on, as far as a handler needs it.
class ClientLink {
 public:
  virtual ~ClientLink() = default;
  // Whether the client has closed its side already (checked without waiting).
  virtual bool gone() = 0;
  // Completes when the client closes its side; cancelled when the caller stops waiting.
  virtual boost::asio::awaitable<void> until_gone() = 0;
};

// One request on its way through the server, with what the request log names.
struct Exchange {
  Exchange(Request request, ClientLink& client) : request(std::move(request)), client(&client) {}

  Request request;
  ClientLink* client;
  std::chrono::steady_clock::time_point start = std::chrono::steady_clock::now();
  std::string route = "other";
  std::string token_id;
};

}  // namespace tamrivo::server

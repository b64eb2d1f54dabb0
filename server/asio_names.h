#pragma once

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/http/message.hpp>
#include <chrono>

// The short names the server's coroutines are written with.
namespace tamrivo::server::net {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace bhttp = beast::http;
using tcp = asio::ip::tcp;
using namespace std::chrono_literals;
// co_await that gives (error, value) instead of throwing.
inline constexpr auto tuple_awaitable = asio::as_tuple(asio::use_awaitable);

}  // namespace tamrivo::server::net

#pragma once

#include <boost/asio/async_result.hpp>
#include <boost/asio/dispatch.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/use_awaitable.hpp>

#include <exception>
#include <type_traits>
#include <utility>

namespace tamrivo::server {

// Runs `function` on a thread of `pool` and resumes the awaiting coroutine on its own
// executor with the result, or with the exception the function threw.
template <typename Function>
auto run_blocking(boost::asio::thread_pool& pool, Function function) {
  using Result = std::invoke_result_t<Function&>;
  return boost::asio::async_initiate<const boost::asio::use_awaitable_t<>, void(std::exception_ptr, Result)>(
      [&pool](auto handler, Function work) {
        boost::asio::post(pool, [handler = std::move(handler), work = std::move(work)]() mutable {
          std::exception_ptr failure;
          Result result{};
          try {
            result = work();
          } catch (...) {
            failure = std::current_exception();
          }
          const auto executor = boost::asio::get_associated_executor(handler);
          boost::asio::dispatch(
              executor, [handler = std::move(handler), failure, result = std::move(result)]() mutable {
                std::move(handler)(failure, std::move(result));
              });
        });
      },
      boost::asio::use_awaitable, std::move(function));
}

}  // namespace tamrivo::server

#pragma once

#include <curl/curl.h>

namespace tamrivo::http {

// The libcurl functions the client calls, reached through one table so that a build
// may load the library on first use instead of at program start.
struct CurlApi {
  decltype(&curl_global_init) global_init;
  decltype(&curl_easy_init) easy_init;
  decltype(&curl_easy_setopt) easy_setopt;
  decltype(&curl_easy_perform) easy_perform;
  decltype(&curl_easy_getinfo) easy_getinfo;
  decltype(&curl_easy_strerror) easy_strerror;
  decltype(&curl_easy_cleanup) easy_cleanup;
  decltype(&curl_slist_append) slist_append;
  decltype(&curl_slist_free_all) slist_free_all;
};

// The table, ready to use; throws HttpError when the library cannot be had.
const CurlApi& curl_api();

}  // namespace tamrivo::http

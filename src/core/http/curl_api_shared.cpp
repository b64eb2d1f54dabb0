// The system's shared libcurl, loaded at the first request. With its TLS, Kerberos and
// LDAP libraries it is about thirty libraries, which would otherwise all be loaded and
// relocated before the first window; the first request (the update check) runs on a
// worker thread, which then pays for them instead.
#include <dlfcn.h>

#include <string>

#include "core/http/curl_api.h"
#include "core/http/http_client.h"

namespace tamrivo::http {
namespace {

constexpr const char* library_name = "libcurl.so.4";

[[noreturn]] void fail(const char* detail) {
  throw HttpError(std::string("HTTPS 통신 라이브러리(") + library_name + ")를 불러올 수 없습니다. (" +
                  (detail != nullptr ? detail : "") + ")");
}

template <typename Function>
void bind(void* library, const char* name, Function& function) {
  void* address = dlsym(library, name);
  if (address == nullptr) fail(dlerror());
  function = reinterpret_cast<Function>(address);
}

CurlApi load() {
  void* library = dlopen(library_name, RTLD_NOW | RTLD_LOCAL);  // kept for the process's life
  if (library == nullptr) fail(dlerror());
  CurlApi api{};
  bind(library, "curl_global_init", api.global_init);
  bind(library, "curl_easy_init", api.easy_init);
  bind(library, "curl_easy_setopt", api.easy_setopt);
  bind(library, "curl_easy_perform", api.easy_perform);
  bind(library, "curl_easy_getinfo", api.easy_getinfo);
  bind(library, "curl_easy_strerror", api.easy_strerror);
  bind(library, "curl_easy_cleanup", api.easy_cleanup);
  bind(library, "curl_slist_append", api.slist_append);
  bind(library, "curl_slist_free_all", api.slist_free_all);
  return api;
}

}  // namespace

const CurlApi& curl_api() {
  static const CurlApi api = load();
  return api;
}

}  // namespace tamrivo::http

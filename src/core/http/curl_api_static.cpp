// libcurl linked into the program (the Windows build, where it is a static library).
#include "core/http/curl_api.h"

namespace tamrivo::http {

const CurlApi& curl_api() {
  static const CurlApi api{curl_global_init,  curl_easy_init,    curl_easy_setopt,
                           curl_easy_perform, curl_easy_getinfo, curl_easy_strerror,
                           curl_easy_cleanup, curl_slist_append, curl_slist_free_all};
  return api;
}

}  // namespace tamrivo::http

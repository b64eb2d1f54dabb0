#include <windows.h>
// windows.h first: winhttp.h relies on its types.
#include <winhttp.h>

#include <algorithm>
#include <cwctype>
#include <vector>

#include "platform/proxy.h"
#include "platform/text_win.h"

namespace tamrivo::platform {
namespace {

// The user's Internet settings; WinHTTP hands out strings the caller frees.
struct UserProxySettings {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config{};
  bool read = false;
  UserProxySettings() { read = WinHttpGetIEProxyConfigForCurrentUser(&config) != FALSE; }
  ~UserProxySettings() {
    GlobalFree(config.lpszAutoConfigUrl);
    GlobalFree(config.lpszProxy);
    GlobalFree(config.lpszProxyBypass);
  }
  UserProxySettings(const UserProxySettings&) = delete;
  UserProxySettings& operator=(const UserProxySettings&) = delete;
};

std::wstring lower(std::wstring text) {
  std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
  return text;
}

std::wstring scheme_of(const std::wstring& url) {
  const auto end = url.find(L"://");
  return end == std::wstring::npos ? std::wstring() : lower(url.substr(0, end));
}

std::wstring host_of(const std::wstring& url) {
  const auto marker = url.find(L"://");
  const auto start = marker == std::wstring::npos ? 0 : marker + 3;
  const auto end = url.find_first_of(L":/?#", start);
  return lower(url.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start));
}

// Entries of a list separated by ';' or white space.
std::vector<std::wstring> entries_of(const wchar_t* list) {
  std::vector<std::wstring> entries;
  std::wstring current;
  for (const wchar_t* c = list; c != nullptr && *c != L'\0'; ++c) {
    if (*c == L';' || std::iswspace(*c)) {
      if (!current.empty()) entries.push_back(std::move(current));
      current.clear();
    } else {
      current += *c;
    }
  }
  if (!current.empty()) entries.push_back(std::move(current));
  return entries;
}

// '*' stands for any run of characters; comparison ignores case.
bool wildcard_match(const std::wstring& pattern, const std::wstring& text) {
  std::size_t p = 0;
  std::size_t t = 0;
  std::size_t star = std::wstring::npos;
  std::size_t resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == text[t]) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      resume = t;
    } else if (star != std::wstring::npos) {
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool bypassed(const wchar_t* bypass_list, const std::wstring& host) {
  for (const auto& entry : entries_of(bypass_list)) {
    const std::wstring pattern = lower(entry);
    // "<local>" stands for plain host names without a dot.
    if (pattern == L"<local>" ? host.find(L'.') == std::wstring::npos : wildcard_match(pattern, host))
      return true;
  }
  return false;
}

// The proxy from a list such as "host:port" or "http=a:80;https=b:443": the
// entry for the address's scheme, else one without a scheme.
std::optional<std::wstring> proxy_from_list(const wchar_t* proxy_list, const std::wstring& scheme) {
  std::optional<std::wstring> general;
  for (const auto& entry : entries_of(proxy_list)) {
    const auto equals = entry.find(L'=');
    if (equals == std::wstring::npos) {
      if (!general) general = entry;
    } else if (lower(entry.substr(0, equals)) == scheme) {
      return entry.substr(equals + 1);
    }
  }
  return general;
}

// What the auto-config script says for the address; unanswered when the script could
// not be fetched or run.
struct ScriptAnswer {
  bool answered = false;
  std::optional<std::wstring> proxy;
};

ScriptAnswer proxy_from_script(const wchar_t* script_url, const std::wstring& url) {
  HINTERNET session = WinHttpOpen(L"Tamrivo", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                  WINHTTP_NO_PROXY_BYPASS, 0);
  if (session == nullptr) return {};
  // Bounded: fetching the script must not hold up the request for long.
  WinHttpSetTimeouts(session, 5000, 5000, 5000, 5000);
  WINHTTP_AUTOPROXY_OPTIONS options{};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.lpszAutoConfigUrl = script_url;
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info{};
  ScriptAnswer answer;
  answer.answered = WinHttpGetProxyForUrl(session, url.c_str(), &options, &info) != FALSE;
  if (answer.answered && info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY) {
    answer.proxy = proxy_from_list(info.lpszProxy, scheme_of(url));
  }
  GlobalFree(info.lpszProxy);
  GlobalFree(info.lpszProxyBypass);
  WinHttpCloseHandle(session);
  return answer;
}

std::optional<std::string> to_host_and_port(std::optional<std::wstring> proxy) {
  if (!proxy || proxy->empty()) return std::nullopt;
  if (const auto marker = proxy->find(L"://"); marker != std::wstring::npos) proxy->erase(0, marker + 3);
  return win::narrow(*proxy);
}

}  // namespace

// Automatic detection (WPAD) is not followed: it is on by default almost everywhere
// and would add a network search to every request.
std::optional<std::string> system_proxy_for(const std::string& url) {
  const UserProxySettings settings;
  if (!settings.read) return std::nullopt;
  const std::wstring address = win::widen(url);
  // The static proxy serves when the auto-config script cannot be used.
  if (settings.config.lpszAutoConfigUrl != nullptr && *settings.config.lpszAutoConfigUrl != L'\0') {
    auto answer = proxy_from_script(settings.config.lpszAutoConfigUrl, address);
    if (answer.answered) return to_host_and_port(std::move(answer.proxy));
  }
  if (settings.config.lpszProxy == nullptr || bypassed(settings.config.lpszProxyBypass, host_of(address))) {
    return std::nullopt;
  }
  return to_host_and_port(proxy_from_list(settings.config.lpszProxy, scheme_of(address)));
}

}  // namespace tamrivo::platform

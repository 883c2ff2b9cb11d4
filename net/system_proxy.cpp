/*
 * Reads the current user's proxy configuration through WinHTTP and feeds the result into a
 * ProxySetting. A configured script URL is evaluated for the target URL; otherwise the static
 * proxy list is applied. ScopedGlobalText frees each text WinHTTP hands back on every return path.
 */
#include "net/system_proxy.h"

#include <windows.h>
#include <winhttp.h>

#include "core/support/text_convert.h"

namespace tavrin {
namespace {

// Frees a text that WinHTTP returned.
class ScopedGlobalText {
 public:
  explicit ScopedGlobalText(LPWSTR text) : text_(text) {}
  ~ScopedGlobalText() {
    if (text_)
      ::GlobalFree(text_);
  }
  ScopedGlobalText(const ScopedGlobalText&) = delete;
  ScopedGlobalText& operator=(const ScopedGlobalText&) = delete;
  LPCWSTR get() const { return text_; }

 private:
  LPWSTR text_;
};

void ApplyWideProxyList(LPCWSTR list, ProxySetting* setting) {
  if (list)
    ApplyProxyList(WideToUtf8(list), setting);
}

void AskAutoConfigScript(LPCWSTR script_url, const std::string& url, ProxySetting* setting) {
  // A session used only to evaluate the script. It is closed before the answer is read, since the
  // answer's texts are held and freed separately below.
  HINTERNET session = ::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_DEFAULT_PROXY,
                                    WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                    WINHTTP_FLAG_ASYNC);
  if (!session)
    return;
  WINHTTP_AUTOPROXY_OPTIONS options = {};
  options.dwFlags = WINHTTP_AUTOPROXY_CONFIG_URL;
  options.dwAutoDetectFlags = 0;
  options.lpszAutoConfigUrl = script_url;
  options.fAutoLogonIfChallenged = TRUE;
  WINHTTP_PROXY_INFO info = {};
  const std::wstring wide_url = AnsiToWide(url);
  const BOOL ok = ::WinHttpGetProxyForUrl(session, wide_url.c_str(), &options, &info);
  ::WinHttpCloseHandle(session);
  // The texts are put in holders before `ok` is checked, so they are freed on the failure path
  // too.
  ScopedGlobalText proxy(info.lpszProxy);
  ScopedGlobalText bypass(info.lpszProxyBypass);
  if (!ok)
    return;
  if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NO_PROXY)
    setting->kind = 0;
  else if (info.dwAccessType == WINHTTP_ACCESS_TYPE_NAMED_PROXY)
    ApplyWideProxyList(proxy.get(), setting);
}

}  // namespace

void DiscoverSystemProxy(const std::string& url, ProxySetting* setting) {
  WINHTTP_CURRENT_USER_IE_PROXY_CONFIG config = {};
  if (!::WinHttpGetIEProxyConfigForCurrentUser(&config))
    return;
  ScopedGlobalText auto_config_url(config.lpszAutoConfigUrl);
  ScopedGlobalText proxy(config.lpszProxy);
  ScopedGlobalText bypass(config.lpszProxyBypass);
  // A script URL takes precedence; the static list is used only when no script is configured.
  if (auto_config_url.get())
    AskAutoConfigScript(auto_config_url.get(), url, setting);
  else if (proxy.get())
    ApplyWideProxyList(proxy.get(), setting);
}

}  // namespace tavrin

// Discovery of the current user's proxy through WinHTTP: the automatic configuration script
// (PAC) when one is named, else the proxy list. Callable from any thread.
#pragma once

#include <string>

#include "net/proxy_list.h"

namespace tavrin {

// Updates `setting` with the system's proxy for `url` (a narrow text in the system code page):
// a PAC answer of "no proxy" sets kind 0, a named proxy list is read with ApplyProxyList; no
// configuration, a failed call or another answer leaves `setting` as it is.
void DiscoverSystemProxy(const std::string& url, ProxySetting* setting);

}  // namespace tavrin

// Before a connection to the compositor closes: the client's side of its
// objects freed (Forget). The compositor frees its own side when the connection goes,
// so nothing is sent for them (a session lock forgotten so stays locked, as
// after a crash).
#pragma once
#include <wayland-client-core.h>

namespace win16::backend::wl {

template <typename... Proxies>
void Forget(Proxies*&... proxies) {
    ((proxies ? (wl_proxy_destroy(reinterpret_cast<wl_proxy*>(proxies)), proxies = nullptr) : nullptr), ...);
}

// An object destroyed with its own destructor request (the compositor is
// told), and its pointer cleared; nothing for one that is not there.
template <typename Proxy>
void Destroy(Proxy*& proxy, void (*destroy)(Proxy*)) {
    if (proxy) {
        destroy(proxy);
        proxy = nullptr;
    }
}

}  // namespace win16::backend::wl

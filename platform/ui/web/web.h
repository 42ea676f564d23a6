// The page view's address rules and its fetcher. An address is taken when it is at most 2084
// bytes, holds no control byte or blank, and is an absolute http, https or file URL. Fetch goes
// through libcurl with certificates checked, a cap on the body and a deadline; redirects stay on
// http and https.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>

#include "platform/ui/picture.h"
#include "platform/ui/ui.h"

namespace ui::web {

constexpr std::size_t kMaxAddressLength = 2084;
constexpr std::size_t kMaxPageBytes = 256 * 1024;
constexpr long kFetchTimeoutMs = 10000;

enum class Scheme { None, Http, Https, File };

// The scheme of an absolute address (case ignored); None for anything else.
Scheme SchemeOf(const std::string& url);
bool IsAcceptedAddress(const std::string& url);
// "scheme://host[:port]" in lower case, or "" for an address without one (file: gives "file://").
std::string OriginOf(const std::string& url);
// `ref` resolved against `base` (absolute, host-absolute, path-absolute or relative).
std::string ResolveAddress(const std::string& base, const std::string& ref);

struct FetchResult {
    bool ok = false;
    std::string body;
    std::string contentType;  // lower case, parameters cut
    std::string error;
};

// Fetches one address within the limits; `cancel` set from another thread ends it early.
FetchResult Fetch(const std::string& url, const std::atomic<bool>* cancel = nullptr, std::size_t maxBytes = kMaxPageBytes,
    long timeoutMs = kFetchTimeoutMs);

}  // namespace ui::web

// The two address functions of the shell's path library that the banner compares with.
constexpr DWORD URL_ESCAPE_UNSAFE = 0x20000000;

// Writes the canonical form of `url` to `out` (room for `*size` bytes with the final zero): the
// scheme and host in lower case, "." and ".." path segments removed, backslashes in http paths
// turned into slashes, and with URL_ESCAPE_UNSAFE blanks, control bytes, bytes above 0x7F and
// the unsafe characters "<>\"{}|\\^`" written as %XX. Answers S_OK with `*size` the length, or
// E_POINTER with `*size` the room needed (with the zero) when `out` is too small, E_INVALIDARG
// for null arguments.
HRESULT UrlCanonicalize(LPCSTR url, LPSTR out, DWORD* size, DWORD flags);
// 0 when equal, else negative or positive as strcmp; with `ignoreSlash` one trailing slash of
// either side is not compared.
int UrlCompare(LPCSTR a, LPCSTR b, BOOL ignoreSlash);

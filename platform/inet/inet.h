// Splitting a web address into its parts, over libcurl's URL parser. The host name and the path
// are handed back in buffers of a fixed size, as the Windows Internet functions do: a part that
// does not fit (with its terminating zero) makes the whole split fail.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Platform::Inet {

// The size of the host and path buffers, terminating zero included.
inline constexpr std::size_t kUrlPartBuffer = 255;

// Decode %xx escapes in the parts handed back.
inline constexpr unsigned kCrackUnescape = 0x80000000u;

struct UrlParts {
    std::string scheme;
    std::string host;
    int port = 0;  // the explicit port, else the scheme's default, else 0
    std::string path;
    std::string query;  // without the "?"
};

// Splits an absolute address ("scheme://host[:port][/path][?query]"). False for a text that is
// no such address, one without a host, or a host or path of kUrlPartBuffer bytes or more.
bool CrackUrl(std::string_view url, unsigned flags, UrlParts& parts);

}  // namespace Platform::Inet

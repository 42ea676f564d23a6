// UrlCanonicalize and UrlCompare for the addresses the page view compares.
#include <cctype>
#include <cstring>
#include <vector>

#include "platform/ui/web/web.h"

namespace {

bool Unsafe(unsigned char c)
{
    return c <= 0x20 || c >= 0x7F || std::strchr("<>\"{}|\\^`", c) != nullptr;
}

// Removes "." and ".." segments of an absolute path.
std::string RemoveDots(const std::string& path)
{
    std::vector<std::string> parts;
    std::size_t i = 1;
    const bool trailing = path.size() > 1 && (path.back() == '/' || path.ends_with("/.") || path.ends_with("/.."));
    while (i <= path.size()) {
        std::size_t j = path.find('/', i);
        if (j == std::string::npos)
            j = path.size();
        const std::string seg = path.substr(i, j - i);
        if (seg == "..") {
            if (!parts.empty())
                parts.pop_back();
        } else if (seg != "." && !seg.empty()) {
            parts.push_back(seg);
        } else if (seg.empty() && j < path.size()) {
            parts.push_back(seg);  // keeps an empty segment inside the path
        }
        i = j + 1;
    }
    std::string out;
    for (const std::string& p : parts)
        out += "/" + p;
    if (out.empty() || trailing)
        out += "/";
    return out;
}

}  // namespace

HRESULT UrlCanonicalize(LPCSTR url, LPSTR out, DWORD* size, DWORD flags)
{
    if (!url || !out || !size)
        return E_INVALIDARG;
    std::string s = url;
    const std::string origin = ui::web::OriginOf(s);
    if (!origin.empty()) {
        std::string rest = s.substr(origin.size());
        std::string tail;
        const std::size_t q = rest.find_first_of("?#");
        if (q != std::string::npos) {
            tail = rest.substr(q);
            rest.resize(q);
        }
        if (ui::web::SchemeOf(s) != ui::web::Scheme::File)
            for (char& c : rest)
                if (c == '\\')
                    c = '/';
        if (rest.empty())
            rest = "/";
        s = origin + RemoveDots(rest) + tail;
    }
    if (flags & URL_ESCAPE_UNSAFE) {
        std::string escaped;
        static const char* hex = "0123456789ABCDEF";
        for (unsigned char c : s)
            if (Unsafe(c)) {
                escaped += '%';
                escaped += hex[c >> 4];
                escaped += hex[c & 15];
            } else {
                escaped += static_cast<char>(c);
            }
        s = escaped;
    }
    if (s.size() + 1 > *size) {
        *size = static_cast<DWORD>(s.size() + 1);
        return E_POINTER;
    }
    std::memcpy(out, s.c_str(), s.size() + 1);
    *size = static_cast<DWORD>(s.size());
    return S_OK;
}

int UrlCompare(LPCSTR a, LPCSTR b, BOOL ignoreSlash)
{
    std::string x = a ? a : "", y = b ? b : "";
    if (ignoreSlash) {
        if (!x.empty() && x.back() == '/')
            x.pop_back();
        if (!y.empty() && y.back() == '/')
            y.pop_back();
    }
    const int r = std::strcmp(x.c_str(), y.c_str());
    return r < 0 ? -1 : r > 0 ? 1 : 0;
}

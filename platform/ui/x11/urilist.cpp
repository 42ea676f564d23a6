#include "platform/ui/x11/urilist.h"

namespace ui::x11 {
namespace {

int HexValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool FilePath(std::string_view uri, std::string_view hostname, std::string* path)
{
    constexpr std::string_view scheme = "file:";
    if (uri.size() < scheme.size())
        return false;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if ((uri[i] | 0x20) != scheme[i])
            return false;
    std::string_view rest = uri.substr(scheme.size());
    if (rest.substr(0, 2) == "//") {
        rest.remove_prefix(2);
        const std::size_t slash = rest.find('/');
        if (slash == std::string_view::npos)
            return false;
        const std::string_view host = rest.substr(0, slash);
        if (!host.empty() && host != "localhost" && (hostname.empty() || host != hostname))
            return false;
        rest.remove_prefix(slash);
    }
    if (rest.empty() || rest[0] != '/')
        return false;
    std::string out;
    out.reserve(rest.size());
    for (std::size_t i = 0; i < rest.size(); ++i) {
        char c = rest[i];
        if (c == '?' || c == '#')
            break;  // a query or fragment is not part of a file's path
        if (c == '%') {
            if (i + 2 >= rest.size())
                return false;
            const int hi = HexValue(rest[i + 1]);
            const int lo = HexValue(rest[i + 2]);
            if (hi < 0 || lo < 0)
                return false;
            c = static_cast<char>(hi * 16 + lo);
            if (c == '\0')
                return false;
            i += 2;
        } else if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            return false;
        }
        out.push_back(c);
    }
    *path = std::move(out);
    return true;
}

}  // namespace

bool ParseUriList(std::string_view data, std::vector<std::string>* paths, std::string_view hostname)
{
    paths->clear();
    std::size_t start = 0;
    while (start < data.size()) {
        std::size_t end = data.find('\n', start);
        if (end == std::string_view::npos)
            end = data.size();
        std::string_view line = data.substr(start, end - start);
        start = end + 1;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line[0] == '#')
            continue;
        std::string path;
        if (FilePath(line, hostname, &path))
            paths->push_back(std::move(path));
    }
    return !paths->empty();
}

}  // namespace ui::x11

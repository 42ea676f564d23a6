#include "platform/netkit/pf_filter.h"

#include <strings.h>

#include <algorithm>

namespace ProtocolFilters::detail {

log4cplus::Logger KitLogger() { return log4cplus::Logger::getInstance("netfilter.kit"); }

bool LineBuffer::Append(std::string_view bytes, std::size_t limit)
{
    if (start_ > 0 && start_ == data_.size()) {
        data_.clear();
        start_ = 0;
        partial_ = 0;
    }
    const std::size_t before = data_.size();
    data_.append(bytes);
    // Only the new bytes are searched, so a long line arriving in small pieces costs linear time.
    const std::size_t lastEol = bytes.rfind('\n');
    if (lastEol != std::string_view::npos)
        partial_ = before + lastEol + 1;
    partial_ = std::max(partial_, start_);
    return data_.size() - partial_ <= limit;
}

bool LineBuffer::Next(std::string& line)
{
    if (start_ >= partial_)
        return false;
    const std::size_t end = data_.find('\n', start_);
    line.assign(data_, start_, end + 1 - start_);
    start_ = end + 1;
    if (start_ == data_.size()) {
        data_.clear();
        start_ = 0;
        partial_ = 0;
    }
    return true;
}

std::string LineBuffer::TakeAll()
{
    std::string out = data_.substr(start_);
    data_.clear();
    start_ = 0;
    partial_ = 0;
    return out;
}

std::string_view StripEol(std::string_view line)
{
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    if (!line.empty() && line.back() == '\r')
        line.remove_suffix(1);
    return line;
}

std::string Verb(std::string_view line)
{
    line = StripEol(line);
    std::string verb;
    for (char c : line) {
        if (c == ' ' || c == '\t')
            break;
        verb += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    }
    return verb;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix)
{
    return text.size() >= prefix.size() && ::strncasecmp(text.data(), prefix.data(), prefix.size()) == 0;
}

}  // namespace ProtocolFilters::detail

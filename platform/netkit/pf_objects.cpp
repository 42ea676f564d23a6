#include "platform/netkit/ProtocolFilters.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>
#include <utility>
#include <strings.h>

namespace ProtocolFilters {
namespace {

bool SameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r'))
        text.remove_suffix(1);
    return text;
}

}  // namespace

std::size_t PFStream::read(void* buffer, std::size_t length)
{
    if (file_) {
        const std::uint64_t left = fileSize_ - std::min<std::uint64_t>(position_, fileSize_);
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(length, left));
        const ssize_t n = want > 0 ? ::pread(*file_, buffer, want, static_cast<off_t>(position_)) : 0;
        if (n <= 0)
            return 0;
        position_ += static_cast<std::size_t>(n);
        return static_cast<std::size_t>(n);
    }
    const std::size_t n = std::min(length, data_.size() - std::min(position_, data_.size()));
    if (n > 0)
        std::memcpy(buffer, data_.data() + position_, n);
    position_ += n;
    return n;
}

void PFStream::write(const void* buffer, std::size_t length)
{
    if (!file_) {
        data_.append(static_cast<const char*>(buffer), length);
        return;
    }
    const char* at = static_cast<const char*>(buffer);
    while (length > 0 && good_) {
        const ssize_t n = ::pwrite(*file_, at, length, static_cast<off_t>(fileSize_));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            good_ = false;
            break;
        }
        at += n;
        length -= static_cast<std::size_t>(n);
        fileSize_ += static_cast<std::uint64_t>(n);
    }
}

void PFStream::append(std::string&& bytes)
{
    if (file_)
        write(bytes.data(), bytes.size());
    else if (data_.empty())
        data_ = std::move(bytes);
    else
        data_ += bytes;
}

std::string PFStream::contents() const
{
    if (!file_)
        return data_;
    std::string out(static_cast<std::size_t>(fileSize_), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t n = ::pread(*file_, out.data() + done, out.size() - done, static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

bool PFStream::spool(const std::string& folder)
{
    if (file_)
        return true;
    if (folder.empty())
        return false;
    // Unnamed: the file has no name to be opened by, and it goes when its last descriptor closes.
    const int fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    file_ = std::shared_ptr<const int>(new int(fd), [](const int* f) {
        ::close(*f);
        delete f;
    });
    fileSize_ = 0;
    good_ = true;
    std::string held = std::move(data_);
    data_.clear();
    data_.shrink_to_fit();
    write(held.data(), held.size());
    if (!good_) {
        file_.reset();
        data_ = std::move(held);
        good_ = true;
        return false;
    }
    return true;
}

PFObject* CreateObject(int type, std::size_t streams) { return new (std::nothrow) PFObject(type, streams); }

void FreeObject(PFObject* object) { delete object; }

bool PFHeader::parse(std::string_view block)
{
    fields_.clear();
    bool ok = true;
    while (!block.empty()) {
        const std::size_t end = block.find('\n');
        std::string_view line = block.substr(0, end);
        block = end == std::string_view::npos ? std::string_view() : block.substr(end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty())
            break;
        if ((line.front() == ' ' || line.front() == '\t') && !fields_.empty()) {
            std::string_view more = TrimBlanks(line);
            if (!more.empty()) {
                fields_.back().second += ' ';
                fields_.back().second += more;
            }
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            ok = false;
            continue;
        }
        fields_.emplace_back(
            std::string(TrimBlanks(line.substr(0, colon))), std::string(TrimBlanks(line.substr(colon + 1))));
    }
    return ok;
}

const std::string* PFHeader::find(std::string_view name) const
{
    for (const auto& [fieldName, value] : fields_)
        if (SameName(fieldName, name))
            return &value;
    return nullptr;
}

void PFHeader::add(std::string name, std::string value) { fields_.emplace_back(std::move(name), std::move(value)); }

void PFHeader::set(std::string_view name, std::string value)
{
    auto it
        = std::find_if(fields_.begin(), fields_.end(), [&](const auto& field) { return SameName(field.first, name); });
    if (it == fields_.end()) {
        fields_.emplace_back(std::string(name), std::move(value));
        return;
    }
    it->second = std::move(value);
    fields_.erase(
        std::remove_if(std::next(it), fields_.end(), [&](const auto& field) { return SameName(field.first, name); }),
        fields_.end());
}

void PFHeader::remove(std::string_view name)
{
    fields_.erase(
        std::remove_if(fields_.begin(), fields_.end(), [&](const auto& field) { return SameName(field.first, name); }),
        fields_.end());
}

std::string PFHeader::text() const
{
    std::string out;
    for (const auto& [name, value] : fields_) {
        out += name;
        out += ": ";
        out += value;
        out += "\r\n";
    }
    out += "\r\n";
    return out;
}

}  // namespace ProtocolFilters

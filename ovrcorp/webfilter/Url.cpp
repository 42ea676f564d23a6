#include "ovrcorp/webfilter/Url.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <memory>
#include <vector>

namespace WebFilter {

namespace {

constexpr std::size_t kMaxPart = 255;

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

}  // namespace

std::optional<CrackedUrl> CrackUrl(std::string_view url)
{
    // Scheme: a letter, then letters, digits, "+", "-" or ".", then "://".
    const std::size_t colon = url.find(':');
    if (colon == std::string_view::npos || colon == 0 || !IsAlpha(url[0]))
        return std::nullopt;
    for (std::size_t i = 1; i < colon; ++i) {
        const char c = url[i];
        if (!IsAlpha(c) && !IsDigit(c) && c != '+' && c != '-' && c != '.')
            return std::nullopt;
    }
    if (url.substr(colon + 1, 2) != "//")
        return std::nullopt;

    const std::size_t start = colon + 3;
    std::size_t end = url.find_first_of("/?#", start);
    if (end == std::string_view::npos)
        end = url.size();
    std::string_view authority = url.substr(start, end - start);
    if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);

    std::string_view host = authority;
    std::string_view port;
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string_view::npos)
            return std::nullopt;
        host = authority.substr(1, close - 1);
        const std::string_view rest = authority.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':')
                return std::nullopt;
            port = rest.substr(1);
        }
    } else if (const std::size_t c = authority.rfind(':'); c != std::string_view::npos) {
        host = authority.substr(0, c);
        port = authority.substr(c + 1);
    }
    if (host.empty() || host.size() > kMaxPart)
        return std::nullopt;
    if (port.size() > 5)
        return std::nullopt;
    unsigned long number = 0;
    for (char c : port) {
        if (!IsDigit(c))
            return std::nullopt;
        number = number * 10 + static_cast<unsigned long>(c - '0');
    }
    if (number > 65535)
        return std::nullopt;

    CrackedUrl out {std::string(host), PercentDecode(url.substr(end))};
    if (out.path.size() > kMaxPart)
        return std::nullopt;
    return out;
}

std::string PercentDecode(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

std::string PercentEncode(std::string_view text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (IsAlpha(c) || IsDigit(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out.push_back(c);
        } else {
            const auto byte = static_cast<unsigned char>(c);
            out.push_back('%');
            out.push_back(kHex[byte >> 4]);
            out.push_back(kHex[byte & 0x0f]);
        }
    }
    return out;
}

std::string HtmlEscape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        default:
            out.push_back(c);
        }
    }
    return out;
}

std::string AsciiLower(std::string_view text)
{
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c + ('a' - 'A'));
    return out;
}

UnblockCodec::UnblockCodec() { keyed_ = RAND_bytes(key_.data(), static_cast<int>(key_.size())) == 1; }

std::string UnblockCodec::MakeCode(std::string_view domain) const
{
    if (!keyed_)
        return {};
    std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)> ctx(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, key_.data(), key_.data() + 16) != 1)
        return {};
    std::vector<unsigned char> cipher(domain.size() + 16);
    int n = 0;
    int tail = 0;
    if (EVP_EncryptUpdate(ctx.get(), cipher.data(), &n, reinterpret_cast<const unsigned char*>(domain.data()),
            static_cast<int>(domain.size()))
            != 1
        || EVP_EncryptFinal_ex(ctx.get(), cipher.data() + n, &tail) != 1)
        return {};
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(static_cast<std::size_t>(n + tail) * 2);
    for (int i = 0; i < n + tail; ++i) {
        out.push_back(kHex[cipher[static_cast<std::size_t>(i)] >> 4]);
        out.push_back(kHex[cipher[static_cast<std::size_t>(i)] & 0x0f]);
    }
    return out;
}

std::string UnblockCodec::MakeUrl(std::string_view domain) const
{
    return "/OVR-unblock/" + PercentEncode(domain) + "/" + MakeCode(domain);
}

std::optional<std::string> UnblockCodec::Parse(std::string_view path) const
{
    std::vector<std::string_view> pieces;
    for (std::size_t start = 0;;) {
        const std::size_t slash = path.find('/', start);
        pieces.push_back(path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start));
        if (slash == std::string_view::npos || pieces.size() > 4)
            break;
        start = slash + 1;
    }
    if (pieces.size() != 4 || pieces[1] != "OVR-unblock")
        return std::nullopt;
    // A missing code never matches, so a codec that cannot encipher unblocks nothing.
    const std::string code = MakeCode(pieces[2]);
    if (code.empty() || pieces[3] != code)
        return std::nullopt;
    return std::string(pieces[2]);
}

}  // namespace WebFilter

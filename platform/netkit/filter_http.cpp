// HTTP/1.x: every request and response becomes an object of three streams (the first line with
// its line end, the header block with its closing empty line, the decoded content). Messages of
// a keep-alive connection, pipelined or not, are handled in order; a body is framed by
// Content-Length, chunked coding or the end of the connection. CONNECT and Upgrade turn the
// connection into a relay once the server agrees.
#include "platform/netkit/pf_filter.h"

#include <http_parser.h>
#include <log4cplus/loggingmacros.h>

#include <cstdio>
#include <deque>

namespace ProtocolFilters::detail {
namespace {

bool IsToken(char c) { return c >= 'A' && c <= 'Z'; }

// "METHOD target HTTP/1.x" with an upper-case method.
Claim RequestLine(std::string_view bytes)
{
    const std::size_t eol = bytes.find('\n');
    const std::string_view line = StripEol(bytes.substr(0, eol == std::string_view::npos ? bytes.size() : eol + 1));
    std::size_t i = 0;
    while (i < line.size() && IsToken(line[i]))
        ++i;
    if (i < line.size() && (line[i] != ' ' || i == 0))
        return Claim::NotMine;
    for (char c : line)
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t')
            return Claim::NotMine;
    if (eol == std::string_view::npos)
        return Claim::NeedMore;
    const std::string_view version = " HTTP/1.";
    if (line.size() < i + version.size() + 1 + 1)
        return Claim::NotMine;
    const std::string_view tail = line.substr(line.size() - version.size() - 1);
    if (tail.substr(0, version.size()) != version || tail.back() < '0' || tail.back() > '9')
        return Claim::NotMine;
    return Claim::Mine;
}

// Offset just past the empty line that ends the head, or npos; `from` is where the search may
// start, the head before it being known to hold no end.
std::size_t HeadEnd(std::string_view bytes, std::size_t from = 0)
{
    for (std::size_t pos = bytes.find('\n', from); pos != std::string_view::npos; pos = bytes.find('\n', pos + 1)) {
        if (pos + 1 < bytes.size() && bytes[pos + 1] == '\n')
            return pos + 2;
        if (pos + 2 < bytes.size() && bytes[pos + 1] == '\r' && bytes[pos + 2] == '\n')
            return pos + 3;
    }
    return std::string_view::npos;
}

std::string MethodOf(std::string_view firstLine) { return std::string(firstLine.substr(0, firstLine.find(' '))); }

bool HasChunkedCoding(const PFHeader& header)
{
    const std::string* coding = header.find("Transfer-Encoding");
    if (coding == nullptr)
        return false;
    std::string lower;
    for (char c : *coding)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find("chunked") != std::string::npos;
}

class HttpFilter : public Filter {
public:
    explicit HttpFilter(FilterHost& host) : Filter(host)
    {
        http_parser_settings_init(&settings_);
        settings_.on_headers_complete = &HttpFilter::OnHeadersComplete;
        settings_.on_body = &HttpFilter::OnBody;
        settings_.on_message_complete = &HttpFilter::OnMessageComplete;
        sides_[0].request = true;
        sides_[1].request = false;
        for (Stream& s : sides_) {
            s.owner = this;
            s.parser.data = &s;
        }
    }

    FilterType type() const override { return HTTPFilter; }

    Claim Detect(Side first, std::string_view bytes) override
    {
        if (first != Side::Local)
            return Claim::NotMine;
        return RequestLine(bytes);
    }

    void OnData(Side from, std::string_view bytes) override { Process(StreamOf(from), bytes); }

    void OnClosed() override
    {
        for (Stream& s : sides_) {
            if (left_)
                return;
            if (s.phase == Phase::Body || s.phase == Phase::Stream || s.phase == Phase::Drop) {
                // A body that runs to the end of the connection is complete now.
                http_parser_execute(&s.parser, &settings_, nullptr, 0);
                if (s.complete)
                    EndMessage(s);
            }
        }
        if (!left_)
            GoRaw(nullptr, {});
    }

    bool Post(const PFObject& object) override
    {
        if (object.type() != HttpRequest && object.type() != HttpResponse)
            return false;
        const PFStream* first = object.stream(kFirstLine);
        const PFStream* headers = object.stream(kHeaders);
        const PFStream* content = object.stream(kContent);
        if (first == nullptr || headers == nullptr)
            return false;
        const std::string body = content ? content->bytes() : std::string();
        std::string out = first->bytes();
        const bool request = object.type() == HttpRequest;
        const bool noBody = !request && &object == delivering_ && deliveringNoBody_;
        PFHeader header;
        header.parse(headers->bytes());
        if (noBody) {
            out += headers->bytes();
        } else if (HasChunkedCoding(header)) {
            out += headers->bytes();
            if (!body.empty()) {
                char size[24];
                std::snprintf(size, sizeof size, "%zx\r\n", body.size());
                out += size;
                out += body;
                out += "\r\n";
            }
            out += "0\r\n\r\n";
        } else {
            const std::string* length = header.find("Content-Length");
            if ((length == nullptr && !body.empty()) || (length != nullptr && *length != std::to_string(body.size()))) {
                header.set("Content-Length", std::to_string(body.size()));
                out += header.text();
            } else {
                out += headers->bytes();
            }
            out += body;
        }
        if (request) {
            methods_.push_back(MethodOf(first->bytes()));
            host_.ToRemote(out);
        } else {
            host_.ToLocal(out);
        }
        return true;
    }

private:
    enum class Phase { Head, Body, Stream, Drop, Hold, Raw };

    struct Stream {
        HttpFilter* owner = nullptr;
        bool request = true;
        http_parser parser {};
        Phase phase = Phase::Head;
        std::string head;  // head bytes as they came, until its empty line
        std::string rawBody;  // body bytes as they came, while the object is collected
        std::string held;  // requests after a CONNECT or Upgrade, until the server answers
        std::unique_ptr<PFObject> object;
        bool complete = false;
        bool noBody = false;
        bool tunnel = false;  // a request that asks for a tunnel
    };

    static int OnHeadersComplete(http_parser* parser)
    {
        auto* s = static_cast<Stream*>(parser->data);
        return s->owner->HeadersComplete(*s);
    }
    static int OnBody(http_parser* parser, const char* at, size_t length)
    {
        auto* s = static_cast<Stream*>(parser->data);
        if (s->phase == Phase::Body && s->object)
            s->object->stream(kContent)->write(at, length);
        return 0;
    }
    static int OnMessageComplete(http_parser* parser)
    {
        auto* s = static_cast<Stream*>(parser->data);
        s->complete = true;
        http_parser_pause(parser, 1);
        return 0;
    }

    int HeadersComplete(Stream& s)
    {
        if (s.request) {
            s.tunnel = s.parser.method == HTTP_CONNECT || s.parser.upgrade;
            return 0;
        }
        const unsigned status = s.parser.status_code;
        std::string method = "GET";
        if (status >= 200 || status == 101) {
            if (!methods_.empty()) {
                method = methods_.front();
                methods_.pop_front();
            }
        }
        tunnelAgreed_ = tunnelAsked_ && (status == 101 || (method == "CONNECT" && status / 100 == 2));
        s.noBody = method == "HEAD" || status / 100 == 1 || status == 204 || status == 304 || tunnelAgreed_;
        return s.noBody ? 1 : 0;
    }

    Stream& StreamOf(Side side) { return sides_[side == Side::Local ? 0 : 1]; }
    Stream& Other(Stream& s) { return &s == &sides_[0] ? sides_[1] : sides_[0]; }

    void Emit(Stream& s, std::string_view bytes)
    {
        if (s.request)
            host_.ToRemote(bytes);
        else
            host_.ToLocal(bytes);
    }

    void Process(Stream& s, std::string_view bytes)
    {
        while (!bytes.empty() && !left_) {
            switch (s.phase) {
            case Phase::Raw:
                Emit(s, bytes);
                return;
            case Phase::Hold:
                s.held.append(bytes);
                if (s.held.size() > host_.limits().headerBlock) {
                    LOG4CPLUS_WARN(KitLogger(),
                        "Connection "
                            << host_.id()
                            << ": data sent ahead of a tunnel exceeds the header block bound; relayed unfiltered");
                    GoRaw(nullptr, {});
                }
                return;
            case Phase::Head:
                bytes = ProcessHead(s, bytes);
                break;
            case Phase::Body:
            case Phase::Stream:
            case Phase::Drop:
                bytes = ProcessBody(s, bytes);
                break;
            }
        }
        // The filter turned into a relay part-way through these bytes.
        if (left_ && !bytes.empty())
            Emit(s, bytes);
    }

    // Collects the head; returns the bytes after it that are still to be handled.
    std::string_view ProcessHead(Stream& s, std::string_view bytes)
    {
        const std::size_t already = s.head.size();
        s.head.append(bytes);
        // Empty lines between messages go on as they are.
        std::size_t skip = 0;
        while (skip < s.head.size() && (s.head[skip] == '\r' || s.head[skip] == '\n'))
            ++skip;
        if (skip > 0) {
            Emit(s, std::string_view(s.head).substr(0, skip));
            s.head.erase(0, skip);
        }
        const Limits& limits = host_.limits();
        // The last three bytes already seen may begin the empty line.
        const std::size_t end = HeadEnd(s.head, already >= skip + 3 ? already - skip - 3 : 0);
        if (end == std::string::npos) {
            if (s.head.find('\n') == std::string::npos ? s.head.size() > limits.line
                                                       : s.head.size() > limits.headerBlock) {
                LOG4CPLUS_WARN(
                    KitLogger(), "Connection " << host_.id() << ": an HTTP head exceeds its bound; relayed unfiltered");
                GoRaw(nullptr, {});
            } else if (!s.head.empty() && !LooksLikeStart(s)) {
                GoRaw(nullptr, {});
            }
            return {};
        }
        if (end > limits.headerBlock) {
            LOG4CPLUS_WARN(
                KitLogger(), "Connection " << host_.id() << ": an HTTP head exceeds its bound; relayed unfiltered");
            GoRaw(nullptr, {});
            return {};
        }
        // What follows the head in this chunk, as an offset into the bytes passed in.
        const std::size_t consumedFromBytes = end + skip - already;
        std::string_view rest = bytes.substr(std::min(consumedFromBytes, bytes.size()));
        s.head.resize(end);
        if (!LooksLikeStart(s)) {
            GoRaw(&s, rest);
            return {};
        }
        StartMessage(s);
        if (left_)
            return {};
        const std::size_t parsed = http_parser_execute(&s.parser, &settings_, s.head.data(), s.head.size());
        const http_errno error = HTTP_PARSER_ERRNO(&s.parser);
        if ((error != HPE_OK && error != HPE_PAUSED) || (!s.complete && parsed != s.head.size())) {
            LOG4CPLUS_WARN(KitLogger(),
                "Connection " << host_.id() << ": HTTP head not understood (" << http_errno_name(error)
                              << "); relayed unfiltered");
            s.object.reset();
            GoRaw(&s, rest);
            return {};
        }
        s.phase = Phase::Body;
        if (s.complete)
            EndMessage(s);
        return rest;
    }

    bool LooksLikeStart(const Stream& s) const
    {
        if (s.request)
            return RequestLine(s.head) != Claim::NotMine;
        const std::string_view prefix = std::string_view(s.head).substr(0, 7);
        return std::string_view("HTTP/1.").substr(0, prefix.size()) == prefix;
    }

    void StartMessage(Stream& s)
    {
        http_parser_init(&s.parser, s.request ? HTTP_REQUEST : HTTP_RESPONSE);
        s.parser.data = &s;
        s.complete = false;
        s.noBody = false;
        s.tunnel = false;
        s.rawBody.clear();
        s.object.reset(CreateObject(s.request ? HttpRequest : HttpResponse, 3));
        const std::size_t eol = s.head.find('\n');
        s.object->stream(kFirstLine)->write(std::string_view(s.head).substr(0, eol + 1));
        s.object->stream(kHeaders)->write(std::string_view(s.head).substr(eol + 1));
    }

    std::string_view ProcessBody(Stream& s, std::string_view bytes)
    {
        const std::uint64_t before = s.object ? s.object->stream(kContent)->size() : 0;
        const std::size_t parsed = http_parser_execute(&s.parser, &settings_, bytes.data(), bytes.size());
        const http_errno error = HTTP_PARSER_ERRNO(&s.parser);
        const std::string_view consumed = bytes.substr(0, parsed);
        const std::string_view rest = bytes.substr(parsed);
        if (error != HPE_OK && error != HPE_PAUSED) {
            LOG4CPLUS_WARN(KitLogger(),
                "Connection " << host_.id() << ": HTTP body not understood (" << http_errno_name(error)
                              << "); relayed unfiltered");
            if (s.phase == Phase::Drop)
                s.phase = Phase::Raw;  // the dropped message stays dropped; what follows goes on
            GoRaw(&s, s.phase == Phase::Raw ? rest : bytes);
            return {};
        }
        switch (s.phase) {
        case Phase::Body:
            s.rawBody.append(consumed);
            break;
        case Phase::Stream:
            Emit(s, consumed);
            break;
        default:
            break;
        }
        if (s.complete) {
            EndMessage(s);
            return rest;
        }
        if (s.phase == Phase::Body) {
            const std::uint64_t size = s.object->stream(kContent)->size();
            if (size > host_.limits().heldMessage) {
                LOG4CPLUS_WARN(KitLogger(),
                    "Connection " << host_.id()
                                  << ": HTTP content exceeds the held-message bound; passed on unfiltered");
                Release(s);
            } else if (size > before) {
                AnswerPart(s);
            }
        }
        if (parsed == 0 && !rest.empty() && !s.complete) {
            GoRaw(&s, rest);
            return {};
        }
        return rest;
    }

    void AnswerPart(Stream& s)
    {
        const PartAnswer answer = host_.DeliverPart(*s.object);
        if (left_)
            return;
        switch (answer) {
        case kBypass:
        case kReleaseCollected:
            Release(s);
            break;
        case kDropCollected:
            s.object.reset();
            s.rawBody.clear();
            s.phase = Phase::Drop;
            break;
        default:
            break;
        }
    }

    // The message goes on as it came; the rest of it streams through.
    void Release(Stream& s)
    {
        if (s.request)
            methods_.push_back(MethodOf(s.head));
        Emit(s, s.head);
        Emit(s, s.rawBody);
        s.rawBody.clear();
        s.rawBody.shrink_to_fit();
        s.object.reset();
        s.phase = Phase::Stream;
    }

    void EndMessage(Stream& s)
    {
        const bool tunnelRequest = s.request && s.tunnel;
        if (s.phase == Phase::Body && s.object) {
            if (s.request && tunnelRequest)
                tunnelAsked_ = true;
            delivering_ = s.object.get();
            deliveringNoBody_ = s.noBody;
            host_.Deliver(*s.object);
            delivering_ = nullptr;
        } else if (tunnelRequest) {
            tunnelAsked_ = true;
        }
        s.object.reset();
        s.head.clear();
        s.rawBody.clear();
        s.phase = Phase::Head;
        if (left_)
            return;
        if (tunnelRequest) {
            s.phase = Phase::Hold;
            return;
        }
        if (!s.request && tunnelAsked_) {
            if (tunnelAgreed_) {
                GoRaw(nullptr, {});
                return;
            }
            if (s.parser.status_code >= 200) {
                // The server refused the tunnel: requests held back are HTTP again.
                tunnelAsked_ = false;
                Stream& requests = Other(s);
                if (requests.phase == Phase::Hold) {
                    requests.phase = Phase::Head;
                    std::string held = std::move(requests.held);
                    requests.held.clear();
                    Process(requests, held);
                }
            }
        }
    }

    // Everything held goes on unchanged, then `rest` from `from`, and the filter leaves.
    void GoRaw(Stream* from, std::string_view rest)
    {
        for (Stream& s : sides_) {
            switch (s.phase) {
            case Phase::Body:
                if (s.object) {
                    Emit(s, s.head);
                    Emit(s, s.rawBody);
                }
                break;
            case Phase::Head:
                Emit(s, s.head);
                break;
            case Phase::Hold:
                Emit(s, s.held);
                break;
            default:
                break;
            }
            s.head.clear();
            s.rawBody.clear();
            s.held.clear();
            s.object.reset();
            s.phase = Phase::Raw;
        }
        if (from != nullptr)
            Emit(*from, rest);
        left_ = true;
        host_.Leave();
    }

    http_parser_settings settings_ {};
    Stream sides_[2];
    std::deque<std::string> methods_;  // requests passed on, waiting for their responses
    bool tunnelAsked_ = false;
    bool tunnelAgreed_ = false;
    bool left_ = false;
    const PFObject* delivering_ = nullptr;
    bool deliveringNoBody_ = false;
};

}  // namespace

std::unique_ptr<Filter> MakeHttpFilter(FilterHost& host) { return std::make_unique<HttpFilter>(host); }

}  // namespace ProtocolFilters::detail

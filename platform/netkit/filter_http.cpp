// HTTP/1.x: every request and response becomes an object of three streams (the first line with
// its line end, the header block with its closing empty line, the decoded content). Messages of
// a keep-alive connection, pipelined or not, are handled in order; a body is framed by
// Content-Length, chunked coding or the end of the connection. CONNECT and Upgrade turn the
// connection into a relay once the server agrees.
//
// An answer the handler posts in place of a request goes to the client in that request's place
// in the order of responses, after those still expected from the server. What the filter cannot
// check (a head past its bound, a head or body it does not understand) is refused with a 502
// answer, never relayed unchecked; after an answer that closes the connection nothing more goes
// either way.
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

bool HasToken(const PFHeader& header, std::string_view name, std::string_view token)
{
    const std::string* value = header.find(name);
    if (value == nullptr)
        return false;
    std::string lower;
    for (char c : *value)
        lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return lower.find(token) != std::string::npos;
}

// The answer to a message the filter cannot check.
std::string RefusalAnswer()
{
    const std::string body = "<html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1>"
                             "<p>The message could not be checked and was refused.</p></body></html>";
    return "HTTP/1.1 502 Bad Gateway\r\nConnection: close\r\nContent-Length: " + std::to_string(body.size())
        + "\r\nContent-Type: text/html\r\n\r\n" + body;
}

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
        const Claim claim = RequestLine(bytes);
        // A request line longer than the line bound is still a request: it is refused here, not
        // let through unchecked.
        if (claim == Claim::NeedMore && bytes.size() > host_.limits().line)
            return Claim::Mine;
        return claim;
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
            if (closing_ || closed_)
                return true;
            slots_.push_back(Slot {MethodOf(first->bytes()), false, {}, false});
            host_.ToRemote(out);
        } else if (deliveringRequest_) {
            Answer(std::move(out), HasToken(header, "Connection", "close"));
        } else {
            // In place of the response being delivered: its turn has come.
            if (closed_)
                return true;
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
        bool final = false;  // a response that is not an interim (1xx) one
    };

    // A request passed on, whose response is expected from the server, or an answer made here in
    // a request's place, waiting for the responses before it.
    struct Slot {
        std::string method;
        bool answered = false;
        std::string answer;
        bool close = false;
    };

    // An answer in a request's place: sent now when no response comes before it, else queued.
    void Answer(std::string bytes, bool close)
    {
        if (closed_)
            return;
        if (slots_.empty() && !responseOpen_) {
            host_.ToLocal(bytes);
            closed_ = close;
            return;
        }
        slots_.push_back(Slot {{}, true, std::move(bytes), close});
        closing_ = closing_ || close;
    }

    // Sends the answers whose turn has come.
    void FlushAnswers()
    {
        while (!responseOpen_ && !closed_ && !slots_.empty() && slots_.front().answered) {
            host_.ToLocal(slots_.front().answer);
            closed_ = slots_.front().close;
            slots_.pop_front();
        }
    }

    // The message on `s` cannot be checked: the client gets a 502 answer in its place and the
    // connection ends after it. A response partly sent already is cut off.
    void Refuse(Stream& s, const std::string& why)
    {
        LOG4CPLUS_WARN(KitLogger(), "Connection " << host_.id() << ": " << why << "; refused");
        const bool begunToClient = !s.request && (s.phase == Phase::Stream || s.phase == Phase::Raw);
        s.object.reset();
        s.head.clear();
        s.rawBody.clear();
        s.held.clear();
        s.phase = Phase::Head;
        if (s.request) {
            Answer(RefusalAnswer(), true);
            closing_ = true;
            return;
        }
        if (!begunToClient) {
            // Its request's turn: the slot of a response refused before its head was read goes.
            if (!responseOpen_ && !slots_.empty() && !slots_.front().answered)
                slots_.pop_front();
            host_.ToLocal(RefusalAnswer());
        }
        responseOpen_ = false;
        closed_ = true;
    }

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
        s.final = status >= 200 || status == 101;
        if (s.final) {
            responseOpen_ = true;
            if (!slots_.empty() && !slots_.front().answered) {
                method = slots_.front().method;
                slots_.pop_front();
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
            // After an answer that closes the connection nothing more goes on; once one is
            // waiting for its turn, no further request does.
            if (closed_ || (closing_ && s.request))
                return;
            switch (s.phase) {
            case Phase::Raw:
                Emit(s, bytes);
                return;
            case Phase::Hold:
                s.held.append(bytes);
                if (s.held.size() > host_.limits().headerBlock)
                    Refuse(s, "data sent ahead of a tunnel exceeds the header block bound");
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
                Refuse(s, "an HTTP head exceeds its bound");
            } else if (!s.head.empty() && !LooksLikeStart(s)) {
                Refuse(s, "a message that is not HTTP/1.x");
            }
            return {};
        }
        if (end > limits.headerBlock) {
            Refuse(s, "an HTTP head exceeds its bound");
            return {};
        }
        // What follows the head in this chunk, as an offset into the bytes passed in.
        const std::size_t consumedFromBytes = end + skip - already;
        std::string_view rest = bytes.substr(std::min(consumedFromBytes, bytes.size()));
        s.head.resize(end);
        if (!LooksLikeStart(s)) {
            Refuse(s, "a message that is not HTTP/1.x");
            return {};
        }
        StartMessage(s);
        if (left_)
            return {};
        const std::size_t parsed = http_parser_execute(&s.parser, &settings_, s.head.data(), s.head.size());
        const http_errno error = HTTP_PARSER_ERRNO(&s.parser);
        if ((error != HPE_OK && error != HPE_PAUSED) || (!s.complete && parsed != s.head.size())) {
            Refuse(s, std::string("HTTP head not understood (") + http_errno_name(error) + ")");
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
            Refuse(s, std::string("HTTP body not understood (") + http_errno_name(error) + ")");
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
            Refuse(s, "HTTP body not understood");
            return {};
        }
        return rest;
    }

    void AnswerPart(Stream& s)
    {
        deliveringRequest_ = s.request;
        const PartAnswer answer = host_.DeliverPart(*s.object);
        deliveringRequest_ = false;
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
            slots_.push_back(Slot {MethodOf(s.head), false, {}, false});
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
            deliveringRequest_ = s.request;
            host_.Deliver(*s.object);
            deliveringRequest_ = false;
            delivering_ = nullptr;
        } else if (tunnelRequest) {
            tunnelAsked_ = true;
        }
        s.object.reset();
        s.head.clear();
        s.rawBody.clear();
        s.phase = Phase::Head;
        if (!s.request && s.final) {
            responseOpen_ = false;
            FlushAnswers();
        }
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
    std::deque<Slot> slots_;  // in the order of the responses due to the client
    bool responseOpen_ = false;  // a final response's head has come and its end not yet
    bool closing_ = false;  // an answer that closes the connection waits for its turn
    bool closed_ = false;  // such an answer has been sent
    bool deliveringRequest_ = false;  // a request is with the handler
    bool tunnelAsked_ = false;
    bool tunnelAgreed_ = false;
    bool left_ = false;
    const PFObject* delivering_ = nullptr;
    bool deliveringNoBody_ = false;
};

}  // namespace

std::unique_ptr<Filter> MakeHttpFilter(FilterHost& host) { return std::make_unique<HttpFilter>(host); }

}  // namespace ProtocolFilters::detail

/*
 * Turns the bytes of a mail message into a tree of GMime objects and back, with a line scan in
 * front of the parser. Loading hands GMime only a message that ScanShape finds within the limits;
 * when nothing was parsed, message_ stays null, and the Message methods check for that before they
 * touch GMime. LeafParts walks the tree and returns Parts that borrow pointers into it, so a Part
 * is usable only while its Message lives. Content and Store write through Collect, whose sink
 * stream appends straight to the string they return.
 */
#include "platform/mime/Mime.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <gmime/gmime.h>

#include <mutex>

namespace Mime {
namespace {

void InitOnce()
{
    // Two threads may load their first messages at the same moment; call_once makes the second
    // wait until GMime is set up. Load and LoadFile both pass here before their first GMime call,
    // and the other methods work on objects those two made.
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeObject* Object(void* p) { return static_cast<GMimeObject*>(p); }

// A write-only GMime stream appending to a std::string, so what GMime writes lands in the
// returned string without an intermediate buffer and copy.
struct StringSink {
    // Has to stay the first member: GObject takes a StringSink* and a GMimeStream* for the same
    // address, and SinkWrite casts back on that ground.
    GMimeStream parent;
    std::string* out;
};
struct StringSinkClass {
    GMimeStreamClass parent_class;
};

// The macro defines string_sink_get_type and ties in string_sink_class_init and string_sink_init
// by exactly these names. GObject runs the first once for the type and the second for each new
// sink.
G_DEFINE_TYPE(StringSink, string_sink, GMIME_TYPE_STREAM)

ssize_t SinkWrite(GMimeStream* stream, const char* buffer, size_t length)
{
    reinterpret_cast<StringSink*>(stream)->out->append(buffer, length);
    // The position is advanced by hand because SinkTell reports this field.
    stream->position += static_cast<gint64>(length);
    return static_cast<ssize_t>(length);
}
// The sink only takes writes, so reading, rewinding, seeking and cutting substreams answer with
// failure. Flush and close have nothing to do, since each write has already reached the string.
ssize_t SinkRead(GMimeStream*, char*, size_t) { return -1; }
int SinkNoop(GMimeStream*) { return 0; }
gboolean SinkEos(GMimeStream*) { return TRUE; }
int SinkReset(GMimeStream*) { return -1; }
gint64 SinkSeek(GMimeStream*, gint64, GMimeSeekWhence) { return -1; }
gint64 SinkTell(GMimeStream* stream) { return stream->position; }
gint64 SinkLength(GMimeStream*) { return -1; }
GMimeStream* SinkSubstream(GMimeStream*, gint64, gint64) { return nullptr; }

void string_sink_class_init(StringSinkClass* klass)
{
    GMimeStreamClass* stream = GMIME_STREAM_CLASS(klass);
    stream->read = SinkRead;
    stream->write = SinkWrite;
    stream->flush = SinkNoop;
    stream->close = SinkNoop;
    stream->eos = SinkEos;
    stream->reset = SinkReset;
    stream->seek = SinkSeek;
    stream->tell = SinkTell;
    stream->length = SinkLength;
    stream->substream = SinkSubstream;
}

void string_sink_init(StringSink* sink) { sink->out = nullptr; }

// Bytes written by a GMime writer, with room reserved for about the expected size.
template <typename Write>
std::string Collect(std::size_t expected, Write write)
{
    std::string out;
    out.reserve(expected);
    auto* sink = static_cast<StringSink*>(g_object_new(string_sink_get_type(), nullptr));
    // The sink points at a local string, so write must do all its work before it returns and keep
    // no reference to the stream. The unref below ends the sink while out still exists.
    sink->out = &out;
    GMimeStream* stream = GMIME_STREAM(sink);
    // Starts at position 0; an end of -1 means the stream has no upper bound.
    g_mime_stream_construct(stream, 0, -1);
    write(stream);
    g_mime_stream_flush(stream);
    g_object_unref(stream);
    return out;
}

// About how many bytes decoding the wrapper's stream gives: a base64 body shrinks by a quarter.
std::size_t DecodedEstimate(GMimeDataWrapper* content)
{
    GMimeStream* stream = g_mime_data_wrapper_get_stream(content);
    const gint64 length = stream ? g_mime_stream_length(stream) : -1;
    // An unknown length (-1) or an empty stream reserves nothing. The figure only sizes the
    // reservation, so a wrong guess costs a reallocation and not bytes.
    if (length <= 0)
        return 0;
    const auto encoded = static_cast<std::size_t>(length);
    // The added 4 makes up for what the integer division cuts off: 18 encoded bytes give 18 / 4 *
    // 3 + 4 = 16.
    return g_mime_data_wrapper_get_encoding(content) == GMIME_CONTENT_ENCODING_BASE64 ? encoded / 4 * 3 + 4 : encoded;
}

GMimeFormatOptions* CrlfFormat()
{
    // Made on first use, which the language makes thread-safe for a static local, then shared by
    // every writer and kept until the process ends. Callers must not change or free it.
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

std::optional<std::string> HeaderOf(GMimeObject* object, std::string_view name)
{
    // A string_view need not end in a NUL, and GMime wants a C string.
    const std::string key(name);
    const char* value = g_mime_object_get_header(object, key.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

// Tells a parameter that is there but empty from one with text; a missing one arrives as null and
// counts as empty too.
bool NonEmpty(const char* value) { return value && *value; }

// Goes depth first, so leaves come out in message order, and stops adding at maxParts. An enclosed
// message is not a multipart and is listed as one leaf, without a look inside. The caller passes
// make because the constructor of Part is private and only code inside Message, such as the lambda
// in LeafParts, can call it.
void Walk(GMimeObject* object, GMimeMultipart* parent, std::size_t depth, const Limits& limits, std::vector<Part>& out,
    auto make)
{
    if (out.size() >= limits.maxParts)
        return;
    // The message's own body is at depth 0, so a maxDepth of 3 opens multiparts at depths 0, 1 and
    // 2; one at depth 3 is listed as a leaf itself.
    if (GMIME_IS_MULTIPART(object) && depth < limits.maxDepth) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            Walk(g_mime_multipart_get_part(multipart, i), multipart, depth + 1, limits, out, make);
        return;
    }
    out.push_back(make(object, parent));
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only the text is lowered, so the prefix must be given in lower case.
bool StartsNoCase(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (Lower(text[i]) != prefix[i])
            return false;
    return true;
}

std::string_view Trim(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

// The boundary parameter of a Content-Type value, or empty.
std::string BoundaryOf(std::string_view value)
{
    for (std::size_t at = 0; at < value.size(); ++at) {
        if (!StartsNoCase(value.substr(at), "boundary="))
            continue;
        // The name must start a parameter: in "x-boundary=a; boundary=b" the first hit follows a
        // '-' and is passed over, and the result is "b".
        if (at > 0 && value[at - 1] != ';' && value[at - 1] != ' ' && value[at - 1] != '\t')
            continue;
        std::string_view rest = value.substr(at + 9);
        if (!rest.empty() && rest.front() == '"') {
            rest.remove_prefix(1);
            // Without a closing quote find gives npos, and the rest of the value is taken.
            return std::string(rest.substr(0, rest.find('"')));
        }
        return std::string(Trim(rest.substr(0, rest.find_first_of("; \t"))));
    }
    return {};
}

// One pass over the lines of a message, without GMime, stopping at the bounds: how deep its
// multiparts and enclosed messages nest and how many leaf parts it has. GMime's parser compares
// every boundary line with every boundary still open (and nests enclosed messages by recursion),
// so a deeply nested message costs it the square of its depth; this pass compares a line with at
// most the depth bound's boundaries, so its work is linear.
Shape ScanShape(std::string_view bytes, const Limits& limits)
{
    struct Open {
        std::string boundary;  // empty for an enclosed message, which no boundary line matches
    };
    std::vector<Open> open;
    std::size_t leaves = 0;
    bool inHeaders = true;
    bool inContentType = false;
    std::string contentType;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        const std::size_t eol = bytes.find('\n', pos);
        const std::size_t next = eol == std::string_view::npos ? bytes.size() : eol + 1;
        const std::string_view line = bytes.substr(pos, next - pos);
        pos = next;
        const std::string_view bare = Trim(line);
        if (line.size() >= 2 && line[0] == '-' && line[1] == '-') {
            bool matched = false;
            // Searches from the innermost open multipart outwards, so a line that fits several
            // goes to the nearest. One that fits an outer multipart also drops the inner ones that
            // were never closed.
            for (std::size_t k = open.size(); k-- > 0 && !matched;) {
                const std::string& b = open[k].boundary;
                if (b.empty() || bare.size() < 2 + b.size() || bare.substr(2, b.size()) != b)
                    continue;
                // What follows the boundary decides: with "b1" open, "--b1" starts a part,
                // "--b1--" ends the multipart, and "--b10" leaves the tail "0", which is no match,
                // so the search goes on outwards.
                const std::string_view tail = bare.substr(2 + b.size());
                if (tail == "--") {
                    open.resize(k);  // the multipart ends: its content goes on in the one around it
                    inHeaders = false;
                } else if (tail.empty()) {
                    open.resize(k + 1);  // a new part of this multipart: its header first
                    inHeaders = true;
                    inContentType = false;
                    contentType.clear();
                } else {
                    continue;
                }
                matched = true;
            }
            if (matched)
                continue;
        }
        if (!inHeaders)
            continue;
        if (bare.empty()) {
            // The header ends: the entity is a multipart, an enclosed message or a leaf.
            inHeaders = false;
            inContentType = false;
            const std::string_view value = Trim(contentType);
            if (StartsNoCase(value, "multipart/")) {
                std::string boundary = BoundaryOf(value);
                // A multipart that names no boundary cannot be split into parts, so it counts as a
                // leaf and opens no level.
                if (boundary.empty()) {
                    ++leaves;
                } else {
                    open.push_back({std::move(boundary)});
                }
            } else if (StartsNoCase(value, "message/rfc822")) {
                // The enclosed message begins with a header of its own, so the scan stays in
                // header mode. Its level ends when a boundary of a multipart around it comes up.
                open.push_back({});
                inHeaders = true;
            } else {
                ++leaves;
            }
            contentType.clear();
            // Checked as soon as a header ends, before any more lines are read. With maxDepth 3
            // the fourth level to open gives 4 > 3 and ends the scan.
            if (open.size() > limits.maxDepth)
                return Shape::TooDeep;
            if (leaves > limits.maxParts)
                return Shape::TooManyParts;
            continue;
        }
        if (line[0] == ' ' || line[0] == '\t') {
            // A folded header goes on in lines that begin with a blank; joining them with a space
            // lets BoundaryOf find a boundary on its own line. The size check and the cut keep the
            // value within 4095 + 4096 + 1 = 8192 bytes, however long the header is.
            if (inContentType && contentType.size() < 4096)
                contentType.append(bare.substr(0, 4096)).push_back(' ');
            continue;
        }
        inContentType = StartsNoCase(line, "content-type:");
        // 13 is the length of "content-type:". Using assign means that a repeated field replaces
        // the earlier one.
        if (inContentType)
            contentType.assign(Trim(line.substr(13)).substr(0, 4096)).push_back(' ');
    }
    return Shape::Fits;
}

}  // namespace

std::optional<std::string> Part::Field(std::string_view name) const { return HeaderOf(Object(object_), name); }

bool Part::IsAttachment() const
{
    GMimeObject* object = Object(object_);
    if (GMIME_IS_MULTIPART(object))
        return true;  // a multipart listed as a leaf lies past the nesting bound
    return NonEmpty(g_mime_object_get_content_type_parameter(object, "name"))
        || NonEmpty(g_mime_object_get_content_disposition_parameter(object, "filename"));
}

std::string Part::Content() const
{
    GMimeObject* object = Object(object_);
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
        if (!content)
            return {};
        return Collect(
            DecodedEstimate(content), [&](GMimeStream* s) { g_mime_data_wrapper_write_to_stream(content, s); });
    }
    // An enclosed message is given back whole, header included, with CRLF line ends.
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return {};
        return Collect(0, [&](GMimeStream* s) { g_mime_object_write_to_stream(GMIME_OBJECT(inner), CrlfFormat(), s); });
    }
    // A multipart past the nesting bound: its body as written.
    return Collect(0, [&](GMimeStream* s) { g_mime_object_write_content_to_stream(object, CrlfFormat(), s); });
}

void Part::SetContent(std::string_view bytes)
{
    GMimeObject* object = Object(object_);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    if (GMIME_IS_PART(object)) {
        // The default encoding marks the bytes as already decoded, so GMime applies the part's
        // Content-Transfer-Encoding when it writes them out.
        GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_part_set_content(GMIME_PART(object), wrapper);
        // The part took a reference of its own, so this one is released.
        g_object_unref(wrapper);
    } else if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeParser* parser = g_mime_parser_new_with_stream(stream);
        GMimeMessage* inner = g_mime_parser_construct_message(parser, nullptr);
        g_object_unref(parser);
        if (inner) {
            g_mime_message_part_set_message(GMIME_MESSAGE_PART(object), inner);
            g_object_unref(inner);
        }
    }
    g_object_unref(stream);
}

std::unique_ptr<Message> Message::Load(std::string_view bytes, const Limits& limits)
{
    InitOnce();
    std::unique_ptr<Message> message(new Message);
    message->limits_ = limits;
    message->loadedSize_ = bytes.size();
    // The size is checked before the scan, so shape_ keeps its initial Fits here; Parsed() is what
    // tells that no fields or parts can be read.
    if (bytes.size() > limits.maxSize) {
        message->unparsed_.assign(bytes);
        return message;
    }
    message->shape_ = ScanShape(bytes, limits);
    if (message->shape_ != Shape::Fits) {
        message->unparsed_.assign(bytes);
        return message;
    }
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    // The parsed message keeps the stream alive through its own references, and the stream has its
    // own copy of the bytes, so the caller's buffer may go after Load.
    g_object_unref(stream);
    if (parsed)
        message->message_ = parsed;
    else
        message->unparsed_.assign(bytes);
    return message;
}

std::unique_ptr<Message> Message::LoadFile(int fd, std::uint64_t size, const Limits& limits)
{
    InitOnce();
    // mmap refuses a length of 0, so an empty file takes the path of an empty buffer.
    if (size == 0)
        return Load({}, limits);
    if (size > limits.maxSize) {
        std::unique_ptr<Message> message(new Message);
        message->limits_ = limits;
        message->loadedSize_ = size;
        message->shape_ = Shape::Unreadable;  // not parsed, nothing held
        return message;
    }
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    if (map == MAP_FAILED) {
        std::unique_ptr<Message> message(new Message);
        message->limits_ = limits;
        message->loadedSize_ = size;
        message->shape_ = Shape::Unreadable;
        return message;
    }
    // The scan works on a mapping of its own, dropped before GMime makes one, so a message past
    // the bounds never reaches the parser.
    const Shape shape = ScanShape(std::string_view(static_cast<const char*>(map), size), limits);
    ::munmap(map, size);
    std::unique_ptr<Message> message(new Message);
    message->limits_ = limits;
    message->loadedSize_ = size;
    message->shape_ = shape;
    // Load keeps the bytes of an unparsed message in unparsed_, but here nothing is copied, so
    // Store gives an empty string.
    if (shape != Shape::Fits)
        return message;
    // The GMime stream closes the descriptor it is given, so it gets a duplicate and the caller's
    // fd stays open.
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    GMimeStream* stream = own < 0 ? nullptr : g_mime_stream_mmap_new(own, PROT_READ, MAP_PRIVATE);
    if (!stream) {
        // No stream was made to own the duplicate, so it is closed here.
        if (own >= 0)
            ::close(own);
        message->shape_ = Shape::Unreadable;
        return message;
    }
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (parsed)
        message->message_ = parsed;
    else
        message->shape_ = Shape::Unreadable;
    return message;
}

Message::~Message()
{
    if (message_)
        g_object_unref(message_);
}

std::optional<std::string> Message::Field(std::string_view name) const
{
    if (!message_)
        return std::nullopt;
    GMimeMessage* message = static_cast<GMimeMessage*>(message_);
    // The message's own header is asked first; Content-* fields sit on the body object, which is
    // the second place to look.
    if (auto value = HeaderOf(GMIME_OBJECT(message), name))
        return value;
    if (GMimeObject* body = g_mime_message_get_mime_part(message))
        return HeaderOf(body, name);
    return std::nullopt;
}

std::vector<Part> Message::LeafParts() const
{
    std::vector<Part> out;
    if (!message_)
        return out;
    GMimeObject* body = g_mime_message_get_mime_part(static_cast<GMimeMessage*>(message_));
    if (!body)
        return out;
    Walk(body, nullptr, 0, limits_, out, [](GMimeObject* o, GMimeMultipart* p) { return Part(o, p); });
    return out;
}

bool Message::RemovePart(const Part& part)
{
    // The message's own body has a null parent, so there is no multipart to take it from. After a
    // removal, any copy of that Part is dangling, so take a fresh list from LeafParts.
    if (!message_ || !part.parent_)
        return false;
    return g_mime_multipart_remove(static_cast<GMimeMultipart*>(part.parent_), Object(part.object_));
}

std::string Message::Store() const
{
    // An unparsed message comes back byte for byte, with its line ends untouched.
    if (!message_)
        return unparsed_;
    // Line ends may grow from LF to CRLF; the loaded size is a close guess.
    return Collect(loadedSize_ + loadedSize_ / 16, [&](GMimeStream* s) {
        g_mime_object_write_to_stream(GMIME_OBJECT(static_cast<GMimeMessage*>(message_)), CrlfFormat(), s);
    });
}

}  // namespace Mime

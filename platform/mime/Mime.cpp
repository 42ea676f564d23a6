#include "platform/mime/Mime.h"

#include <gmime/gmime.h>

#include <mutex>

namespace Mime {
namespace {

void InitOnce()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}

GMimeObject* Object(void* p) { return static_cast<GMimeObject*>(p); }

// Bytes written by a GMime writer into a memory stream.
template <typename Write>
std::string Collect(Write write)
{
    GByteArray* array = g_byte_array_new();
    GMimeStream* stream = g_mime_stream_mem_new_with_byte_array(array);
    g_mime_stream_mem_set_owner(GMIME_STREAM_MEM(stream), FALSE);
    write(stream);
    g_mime_stream_flush(stream);
    std::string out(reinterpret_cast<const char*>(array->data), array->len);
    g_object_unref(stream);
    g_byte_array_free(array, TRUE);
    return out;
}

GMimeFormatOptions* CrlfFormat()
{
    static GMimeFormatOptions* options = [] {
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

std::optional<std::string> HeaderOf(GMimeObject* object, std::string_view name)
{
    const std::string key(name);
    const char* value = g_mime_object_get_header(object, key.c_str());
    if (!value)
        return std::nullopt;
    return std::string(value);
}

bool NonEmpty(const char* value) { return value && *value; }

void Walk(GMimeObject* object, GMimeMultipart* parent, std::size_t depth, const Limits& limits,
          std::vector<Part>& out, auto make)
{
    if (out.size() >= limits.maxParts)
        return;
    if (GMIME_IS_MULTIPART(object) && depth < limits.maxDepth) {
        GMimeMultipart* multipart = GMIME_MULTIPART(object);
        const int count = g_mime_multipart_get_count(multipart);
        for (int i = 0; i < count; ++i)
            Walk(g_mime_multipart_get_part(multipart, i), multipart, depth + 1, limits, out, make);
        return;
    }
    out.push_back(make(object, parent));
}

}  // namespace

std::optional<std::string> Part::Field(std::string_view name) const { return HeaderOf(Object(object_), name); }

bool Part::IsAttachment() const
{
    GMimeObject* object = Object(object_);
    if (GMIME_IS_MULTIPART(object))
        return true;  // a multipart listed as a leaf lies past the nesting bound
    return NonEmpty(g_mime_object_get_content_type_parameter(object, "name")) ||
           NonEmpty(g_mime_object_get_content_disposition_parameter(object, "filename"));
}

std::string Part::Content() const
{
    GMimeObject* object = Object(object_);
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* content = g_mime_part_get_content(GMIME_PART(object));
        if (!content)
            return {};
        return Collect([&](GMimeStream* s) { g_mime_data_wrapper_write_to_stream(content, s); });
    }
    if (GMIME_IS_MESSAGE_PART(object)) {
        GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
        if (!inner)
            return {};
        return Collect([&](GMimeStream* s) { g_mime_object_write_to_stream(GMIME_OBJECT(inner), CrlfFormat(), s); });
    }
    // A multipart past the nesting bound: its body as written.
    return Collect([&](GMimeStream* s) { g_mime_object_write_content_to_stream(object, CrlfFormat(), s); });
}

void Part::SetContent(std::string_view bytes)
{
    GMimeObject* object = Object(object_);
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    if (GMIME_IS_PART(object)) {
        GMimeDataWrapper* wrapper = g_mime_data_wrapper_new_with_stream(stream, GMIME_CONTENT_ENCODING_DEFAULT);
        g_mime_part_set_content(GMIME_PART(object), wrapper);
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
    if (bytes.size() > limits.maxSize) {
        message->unparsed_.assign(bytes);
        return message;
    }
    GMimeStream* stream = g_mime_stream_mem_new_with_buffer(bytes.data(), bytes.size());
    GMimeParser* parser = g_mime_parser_new_with_stream(stream);
    g_mime_parser_set_format(parser, GMIME_FORMAT_MESSAGE);
    GMimeMessage* parsed = g_mime_parser_construct_message(parser, nullptr);
    g_object_unref(parser);
    g_object_unref(stream);
    if (parsed)
        message->message_ = parsed;
    else
        message->unparsed_.assign(bytes);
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
    if (!message_ || !part.parent_)
        return false;
    return g_mime_multipart_remove(static_cast<GMimeMultipart*>(part.parent_), Object(part.object_));
}

std::string Message::Store() const
{
    if (!message_)
        return unparsed_;
    return Collect([&](GMimeStream* s) {
        g_mime_object_write_to_stream(GMIME_OBJECT(static_cast<GMimeMessage*>(message_)), CrlfFormat(), s);
    });
}

}  // namespace Mime

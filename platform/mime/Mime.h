// MIME messages in memory, over GMime: load a whole message, read header fields with encoded
// words resolved, walk the leaf parts at every depth, read and replace their decoded content,
// take parts out of their multipart, and write the message again with CRLF line ends, each body
// encoded by its Content-Transfer-Encoding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace Mime {

// Bounds on what a message can make the reader hold or walk.
struct Limits {
    std::size_t maxSize = 64 * 1024 * 1024;  // a larger message is not parsed (no fields, no parts)
    // Nesting of multiparts and enclosed messages, and leaf parts: a message past either is not
    // parsed and is reported past its bounds.
    std::size_t maxDepth = 32;
    std::size_t maxParts = 4096;
};

// What the first look at a message found.
// What the first look at a message found; Unreadable: a file that could not be mapped or parsed.
enum class Shape { Fits, TooDeep, TooManyParts, Unreadable };

class Message;

// A part of a loaded message; valid while the message lives and the part has not been removed.
class Part {
public:
    // The header field of that name (case-insensitive), encoded words decoded; none when missing.
    std::optional<std::string> Field(std::string_view name) const;
    // True when Content-Type has a non-empty "name" or Content-Disposition a non-empty "filename"
    // parameter. A multipart past the nesting bound counts as an attachment, so it is scanned.
    bool IsAttachment() const;
    // The decoded bytes.
    std::string Content() const;
    // Replaces the content; it is encoded again by the part's Content-Transfer-Encoding on store.
    void SetContent(std::string_view bytes);

private:
    friend class Message;
    Part(void* object, void* parent) : object_(object), parent_(parent) { }
    void* object_;  // GMimeObject
    void* parent_;  // GMimeMultipart holding it, null for the message's own body
};

class Message {
public:
    // Parses as much of the message as it can; never fails (an unreadable one has no fields and
    // stores as the bytes it was given).
    static std::unique_ptr<Message> Load(std::string_view bytes, const Limits& limits = {});
    // The same from the first `size` bytes of a file, mapped rather than copied: parts are read
    // from the file as they are needed.
    static std::unique_ptr<Message> LoadFile(int fd, std::uint64_t size, const Limits& limits = {});
    ~Message();
    Message(const Message&) = delete;
    Message& operator=(const Message&) = delete;

    bool Parsed() const { return message_ != nullptr; }
    // Fits unless the message nests deeper or holds more leaf parts than the limits allow; such a
    // message is not parsed, and a check cannot vouch for it.
    Shape ShapeFound() const { return shape_; }
    // A field of the message's header (its own and the body's Content-* fields).
    std::optional<std::string> Field(std::string_view name) const;
    // Every part that is not a multipart, in order at every depth; a message that is not
    // multipart lists its own body.
    std::vector<Part> LeafParts() const;
    // Takes the part out of the multipart that holds it and frees it; false for the message's
    // own body, which has no multipart around it.
    bool RemovePart(const Part& part);
    // The written form, CRLF line ends.
    std::string Store() const;
    std::size_t Length() const { return Store().size(); }

private:
    Message() = default;
    void* message_ = nullptr;  // GMimeMessage
    std::string unparsed_;
    std::size_t loadedSize_ = 0;
    Limits limits_;
    Shape shape_ = Shape::Fits;
};

}  // namespace Mime

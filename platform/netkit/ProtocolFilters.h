// Protocol-filter side of the network-filter kit: reassembles the TCP streams of a connection
// into protocol objects (HTTP requests and responses, mail messages), hands them to an event
// handler and writes back what the handler posts. Filters are attached per connection; every byte
// the library sends to either side goes through the handler's tcpPostSend / tcpPostReceive.
#pragma once

#include "platform/netkit/nfapi.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ProtocolFilters {

using nfapi::ConnectionId;

enum FilterType : int {
    HTTPFilter = 200,
    POP3Filter = 300,
    SMTPFilter = 400,
    ProxyFilter = 500,
};

enum ObjectType : int {
    HttpRequest = 200,
    HttpResponse = 201,
    IncomingMail = 300,
    OutgoingMail = 400,
};

// Streams of an HTTP object.
enum HttpStream : int { kFirstLine = 0, kHeaders = 1, kContent = 2 };

// Answers to dataPartAvailable.
enum PartAnswer : int {
    kKeepCollecting = 0,  // ask again on the next part; the whole object comes to dataAvailable
    kBypass = 1,  // let the object through unfiltered
    kReleaseCollected = 3,  // let through what was collected, stop filtering the object
    kDropCollected = 4,  // drop the object (a replacement, if any, has been posted)
};

enum class Position { Tail };

// A byte stream of an object, with a read position. A large one may be spooled: its bytes then
// live in an unnamed file (0600) instead of memory.
class PFStream {
public:
    std::uint64_t size() const { return file_ ? fileSize_ : data_.size(); }
    // Copies up to length bytes from the read position on; returns how many.
    std::size_t read(void* buffer, std::size_t length);
    // Appends at the end.
    void write(const void* buffer, std::size_t length);
    void write(std::string_view text) { write(text.data(), text.size()); }
    // Appends, taking the bytes over without a copy when the stream is empty.
    void append(std::string&& bytes);
    // Puts the read position back at the start.
    void reset() { position_ = 0; }

    // The bytes held in memory: all of them, or none for a spooled stream (see contents()).
    const std::string& bytes() const { return data_; }
    // Every byte, read from the file when spooled.
    std::string contents() const;
    // Moves the bytes into an unnamed file in the folder; false (nothing changed) when it cannot
    // be made.
    bool spool(const std::string& folder);
    bool spooled() const { return file_ != nullptr; }
    // The spooled stream's file, or -1.
    int fd() const { return file_ ? *file_ : -1; }
    // False once a write to the file failed.
    bool good() const { return good_; }

private:
    std::string data_;
    std::size_t position_ = 0;
    std::shared_ptr<const int> file_;  // closed with the last copy
    std::uint64_t fileSize_ = 0;
    bool good_ = true;
};

class PFObject {
public:
    PFObject(int type, std::size_t streams) : type_(type), streams_(streams) { }
    int type() const { return type_; }
    std::size_t streamCount() const { return streams_.size(); }
    // Null for an index past the last stream.
    PFStream* stream(std::size_t index) { return index < streams_.size() ? &streams_[index] : nullptr; }
    const PFStream* stream(std::size_t index) const { return index < streams_.size() ? &streams_[index] : nullptr; }

private:
    int type_;
    std::vector<PFStream> streams_;
};

// Null when the object cannot be made. Objects are freed with FreeObject.
PFObject* CreateObject(int type, std::size_t streams);
void FreeObject(PFObject* object);

// The header block of an HTTP message or a mail message: fields in order, names compared without
// regard to case. A value is the text after the colon and the blanks that follow it.
class PFHeader {
public:
    // Reads the fields of a header block (up to an empty line or the end); a line that begins with
    // a blank continues the previous value. False when a line has no colon.
    bool parse(std::string_view block);
    bool parse(const PFStream& stream) { return parse(stream.bytes()); }
    // The first field of that name, or null.
    const std::string* find(std::string_view name) const;
    void add(std::string name, std::string value);
    // Sets the first field of that name (adding it when missing) and removes any later ones.
    void set(std::string_view name, std::string value);
    void remove(std::string_view name);
    // Every field as "name: value\r\n", then an empty line.
    std::string text() const;
    void write(PFStream& stream) const { stream.write(text()); }
    const std::vector<std::pair<std::string, std::string>>& fields() const { return fields_; }

private:
    std::vector<std::pair<std::string, std::string>> fields_;
};

// The handler of the library. The callbacks run on the driver's threads, never two at once for
// one connection; dataAvailable and dataPartAvailable may call PostObject for their connection.
class PFEvents {
public:
    virtual ~PFEvents() = default;
    virtual void threadStart() = 0;
    virtual void threadEnd() = 0;
    virtual void tcpConnectRequest(ConnectionId id, nfapi::TcpConnInfo* info) = 0;
    virtual void tcpConnected(ConnectionId id, nfapi::TcpConnInfo* info) = 0;
    virtual void tcpClosed(ConnectionId id, nfapi::TcpConnInfo* info) = 0;
    virtual void udpCreated(ConnectionId id, nfapi::UdpConnInfo* info) = 0;
    virtual void udpConnectRequest(ConnectionId id, nfapi::UdpConnRequest* request) = 0;
    virtual void udpClosed(ConnectionId id, nfapi::UdpConnInfo* info) = 0;
    // A complete object. The handler posts it (or a replacement) to carry it on; what it does
    // not post does not go on.
    virtual void dataAvailable(ConnectionId id, PFObject* object) = 0;
    virtual PartAnswer dataPartAvailable(ConnectionId id, PFObject* object) = 0;
    virtual nfapi::Status tcpPostSend(ConnectionId id, const char* buffer, int length) = 0;
    virtual nfapi::Status tcpPostReceive(ConnectionId id, const char* buffer, int length) = 0;
    virtual nfapi::Status tcpSetConnectionState(ConnectionId id, int suspended) = 0;
    virtual nfapi::Status udpPostSend(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer,
        int length, const nfapi::UdpOptions* options)
        = 0;
    virtual nfapi::Status udpPostReceive(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer,
        int length, const nfapi::UdpOptions* options)
        = 0;
    virtual nfapi::Status udpSetConnectionState(ConnectionId id, int suspended) = 0;
};

// Passes everything on: objects are posted unchanged, parts are collected, data goes to the driver.
class PFEventsDefault : public PFEvents {
public:
    void threadStart() override { }
    void threadEnd() override { }
    void tcpConnectRequest(ConnectionId, nfapi::TcpConnInfo*) override { }
    void tcpConnected(ConnectionId, nfapi::TcpConnInfo*) override { }
    void tcpClosed(ConnectionId, nfapi::TcpConnInfo*) override { }
    void udpCreated(ConnectionId, nfapi::UdpConnInfo*) override { }
    void udpConnectRequest(ConnectionId, nfapi::UdpConnRequest*) override { }
    void udpClosed(ConnectionId, nfapi::UdpConnInfo*) override { }
    void dataAvailable(ConnectionId id, PFObject* object) override;
    PartAnswer dataPartAvailable(ConnectionId, PFObject*) override { return kKeepCollecting; }
    nfapi::Status tcpPostSend(ConnectionId id, const char* buffer, int length) override;
    nfapi::Status tcpPostReceive(ConnectionId id, const char* buffer, int length) override;
    nfapi::Status tcpSetConnectionState(ConnectionId id, int suspended) override;
    nfapi::Status udpPostSend(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        const nfapi::UdpOptions* options) override;
    nfapi::Status udpPostReceive(ConnectionId id, const nfapi::SocketAddress* remote, const char* buffer, int length,
        const nfapi::UdpOptions* options) override;
    nfapi::Status udpSetConnectionState(ConnectionId id, int suspended) override;
};

// Bounds on what a peer can make the library hold. What exceeds one is logged and the connection
// is relayed unfiltered from there on.
struct Limits {
    std::size_t headerBlock = 64 * 1024;  // an HTTP header block, an EHLO reply
    std::size_t line = 8 * 1024;  // a first line, a command or reply line
    std::size_t heldMessage = 32 * 1024 * 1024;  // a mail message or an HTTP content held whole
    // A mail message past heldMessage is spooled to an unnamed file (0600) in the library's data
    // folder and checked from there, up to this size; a larger one is refused.
    std::uint64_t spooledMessage = 1024ull * 1024 * 1024;
};

// Starts the library with its handler and data folder; false when it runs already or events is null.
bool Init(PFEvents* events, const std::string& dataFolder);
// Stops it; connections still open are forgotten.
void Free();
void SetLimits(const Limits& limits);
Limits GetLimits();
// The library's driver-event handler, to be given to nfapi::Init or put behind another handler.
nfapi::NF_EventHandler* GetEventHandler();
// AddFilter flag: the filter takes the connection at once, without waiting for its first bytes to
// name the protocol (for a protocol known by the server's port, whichever side speaks first).
inline constexpr std::uint32_t kClaimAtOnce = 1;
// Attaches a filter at the end of the connection's list; false for an unknown connection or type.
bool AddFilter(ConnectionId id, FilterType type, std::uint32_t flags = 0, Position position = Position::Tail);
// Filters still attached to the connection (a filter detaches when the stream is not its
// protocol or turns into a relay).
int FilterCount(ConnectionId id);
// Carries an object on to its destination: requests and outgoing mail to the remote side,
// responses and incoming mail to the local program. The object stays the caller's.
bool PostObject(ConnectionId id, PFObject* object);

}  // namespace ProtocolFilters

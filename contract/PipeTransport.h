// The local pipe transport under the Thrift stack of every program.
//
// A pipe "\\.\pipe\NAME" (or just "NAME") is a Unix stream socket:
//   machine pipes (the services):        <KORVELAV_ROOT>/run/korvelav/NAME
//   user pipes (the interface program):  <KORVELAV_ROOT>/run/user/<euid>/korvelav/NAME
// Names holding '/', ".." or a zero byte are refused, and so is a socket path
// longer than a socket address holds (107 bytes).
//
// The server creates the folder 0750 (0700 for user pipes) and the socket 0660
// (0600), hands the socket to group "korvelav" when that group exists, and
// checks every peer with SO_PEERCRED when it accepts: root, the server's own
// uid and members of group "korvelav" are let in (user pipes: root and the own
// uid); anyone else is closed and logged, and accepting goes on. The peer's
// uid/gid/pid stay on the connection: see PeerCredentialsOf() here and
// KorvelAV::Contract::CurrentPeer() in ContractProcessor.h for handlers.
//
// The server bounds what one uid can hold (ConnectionLimits): a uid other than
// root already holding its number of connections is closed at accept (logged once until it
// falls below the number again), and a message whose first bytes have arrived
// must arrive whole within the frame time, else the connection is closed.
//
// The client checks that the server process runs as the expected uid (by
// default root or the client's own uid) before it sends a byte.
//
// Failures are TTransportException with the system's texts; where a system
// call failed the message ends in ": errno = N". Writes never raise SIGPIPE,
// every descriptor is close-on-exec, and interrupting the server or closing a
// connection wakes a blocked accept, read or write at once.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <thrift/transport/TServerTransport.h>
#include <thrift/transport/TVirtualTransport.h>

namespace KorvelAV::Contract {

// The process at the other end of a connection, as the kernel saw it when the
// connection was made.
struct PeerCredentials {
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    pid_t pid = 0;
};

// What one uid may hold of a server; 0 turns a limit off.
struct ConnectionLimits {
    std::size_t maxPerUid = 8;
    std::chrono::milliseconds frameTime {10000};
};

enum class PipeScope {
    Machine,  // sockets of the services, under the data root
    User,  // sockets of the interface program, in the user's runtime folder
};

// The socket path of a pipe name. Throws TTransportException (BAD_ARGS) for a
// refused name or a path that does not fit a socket address.
std::string PipeSocketPath(const std::string& pipeName, PipeScope scope = PipeScope::Machine);

// The credentials kept on a server-side connection; also found through the
// buffered transports that wrap it. Empty for any other transport.
std::optional<PeerCredentials> PeerCredentialsOf(
    const std::shared_ptr<apache::thrift::transport::TTransport>& transport);

// Called by the protocol stack when a whole message has been read from a
// server-side connection; nextBegun says whether bytes of the next message are
// already buffered, so that its frame time runs from now. No effect on any
// other transport.
void NoteMessageRead(apache::thrift::transport::TTransport& raw, bool nextBegun);

}  // namespace KorvelAV::Contract

namespace apache::thrift::transport {

struct PipeWakeEvent;
struct UidLedger;

// Server transport: listen() creates the socket, accept hands out one
// TWin32PipeServerImpl per client. interrupt(), interruptChildren() and close()
// wake the accepting thread and every connection waiting in a read or write;
// listen() makes the transport usable again after an interrupt.
class TWin32PipeServer : public TServerTransport {
public:
    explicit TWin32PipeServer(const std::string& pipeName,
        KorvelAV::Contract::PipeScope scope = KorvelAV::Contract::PipeScope::Machine,
        KorvelAV::Contract::ConnectionLimits limits = {});
    ~TWin32PipeServer() override;

    TWin32PipeServer(const TWin32PipeServer&) = delete;
    TWin32PipeServer& operator=(const TWin32PipeServer&) = delete;

    bool isOpen() const override;
    void listen() override;
    void interrupt() override;
    void interruptChildren() override;
    void close() override;

    const std::string& socketPath() const { return socketPath_; }

protected:
    std::shared_ptr<TTransport> acceptImpl() override;

private:
    void createSocket();
    void closeListener();
    bool peerAllowed(int fd, KorvelAV::Contract::PeerCredentials& peer) const;

    std::string pipeName_;
    KorvelAV::Contract::PipeScope scope_;
    KorvelAV::Contract::ConnectionLimits limits_;
    std::string socketPath_;
    std::shared_ptr<PipeWakeEvent> wake_;
    std::shared_ptr<UidLedger> ledger_;

    mutable std::mutex mutex_;  // guards the listening descriptor against close() from another thread
    int listenFd_ = -1;
    bool accepting_ = false;
    bool closeRequested_ = false;
    dev_t socketDev_ = 0;
    ino_t socketIno_ = 0;
};

// Client transport: the constructor opens the pipe at once, so a client either
// is connected or throws. close() may come from another thread and wakes a
// blocked read or write.
class TWin32PipeClient : public TVirtualTransport<TWin32PipeClient> {
public:
    // expectedServerUid: the uid the serving process must run as; by default
    // root or the client's own uid.
    explicit TWin32PipeClient(const std::string& pipeName,
        KorvelAV::Contract::PipeScope scope = KorvelAV::Contract::PipeScope::Machine,
        std::optional<uid_t> expectedServerUid = std::nullopt);
    ~TWin32PipeClient() override;

    TWin32PipeClient(const TWin32PipeClient&) = delete;
    TWin32PipeClient& operator=(const TWin32PipeClient&) = delete;

    bool isOpen() const override;
    void open() override;
    void close() override;
    uint32_t read(uint8_t* buf, uint32_t len);
    void write(const uint8_t* buf, uint32_t len);
    void flush() override;

    // The serving process, as checked when the pipe was opened.
    KorvelAV::Contract::PeerCredentials serverCredentials() const { return server_; }

private:
    // Keeps the descriptor alive while an operation uses it.
    class Use;

    std::string pipeName_;
    KorvelAV::Contract::PipeScope scope_;
    std::optional<uid_t> expectedServerUid_;
    KorvelAV::Contract::PeerCredentials server_;

    mutable std::mutex mutex_;
    int fd_ = -1;
    int users_ = 0;
    bool closing_ = false;
};

}  // namespace apache::thrift::transport

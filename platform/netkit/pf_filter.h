// Inside the protocol-filter library: what a filter of one protocol implements and what the
// connection offers it.
#pragma once

#include "platform/netkit/ProtocolFilters.h"

#include <log4cplus/logger.h>

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace ProtocolFilters::detail {

// Who sent the bytes: the local program or the remote side.
enum class Side { Local, Remote };

enum class Claim { Mine, NotMine, NeedMore };

class FilterHost {
public:
    virtual ~FilterHost() = default;
    virtual ConnectionId id() const = 0;
    virtual const Limits& limits() const = 0;
    // The library's data folder, where large messages are spooled; empty: none.
    virtual const std::string& folder() const = 0;
    virtual void ToRemote(std::string_view bytes) = 0;
    virtual void ToLocal(std::string_view bytes) = 0;
    // dataAvailable; true when the handler posted an object during the call.
    virtual bool Deliver(PFObject& object) = 0;
    virtual PartAnswer DeliverPart(PFObject& object) = 0;
    // The filter has passed on everything it held and relays the connection unchanged from now
    // on; it detaches once the current call returns.
    virtual void Leave() = 0;
};

class Filter {
public:
    explicit Filter(FilterHost& host) : host_(host) { }
    virtual ~Filter() = default;
    virtual FilterType type() const = 0;
    // Whether the connection speaks this filter's protocol, from the first bytes of the side
    // that spoke first.
    virtual Claim Detect(Side first, std::string_view bytes) = 0;
    virtual void OnData(Side from, std::string_view bytes) = 0;
    // The connection closes: a body that ends with the connection is complete now.
    virtual void OnClosed() { }
    // An object posted by the handler; false when this filter does not carry its type.
    virtual bool Post(const PFObject& object) = 0;

protected:
    FilterHost& host_;
};

std::unique_ptr<Filter> MakeHttpFilter(FilterHost& host);
std::unique_ptr<Filter> MakePop3Filter(FilterHost& host);
std::unique_ptr<Filter> MakeSmtpFilter(FilterHost& host);
std::unique_ptr<Filter> MakeProxyFilter(FilterHost& host);

log4cplus::Logger KitLogger();

// Line reading shared by the mail filters: whole lines with their line ends.
class LineBuffer {
public:
    // Appends bytes; false when the pending partial line exceeds the limit.
    bool Append(std::string_view bytes, std::size_t limit);
    // The next complete line ("...\n"), or false.
    bool Next(std::string& line);
    // Whatever is held, complete lines or not.
    std::string TakeAll();
    // Bytes of the line begun and not yet ended.
    std::size_t PartialSize() const { return data_.size() - std::max(partial_, start_); }

private:
    std::string data_;
    std::size_t start_ = 0;  // the first line not yet taken
    std::size_t partial_ = 0;  // where the line without its end begins
};

// The line without its "\r\n" or "\n".
std::string_view StripEol(std::string_view line);
// The first word of a line, upper-cased.
std::string Verb(std::string_view line);
bool StartsWithNoCase(std::string_view text, std::string_view prefix);
// Mail text as sent inside DATA or a POP3 reply: a "." put before every line that begins with
// one; with closeLastLine, a last line without its end gets "\r\n".
std::string DotStuff(std::string_view text, bool closeLastLine = true);

}  // namespace ProtocolFilters::detail

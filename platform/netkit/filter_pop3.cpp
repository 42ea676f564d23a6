// POP3: the message of each RETR or TOP reply, dot-unstuffing undone, becomes an incoming-mail
// object; the object posted back goes to the mail program after the reply's "+OK" line, stuffed
// again and ended by ".". After STLS the connection is relayed.
#include "platform/netkit/pf_filter.h"

#include <log4cplus/loggingmacros.h>

#include <deque>

namespace ProtocolFilters::detail {

namespace {

constexpr std::string_view kRefused = "-ERR message refused: too large to be checked\r\n";
constexpr std::string_view kWithheld = "-ERR message withheld: it could not be checked\r\n";

class Pop3Filter : public Filter {
public:
    explicit Pop3Filter(FilterHost& host) : Filter(host) { pending_.push_back(Expect::Single); }

    FilterType type() const override { return POP3Filter; }

    Claim Detect(Side first, std::string_view bytes) override
    {
        if (first != Side::Remote)
            return Claim::NotMine;
        const std::string_view want = "+OK";
        const std::size_t n = std::min(bytes.size(), want.size());
        if (bytes.substr(0, n) != want.substr(0, n))
            return Claim::NotMine;
        return n < want.size() ? Claim::NeedMore : Claim::Mine;
    }

    void OnData(Side from, std::string_view bytes) override
    {
        LineBuffer& lines = from == Side::Local ? client_ : server_;
        lines.Append(bytes, std::string::npos);
        std::string line;
        while (!left_ && lines.Next(line)) {
            if (from == Side::Local)
                ClientLine(line);
            else
                ServerLine(line);
        }
        if (left_)
            return;
        // What is left is the start of one line: within a message up to the held-message bound,
        // elsewhere up to the line bound.
        const bool inMessage = from == Side::Remote && (collecting_ || discarding_);
        if (lines.PartialSize() <= (inMessage ? host_.limits().heldMessage : host_.limits().line))
            return;
        if (inMessage) {
            // A message line past the bound: the message is refused and dropped to its end.
            lines.TakeAll();
            if (collecting_)
                RefuseMessage();
            discardMidLine_ = true;
            return;
        }
        LOG4CPLUS_WARN(
            KitLogger(), "Connection " << host_.id() << ": a POP3 line exceeds its bound; relayed unfiltered");
        GoRaw();
    }

    void OnClosed() override
    {
        if (!left_)
            GoRaw();
    }

    bool Post(const PFObject& object) override
    {
        if (object.type() != IncomingMail || object.stream(0) == nullptr)
            return false;
        std::string out = okLine_.empty() ? std::string("+OK\r\n") : okLine_;
        const PFStream& stream = *object.stream(0);
        if (stream.spooled()) {
            // Read from its file a piece at a time, stuffed across the pieces' borders.
            host_.ToLocal(out);
            PFStream reader = stream;
            reader.reset();
            std::string piece(1 << 20, '\0');
            bool lineStart = true;
            char last = '\n';
            for (std::size_t n; (n = reader.read(piece.data(), piece.size())) > 0;) {
                std::string stuffed;
                stuffed.reserve(n + n / 64 + 2);
                for (std::size_t i = 0; i < n; ++i) {
                    if (lineStart && piece[i] == '.')
                        stuffed += '.';
                    stuffed += piece[i];
                    lineStart = piece[i] == '\n';
                }
                last = piece[n - 1];
                host_.ToLocal(stuffed);
            }
            host_.ToLocal(last == '\n' ? ".\r\n" : "\r\n.\r\n");
            return true;
        }
        out += DotStuff(stream.bytes());
        out += ".\r\n";
        host_.ToLocal(out);
        return true;
    }

private:
    enum class Expect { Single, Multi, Message, Stls, Auth };

    void ClientLine(const std::string& line)
    {
        if (authLine_) {
            authLine_ = false;
            host_.ToRemote(line);
            return;
        }
        const std::string verb = Verb(line);
        const bool hasArgument = StripEol(line).size() > verb.size();
        Expect expect = Expect::Single;
        if (verb == "RETR" || verb == "TOP")
            expect = Expect::Message;
        else if (verb == "CAPA" || ((verb == "LIST" || verb == "UIDL" || verb == "AUTH") && !hasArgument))
            expect = Expect::Multi;
        else if (verb == "STLS")
            expect = Expect::Stls;
        else if (verb == "AUTH")
            expect = Expect::Auth;
        pending_.push_back(expect);
        host_.ToRemote(line);
    }

    void ServerLine(const std::string& line)
    {
        const std::string_view bare = StripEol(line);
        if (discarding_) {
            if (discardMidLine_)
                discardMidLine_ = false;  // the end of a line cut off: no "." of its own
            else
                discarding_ = bare != ".";
            return;
        }
        if (collecting_) {
            if (bare == ".") {
                FinishMessage();
                return;
            }
            const std::string_view piece
                = bare.substr(0, 2) == ".." ? std::string_view(line).substr(1) : std::string_view(line);
            if (spool_) {
                PFStream& stream = *spool_->stream(0);
                stream.write(piece);
                if (!stream.good() || stream.size() > host_.limits().spooledMessage)
                    RefuseMessage();
                return;
            }
            message_ += piece;
            if (message_.size() > host_.limits().heldMessage && !Spool())
                RefuseMessage();
            return;
        }
        if (multi_) {
            host_.ToLocal(line);
            if (bare == ".")
                multi_ = false;
            return;
        }
        if (pending_.empty()) {
            host_.ToLocal(line);
            return;
        }
        const bool ok = bare.substr(0, 3) == "+OK";
        switch (pending_.front()) {
        case Expect::Single:
            host_.ToLocal(line);
            pending_.pop_front();
            return;
        case Expect::Multi:
            host_.ToLocal(line);
            pending_.pop_front();
            multi_ = ok;
            return;
        case Expect::Message:
            pending_.pop_front();
            if (ok) {
                okLine_ = line;
                collecting_ = true;
                message_.clear();
            } else {
                host_.ToLocal(line);
            }
            return;
        case Expect::Stls:
            host_.ToLocal(line);
            pending_.pop_front();
            if (ok)
                GoRaw();
            return;
        case Expect::Auth:
            host_.ToLocal(line);
            if (bare.substr(0, 1) == "+" && !ok)
                authLine_ = true;  // a challenge: the next client line answers it
            else
                pending_.pop_front();
            return;
        }
    }

    // A message past the memory bound goes on into a file; false when there is none to be had.
    bool Spool()
    {
        if (host_.limits().spooledMessage <= host_.limits().heldMessage)
            return false;
        spool_.reset(CreateObject(IncomingMail, 1));
        if (!spool_)
            return false;
        spool_->stream(0)->write(message_);
        if (!spool_->stream(0)->spool(host_.folder())) {
            spool_.reset();
            return false;
        }
        message_.clear();
        message_.shrink_to_fit();
        return true;
    }

    // Too large to be checked: the mail program gets an error in the message's place.
    void RefuseMessage()
    {
        spool_.reset();
        LOG4CPLUS_WARN(
            KitLogger(), "Connection " << host_.id() << ": a POP3 message exceeds the held-message bound; refused");
        host_.ToLocal(kRefused);
        message_.clear();
        message_.shrink_to_fit();
        okLine_.clear();
        collecting_ = false;
        discarding_ = true;
        discardMidLine_ = false;
    }

    void FinishMessage()
    {
        collecting_ = false;
        if (spool_) {
            std::unique_ptr<PFObject> spooled = std::move(spool_);
            if (!host_.Deliver(*spooled) && !left_)
                host_.ToLocal(kWithheld);
            okLine_.clear();
            return;
        }
        std::unique_ptr<PFObject> object(CreateObject(IncomingMail, 1));
        std::string message = std::move(message_);
        message_.clear();
        if (!object) {
            host_.ToLocal(okLine_);
            host_.ToLocal(DotStuff(message));
            host_.ToLocal(".\r\n");
            return;
        }
        object->stream(0)->write(message);
        message.clear();
        // A message the handler withholds is answered with an error, so the mail program does
        // not wait for it.
        if (!host_.Deliver(*object) && !left_)
            host_.ToLocal(kWithheld);
        okLine_.clear();
    }

    void GoRaw()
    {
        if (collecting_) {
            host_.ToLocal(okLine_);
            host_.ToLocal(DotStuff(spool_ ? spool_->stream(0)->contents() : message_));
            spool_.reset();
        }
        host_.ToRemote(client_.TakeAll());
        host_.ToLocal(server_.TakeAll());
        message_.clear();
        left_ = true;
        host_.Leave();
    }

    std::deque<Expect> pending_;  // commands passed on, waiting for their replies
    LineBuffer client_, server_;
    bool collecting_ = false;
    bool discarding_ = false;  // the rest of a refused message, up to its "."
    bool discardMidLine_ = false;  // the next line ends one cut off while discarding
    bool multi_ = false;  // inside a multi-line reply that goes on as it is
    bool authLine_ = false;
    bool left_ = false;
    std::string okLine_;
    std::string message_;
    std::unique_ptr<PFObject> spool_;  // the message being read, once past the memory bound
};

}  // namespace

std::string DotStuff(std::string_view text, bool closeLastLine)
{
    std::string out;
    out.reserve(text.size() + text.size() / 64 + 2);
    bool lineStart = true;
    for (char c : text) {
        if (lineStart && c == '.')
            out += '.';
        out += c;
        lineStart = c == '\n';
    }
    if (closeLastLine && !out.empty() && out.back() != '\n')
        out += "\r\n";
    return out;
}

std::unique_ptr<Filter> MakePop3Filter(FilterHost& host) { return std::make_unique<Pop3Filter>(host); }

}  // namespace ProtocolFilters::detail

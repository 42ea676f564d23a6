// SMTP: the content of each DATA, dot-unstuffing undone, becomes an outgoing-mail object. The
// filter answers the mail program's DATA itself and holds the message, so that the server sees
// DATA only for a message that is posted back: the posted object goes to the server after its
// own 354, stuffed again and ended by ".". A message the handler does not post is refused to the
// mail program with 554 and the server's transaction is reset with RSET, whose reply is not
// passed on. EHLO replies lose CHUNKING and BINARYMIME so every message comes as DATA; after
// STARTTLS the connection is relayed.
#include "platform/netkit/pf_filter.h"

#include <log4cplus/loggingmacros.h>

#include <deque>
#include <vector>

namespace ProtocolFilters::detail {

namespace {

constexpr std::string_view kGoAhead = "354 Start mail input; end with <CRLF>.<CRLF>\r\n";
constexpr std::string_view kRejected = "554 5.7.1 Message rejected\r\n";

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// "250-..." continues a reply; "250 ...", "250" or anything unlike a reply line ends it.
bool ContinuesReply(std::string_view line)
{
    return line.size() >= 4 && IsDigit(line[0]) && IsDigit(line[1]) && IsDigit(line[2]) && line[3] == '-';
}

// EHLO keywords that would let the mail program send a message other than by DATA.
bool DropsFromEhlo(std::string_view line)
{
    const std::string_view bare = StripEol(line);
    if (bare.size() < 4)
        return false;
    std::string_view keyword = bare.substr(4);
    keyword = keyword.substr(0, keyword.find(' '));
    return (keyword.size() == 8 && StartsWithNoCase(keyword, "CHUNKING"))
        || (keyword.size() == 10 && StartsWithNoCase(keyword, "BINARYMIME"));
}

class SmtpFilter : public Filter {
public:
    explicit SmtpFilter(FilterHost& host) : Filter(host) { pending_.push_back({Expect::Reply, {}}); }

    FilterType type() const override { return SMTPFilter; }

    Claim Detect(Side first, std::string_view bytes) override
    {
        if (first != Side::Remote)
            return Claim::NotMine;
        const std::string_view want = "220";
        const std::size_t n = std::min(bytes.size(), want.size());
        if (bytes.substr(0, n) != want.substr(0, n))
            return Claim::NotMine;
        return n < want.size() ? Claim::NeedMore : Claim::Mine;
    }

    void OnData(Side from, std::string_view bytes) override
    {
        if (from == Side::Local) {
            ClientBytes(bytes);
            return;
        }
        if (!server_.Append(bytes, host_.limits().line)) {
            LOG4CPLUS_WARN(KitLogger(),
                "Connection " << host_.id() << ": an SMTP reply line exceeds its bound; relayed unfiltered");
            GoRaw();
            return;
        }
        std::string line;
        while (!left_ && server_.Next(line))
            ServerLine(line);
    }

    void OnClosed() override
    {
        if (!left_)
            GoRaw();
    }

    bool Post(const PFObject& object) override
    {
        if (object.type() != OutgoingMail || object.stream(0) == nullptr)
            return false;
        ToServer("DATA\r\n");
        const PFStream& stream = *object.stream(0);
        pending_.push_back({Expect::Data, DotStuff(stream.spooled() ? stream.contents() : stream.bytes()) + ".\r\n"});
        awaitingGoAhead_ = true;
        return true;
    }

private:
    enum class Expect {
        Reply,  // passed on to the mail program
        Ehlo,  // passed on without the keywords above
        GoAhead,  // the mail program's DATA, answered here once earlier replies are through
        Data,  // our DATA: on 354 the held message goes, else the reply is the message's
        DataPass,  // DATA of a message too large to hold: on 354 it streams through
        StartTls,
        Auth,
        Swallow,  // the reply to our own RSET
        LocalReply,  // a reply made here, sent in its turn
    };
    struct Pending {
        Expect kind;
        std::string text;
    };
    // ContentRefused: a message past the held-message bound, dropped up to its end and refused.
    enum class ClientState { Commands, AuthLine, Content, ContentPass, ContentRefused };

    bool InContent() const
    {
        return client_state_ == ClientState::Content || client_state_ == ClientState::ContentPass
            || client_state_ == ClientState::ContentRefused;
    }

    // Commands go line by line; message content, whose lines may be of any length, piece by piece.
    void ClientBytes(std::string_view bytes)
    {
        std::string pending(bytes);
        while (!pending.empty() && !left_) {
            if (InContent()) {
                pending.erase(0, ContentBytes(pending));
                continue;
            }
            if (!client_.Append(pending, host_.limits().line)) {
                LOG4CPLUS_WARN(KitLogger(),
                    "Connection " << host_.id() << ": an SMTP command line exceeds its bound; relayed unfiltered");
                GoRaw();
                return;
            }
            pending.clear();
            std::string line;
            while (!left_ && !InContent() && client_.Next(line))
                ClientLine(line);
            if (InContent())
                pending = client_.TakeAll();
        }
    }

    // Consumes content up to and with the line "." that ends it; returns the bytes used.
    std::size_t ContentBytes(std::string_view bytes)
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            piece_ += bytes[i];
            const bool complete = bytes[i] == '\n';
            if (!complete && piece_.size() < host_.limits().line)
                continue;
            const bool first = !midLine_;
            midLine_ = !complete;
            std::string piece = std::move(piece_);
            piece_.clear();
            if (client_state_ == ClientState::Content)
                ContentPiece(piece, first, complete);
            else if (client_state_ == ClientState::ContentRefused)
                RefusedPiece(piece, first, complete);
            else
                PassPiece(piece, first, complete);
            if (!InContent() || left_)
                return i + 1;
        }
        return bytes.size();
    }

    void ClientLine(const std::string& line)
    {
        if (client_state_ == ClientState::AuthLine) {
            client_state_ = ClientState::Commands;
            ToServer(line);
            return;
        }
        const std::string verb = Verb(line);
        if (verb == "DATA") {
            pending_.push_back({Expect::GoAhead, {}});
            client_state_ = ClientState::Content;
            message_.clear();
            spool_.reset();
            midLine_ = false;
            Pump();
            return;
        }
        if (verb == "BDAT") {
            LOG4CPLUS_WARN(KitLogger(), "Connection " << host_.id() << ": BDAT cannot be checked; relayed unfiltered");
            ToServer(line);
            GoRaw();
            return;
        }
        Expect expect = Expect::Reply;
        if (verb == "EHLO")
            expect = Expect::Ehlo;
        else if (verb == "STARTTLS")
            expect = Expect::StartTls;
        else if (verb == "AUTH")
            expect = Expect::Auth;
        pending_.push_back({expect, {}});
        ToServer(line);
    }

    static bool EndsMessage(std::string_view piece, bool first, bool complete)
    {
        return first && complete && StripEol(piece) == ".";
    }

    // A piece of a line of a message being held: `first` when it begins the line.
    void ContentPiece(std::string_view piece, bool first, bool complete)
    {
        if (EndsMessage(piece, first, complete)) {
            client_state_ = ClientState::Commands;
            FinishMessage();
            return;
        }
        const std::string_view text = first && piece.substr(0, 2) == ".." ? piece.substr(1) : piece;
        if (spool_) {
            PFStream& stream = *spool_->stream(0);
            stream.write(text);
            if (stream.good() && stream.size() <= host_.limits().spooledMessage)
                return;
            spool_.reset();
            LOG4CPLUS_WARN(KitLogger(),
                "Connection " << host_.id() << ": an SMTP message exceeds the spooled-message bound; refused");
            client_state_ = ClientState::ContentRefused;
            return;
        }
        message_ += text;
        if (message_.size() > host_.limits().heldMessage && Spool())
            return;
        if (message_.size() > host_.limits().heldMessage) {
            // Too large to be checked: it never reaches the server, and the mail program is told.
            LOG4CPLUS_WARN(KitLogger(),
                "Connection " << host_.id() << ": an SMTP message exceeds the held-message bound; refused");
            message_.clear();
            message_.shrink_to_fit();
            client_state_ = ClientState::ContentRefused;
        }
    }

    // A message past the memory bound goes on into a file; false when there is none to be had.
    bool Spool()
    {
        if (host_.limits().spooledMessage <= host_.limits().heldMessage)
            return false;
        spool_.reset(CreateObject(OutgoingMail, 1));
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

    void RefusedPiece(std::string_view piece, bool first, bool complete)
    {
        if (!EndsMessage(piece, first, complete))
            return;
        client_state_ = ClientState::Commands;
        Reject();
    }

    // The message is refused to the mail program and the server's transaction is reset.
    void Reject()
    {
        pending_.push_back({Expect::LocalReply, std::string(kRejected)});
        ToServer("RSET\r\n");
        pending_.push_back({Expect::Swallow, {}});
        Pump();
    }

    // A piece of a message streaming through as it came.
    void PassPiece(std::string_view piece, bool first, bool complete)
    {
        if (passOpen_)
            host_.ToRemote(piece);
        else if (!passDiscard_)
            passBuffer_ += piece;
        // Held only until the server's 354, which comes a round trip after our DATA.
        if (!passOpen_ && !passDiscard_ && passBuffer_.size() > 2 * host_.limits().heldMessage + host_.limits().line) {
            GoRaw();
            return;
        }
        if (EndsMessage(piece, first, complete)) {
            client_state_ = ClientState::Commands;
            passOpen_ = false;
            passDiscard_ = false;
        }
    }

    void FinishMessage()
    {
        std::unique_ptr<PFObject> object = std::move(spool_);
        if (!object) {
            object.reset(CreateObject(OutgoingMail, 1));
            if (object)
                object->stream(0)->write(message_);
        }
        bool posted = false;
        if (object) {
            message_.clear();
            posted = host_.Deliver(*object);
        }
        message_.clear();
        if (left_ || posted)
            return;
        Reject();
    }

    void ServerLine(const std::string& line)
    {
        reply_.push_back(line);
        replySize_ += line.size();
        if (ContinuesReply(line)) {
            if (replySize_ > host_.limits().headerBlock) {
                LOG4CPLUS_WARN(KitLogger(),
                    "Connection " << host_.id()
                                  << ": an SMTP reply exceeds the header block bound; relayed unfiltered");
                GoRaw();
            }
            return;
        }
        std::vector<std::string> reply = std::move(reply_);
        reply_.clear();
        replySize_ = 0;
        Reply(reply);
        Pump();
    }

    void Reply(std::vector<std::string>& lines)
    {
        Pump();
        const std::string code = lines.back().substr(0, 3);
        if (pending_.empty()) {
            Relay(lines);
            return;
        }
        Pending& front = pending_.front();
        switch (front.kind) {
        case Expect::Reply:
        case Expect::GoAhead:
        case Expect::LocalReply:
            Relay(lines);
            pending_.pop_front();
            return;
        case Expect::Ehlo:
            RelayEhlo(lines);
            pending_.pop_front();
            return;
        case Expect::Data:
            if (code == "354") {
                host_.ToRemote(front.text);
                front = {Expect::Reply, {}};
            } else {
                Relay(lines);
                pending_.pop_front();
            }
            SendDeferred();
            return;
        case Expect::DataPass:
            if (code == "354") {
                host_.ToRemote(passBuffer_);
                passBuffer_.clear();
                passOpen_ = client_state_ == ClientState::ContentPass;
                front = {Expect::Reply, {}};
            } else {
                Relay(lines);
                passBuffer_.clear();
                passDiscard_ = client_state_ == ClientState::ContentPass;
                pending_.pop_front();
            }
            SendDeferred();
            return;
        case Expect::StartTls:
            Relay(lines);
            pending_.pop_front();
            if (code == "220")
                GoRaw();
            return;
        case Expect::Auth:
            Relay(lines);
            if (code == "334")
                client_state_ = ClientState::AuthLine;
            else
                pending_.pop_front();
            return;
        case Expect::Swallow:
            pending_.pop_front();
            return;
        }
    }

    // Commands that follow a message go to the server only after the message itself, which
    // waits for the server's 354.
    void ToServer(std::string_view bytes)
    {
        if (!awaitingGoAhead_) {
            host_.ToRemote(bytes);
            return;
        }
        deferred_.append(bytes);
        if (deferred_.size() > host_.limits().headerBlock) {
            LOG4CPLUS_WARN(KitLogger(),
                "Connection "
                    << host_.id()
                    << ": commands sent ahead of a message exceed the header block bound; relayed unfiltered");
            GoRaw();
        }
    }

    void SendDeferred()
    {
        awaitingGoAhead_ = false;
        host_.ToRemote(deferred_);
        deferred_.clear();
    }

    // Replies made here go out once every reply before them has.
    void Pump()
    {
        while (!left_ && !pending_.empty()) {
            Pending& front = pending_.front();
            if (front.kind == Expect::GoAhead)
                host_.ToLocal(kGoAhead);
            else if (front.kind == Expect::LocalReply)
                host_.ToLocal(front.text);
            else
                return;
            pending_.pop_front();
        }
    }

    void Relay(const std::vector<std::string>& lines)
    {
        std::string out;
        for (const std::string& line : lines)
            out += line;
        host_.ToLocal(out);
    }

    void RelayEhlo(std::vector<std::string>& lines)
    {
        std::vector<std::string> kept;
        for (std::size_t i = 0; i < lines.size(); ++i)
            if (i == 0 || !DropsFromEhlo(lines[i]))
                kept.push_back(lines[i]);
        // The last line of a reply has a blank after its code.
        std::string& last = kept.back();
        if (ContinuesReply(last))
            last[3] = ' ';
        Relay(kept);
    }

    void GoRaw()
    {
        Pump();
        std::string held;
        for (const std::string& line : reply_)
            held += line;
        host_.ToLocal(held + server_.TakeAll());
        if (client_state_ == ClientState::Content) {
            // The server has not seen this DATA; the mail program has been told to go ahead.
            host_.ToRemote("DATA\r\n");
            host_.ToRemote(DotStuff(spool_ ? spool_->stream(0)->contents() : message_, false));
            host_.ToRemote(piece_);
            spool_.reset();
        } else if (client_state_ == ClientState::ContentPass) {
            if (!passOpen_ && !passDiscard_)
                host_.ToRemote(passBuffer_);
            if (!passDiscard_)
                host_.ToRemote(piece_);
        }
        host_.ToRemote(deferred_);
        host_.ToRemote(client_.TakeAll());
        deferred_.clear();
        reply_.clear();
        message_.clear();
        passBuffer_.clear();
        left_ = true;
        host_.Leave();
    }

    std::deque<Pending> pending_;  // replies still to come, in the order of their commands
    LineBuffer client_, server_;
    ClientState client_state_ = ClientState::Commands;
    std::vector<std::string> reply_;  // lines of a multi-line reply so far
    std::size_t replySize_ = 0;
    std::string message_;
    std::unique_ptr<PFObject> spool_;  // the message being read, once past the memory bound
    std::string piece_;  // the start of a content line not yet ended
    bool midLine_ = false;  // the next content piece continues a line
    std::string passBuffer_;
    bool passOpen_ = false;
    bool passDiscard_ = false;
    bool awaitingGoAhead_ = false;
    std::string deferred_;
    bool left_ = false;
};

}  // namespace

std::unique_ptr<Filter> MakeSmtpFilter(FilterHost& host) { return std::make_unique<SmtpFilter>(host); }

}  // namespace ProtocolFilters::detail

#include "ovrcorp/mailmon/MailMonitor.h"

#include <algorithm>
#include <cctype>

#include <log4cplus/logger.h>
#include <log4cplus/loggingmacros.h>

#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/webfilter/Url.h"
#include "platform/mime/Mime.h"
#include "platform/netkit/ProtocolFilters.h"

namespace Mailmon {
namespace {

log4cplus::Logger Log() { return log4cplus::Logger::getInstance(LOG4CPLUS_TEXT("mailmon")); }

// The words handed to the engine with the scanner: the first two 0, the other six -1.
constexpr AvCore::ScannerOptions kScannerOptions {0, 0, -1, -1, -1, -1, -1, -1};

std::size_t FindNoCase(const std::string& text, std::string_view what, std::size_t from = 0)
{
    auto it = std::search(text.begin() + static_cast<std::ptrdiff_t>(std::min(from, text.size())), text.end(),
        what.begin(), what.end(), [](char a, char b) {
            return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
        });
    return it == text.end() ? std::string::npos : static_cast<std::size_t>(it - text.begin());
}

void ReplaceAll(std::string& text, std::string_view from, std::string_view to)
{
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
}

// The Content-Disposition value, or the text between its first two double quotes when it has them.
std::string AttachmentName(const Mime::Part& part)
{
    const std::string value = part.Field("Content-Disposition").value_or("");
    const std::size_t open = value.find('"');
    if (open != std::string::npos) {
        const std::size_t close = value.find('"', open + 1);
        if (close != std::string::npos)
            return value.substr(open + 1, close - open - 1);
    }
    return value;
}

// How a part without a file name is named in the report: by its content type.
std::string PartLabel(const Mime::Part& part)
{
    std::string type = part.Field("Content-Type").value_or("text/plain");
    type = type.substr(0, type.find(';'));
    while (!type.empty() && (type.back() == ' ' || type.back() == '\t'))
        type.pop_back();
    return type + " part";
}

}  // namespace

CMailMonitor::CMailMonitor(std::shared_ptr<AvCore::CAvCore> engine, uint32_t scanFlags)
    : engine_(std::move(engine)), scanFlags_(scanFlags)
{ }

CMailMonitor::~CMailMonitor() { Stop(); }

void CMailMonitor::Start()
{
    std::lock_guard guard(lock_);
    workers_.emplace_back([this] { Run(); });
}

void CMailMonitor::Run()
{
    LOG4CPLUS_INFO(Log(), "Starting mail monitor");
    std::shared_ptr<AvCore::CAvCoreScanner> scanner;
    if (engine_)
        scanner = engine_->CreateScanner(scanFlags_, kScannerOptions);
    {
        std::lock_guard guard(lock_);
        scanner_ = std::move(scanner);
    }
    LOG4CPLUS_INFO(Log(), "Mail monitor working !");
    running_.store(true);
    Started();
}

void CMailMonitor::Stop()
{
    // Workers still making a scanner finish first, so none writes into a monitor being freed.
    std::vector<std::thread> workers;
    {
        std::lock_guard guard(lock_);
        workers.swap(workers_);
    }
    for (std::thread& worker : workers) {
        if (worker.get_id() == std::this_thread::get_id()) {
            std::lock_guard guard(lock_);
            workers_.push_back(std::move(worker));  // joined by a later Stop or the destructor
            continue;
        }
        worker.join();
    }
    LOG4CPLUS_INFO(Log(), "Stop mail monitor");
    LOG4CPLUS_INFO(Log(), "Mail monitor is off");
    running_.store(false);
    Stopped();
}

void CMailMonitor::SetCleanFooter(const std::string& text)
{
    std::lock_guard guard(lock_);
    cleanText_ = text;
}

void CMailMonitor::SetInfectedFooter(const std::string& text)
{
    std::lock_guard guard(lock_);
    infectedHeading_ = text;
}

std::string CMailMonitor::GetCleanFooter() const
{
    std::lock_guard guard(lock_);
    return cleanText_;
}

std::string CMailMonitor::GetInfectedFooter() const
{
    std::lock_guard guard(lock_);
    return infectedHeading_;
}

std::shared_ptr<AvCore::CAvCoreScanner> CMailMonitor::Scanner() const
{
    std::lock_guard guard(lock_);
    return scanner_;
}

ProtocolFilters::PFObject* CMailMonitor::CheckMail(ProtocolFilters::PFObject* object)
{
    if (!object)
        return nullptr;
    const int type = object->type();
    const int mode = mode_.load();
    bool incoming = false;
    if (type == ProtocolFilters::OutgoingMail) {
        if (!(mode & kCheckOutgoing)) {
            LOG4CPLUS_INFO(Log(), "Skip checking outgoing mail");
            return object;
        }
    } else if (type == ProtocolFilters::IncomingMail) {
        if (!(mode & kCheckIncoming)) {
            LOG4CPLUS_INFO(Log(), "Skip checking incoming mail");
            return object;
        }
        incoming = true;
    } else {
        return object;
    }

    std::lock_guard check(checkLock_);
    const char* direction = incoming ? "incoming" : "outgoing";
    LOG4CPLUS_INFO(Log(), "Checking " << direction << " mail");
    ProtocolFilters::PFObject* result = object;
    ProtocolFilters::PFStream* stream = object->stream(0);
    const std::shared_ptr<AvCore::CAvCoreScanner> scanner = Scanner();
    if (stream && !scanner)
        LOG4CPLUS_WARN(Log(), "No scanner yet: the " << direction << " mail passes unchecked");
    if (stream && scanner) {
        // A message spooled to a file is read from there, whatever its size.
        Mime::Limits limits;
        if (stream->spooled())
            limits.maxSize = std::max<std::uint64_t>(limits.maxSize, stream->size());
        std::unique_ptr<Mime::Message> message = stream->spooled()
            ? Mime::Message::LoadFile(stream->fd(), stream->size(), limits)
            : Mime::Message::Load(stream->bytes(), limits);
        if (message->ShapeFound() != Mime::Shape::Fits) {
            // Too deep or too many parts to be checked: refused, never passed on unchecked.
            const Mime::Shape shape = message->ShapeFound();
            LOG4CPLUS_WARN(Log(),
                "The " << direction << " mail is refused: "
                       << (shape == Mime::Shape::TooDeep             ? "its parts nest too deep to be checked"
                                  : shape == Mime::Shape::Unreadable ? "it cannot be read to be checked"
                                                                     : "its parts are too many to be checked"));
            return nullptr;
        }
        MailMessage mail;
        mail.incoming = incoming;
        mail.subject = message->Field("Subject").value_or("");
        mail.from = message->Field("From").value_or("");
        mail.to = message->Field("To").value_or("");
        LOG4CPLUS_INFO(
            Log(), "Check mail \n   Subject: " << mail.subject << "\n   from: " << mail.from << "\n   to: " << mail.to);
        CheckStarted(mail);

        std::string report;
        const bool clean = ScanMessage(*scanner, *message, report, mail);
        if (!incoming && !clean) {
            // Withheld: the object handed in stays the kit's, which frees it.
            result = nullptr;
        } else if (!clean || markClean_.load()) {
            const std::string text = clean ? GetCleanFooter() : "\r\n" + GetInfectedFooter() + "\r\n" + report;
            std::vector<Mime::Part> parts = message->LeafParts();
            for (Mime::Part& part : parts)
                AddText(part, text);
            result = MakeObject(type, message->Store());
        }
        if (clean)
            LOG4CPLUS_INFO(Log(), "Mail is clean");
        else
            LOG4CPLUS_INFO(Log(), "Mail is infected!\n\n" << report);
        CheckFinished(mail, clean);
    }
    LOG4CPLUS_INFO(Log(), "Checking " << direction << " mail end");
    return result;
}

bool CMailMonitor::ScanMessage(
    AvCore::CAvCoreScanner& scanner, Mime::Message& message, std::string& report, const MailMessage& mail)
{
    std::vector<Mime::Part> parts = message.LeafParts();
    report.clear();
    boost::signals2::scoped_connection connection
        = scanner.ThreatFound.connect([this](const AvCore::Threat& threat) { OnThreat(threat); });
    // Every leaf is scanned, named or not: a text part or a plain body can carry a threat too.
    for (Mime::Part& part : parts) {
        attachmentName_ = AttachmentName(part);
        if (attachmentName_.empty() && !part.IsAttachment())
            attachmentName_ = PartLabel(part);
        report_ = &report;
        found_ = false;
        containerSeen_ = false;
        current_ = &mail;
        const std::string content = part.Content();
        scanner.ScanMemory(content.data(), content.size());
        if (found_ && !message.RemovePart(part))
            part.SetContent("");  // the message's own body: emptied, as it cannot be taken out
    }
    if (!message.Parsed()) {
        // Not read as MIME at all: the whole text is scanned.
        attachmentName_ = "message";
        report_ = &report;
        found_ = false;
        containerSeen_ = false;
        current_ = &mail;
        const std::string whole = message.Store();
        scanner.ScanMemory(whole.data(), whole.size());
    }
    connection.disconnect();
    report_ = nullptr;
    current_ = nullptr;
    return report.empty();
}

void CMailMonitor::OnThreat(const AvCore::Threat& threat)
{
    if (!report_ || !current_)
        return;
    // The engine ends an archive with a verdict on the whole buffer, which only restates the
    // entries already reported.
    if (!threat.isContainer && containerSeen_)
        return;
    containerSeen_ = containerSeen_ || threat.isContainer;
    std::string name = attachmentName_;
    if (threat.isContainer) {
        if (report_->empty())
            *report_ += attachmentName_ + "\r\n";
        name = threat.path;
    }
    const std::string line = name + " - " + threat.name + "\r\n";
    ThreatFound(*current_, threat);
    *report_ += line;
    found_ = true;
}

void CMailMonitor::AddText(Mime::Part& part, const std::string& text)
{
    if (part.IsAttachment() || part.Field("Content-Disposition"))
        return;
    std::string content = part.Content();
    content.resize(std::min(content.size(), content.find('\0')));
    if (content.size() >= 2 && content.compare(content.size() - 2, 2, "\r\n") == 0)
        content.resize(content.size() - 2);
    // HTML when a "</body>" is followed by a "</html>": the text goes before the first such "</body>".
    const std::size_t body = FindNoCase(content, "</body>");
    if (body != std::string::npos && FindNoCase(content, "</html>", body + 7) != std::string::npos) {
        // Attachment and threat names come from the message and the engine: escaped for HTML.
        std::string html = WebFilter::HtmlEscape(text);
        ReplaceAll(html, "\r\n", "<BR>");
        content.insert(body, html);
    } else {
        content += text;
    }
    content += "\r\n\r\n";
    part.SetContent(content);
}

ProtocolFilters::PFObject* CMailMonitor::MakeObject(int type, std::string bytes)
{
    ProtocolFilters::PFObject* object = ProtocolFilters::CreateObject(type, 1);
    if (!object)
        return nullptr;
    ProtocolFilters::PFStream* stream = object->stream(0);
    if (!stream) {
        ProtocolFilters::FreeObject(object);
        return nullptr;
    }
    stream->append(std::move(bytes));
    return object;
}

}  // namespace Mailmon

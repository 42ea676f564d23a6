/*
 * Drives the mail monitor end to end: fixture functions build a message, a fake network backend
 * plays it through the POP3 or SMTP filter, and the handler set in SetUp gives the resulting
 * object to CheckMail and posts what comes back. Signals and the log are recorded beside the
 * delivered bytes, and rebuilt messages are read again by Python so that the monitor's own MIME
 * code does not judge itself. Most single-message behaviour sits in the table of Cases, which runs
 * once with messages in memory and once spooled. A monitor has no scanner until Start's worker is
 * done, so tests that expect a check wait for Started first.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "common/testing/logcapture.h"
#include "common/testing/testkit.h"
#include "engine/tests/testkit.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/kernel/EmailMonitor.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/mailmon/tests/mail_fixtures.h"
#include "ovrcorp/settings/Settings.h"
#include "platform/netkit/tests/netkit_harness.h"

namespace {

namespace PF = ProtocolFilters;
using namespace std::chrono_literals;

// Defined ahead of kInfectedLine, which is built from it: strings at namespace scope in one source
// file are initialised in the order they are written.
const std::string kThreat = "EICAR-Test-File";

// ---- message fixtures, built at run time -------------------------------------------------

using mailfixtures::Base64;

// Every byte as =XX, with soft line breaks: decoding has real work to do.
std::string QuotedPrintable(const std::string& bytes)
{
    std::string out;
    // Three characters and the terminator. The cast to unsigned char below matters: a negative
    // char would be widened to eight hex digits and cut off to the wrong ones.
    char hex[4];
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(hex, sizeof hex, "=%02X", static_cast<unsigned char>(bytes[i]));
        out += hex;
        // 20 bytes make 60 characters, which with the "=" of the soft break stays under the 76
        // that quoted-printable allows. A soft break vanishes on decoding; the CRLF at the very
        // end does not.
        if (i % 20 == 19)
            out += "=\r\n";
    }
    return out + "\r\n";
}

std::string Eicar() { return testkit::Eicar(); }

std::string Header(const std::string& subject, const std::string& contentType)
{
    // Stops after the Content-Type line without the blank line that ends a header, so a caller can
    // append more header lines; the caller must then add "\r\n" before the body.
    return "From: a@example.org\r\nTo: b@example.org\r\nSubject: " + subject
        + "\r\nMIME-Version: 1.0\r\nContent-Type: " + contentType + "\r\n";
}

std::string TextPart(const std::string& type, const std::string& body, const std::string& extra = "")
{
    // extra must be whole header lines, each with its CRLF, since the blank line follows it
    // directly.
    return "Content-Type: " + type + "\r\n" + extra + "\r\n" + body;
}

std::string Base64Attachment(const std::string& filename, const std::string& bytes)
{
    // The file name is put between the quotes as it stands, without escaping, so it must not hold
    // a double quote or a backslash.
    return "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
           "Content-Disposition: attachment; filename=\""
        + filename + "\"\r\n\r\n" + Base64(bytes);
}

std::string QpAttachmentNamedByType(const std::string& name, const std::string& bytes)
{
    // There is no Content-Disposition here; the name stands in the Content-Type alone, which the
    // monitor treats differently from a file name.
    return "Content-Type: application/octet-stream; name=\"" + name
        + "\"\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n" + QuotedPrintable(bytes);
}

std::string Multipart(const std::string& boundary, const std::vector<std::string>& parts)
{
    // The CRLF written after a part belongs to the next delimiter and not to the part, so a body
    // of "kept\r\n" reads back as "kept\r\n". Boundaries of nested multiparts must differ from the
    // outer one.
    std::string out;
    for (const std::string& part : parts)
        out += "--" + boundary + "\r\n" + part + "\r\n";
    return out + "--" + boundary + "--\r\n";
}

std::string Mixed(const std::string& subject, const std::vector<std::string>& parts)
{
    return Header(subject, "multipart/mixed; boundary=\"outer\"") + "\r\n" + Multipart("outer", parts);
}

// ---- an independent reader ------------------------------------------------------------------

// Leaf parts as Python's email package reads them: "type filename hex-of-payload" per line.
std::vector<std::string> PythonParts(const std::string& message)
{
    testkit::TempDir dir;
    testkit::WriteFile(dir / "m.eml", message);
    // The script gets the message as a file, byte for byte, so no shell quoting or pipe touches
    // its line ends.
    const std::string command = std::string(PYTHON3) + " " + MAIL_PARTS_SCRIPT + " " + (dir / "m.eml");
    FILE* pipe = ::popen(command.c_str(), "r");
    // An error comes back as an ordinary line, which equals no expected part, so the comparison in
    // the caller fails and shows the text.
    if (!pipe)
        return {"cannot run python"};
    std::string out;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        out.append(buffer, n);
    ::pclose(pipe);
    std::vector<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Python's reader gives the line ends of text as "\n".
std::string PyPart(const std::string& type, const std::string& filename, std::string payload)
{
    // Each replacement shortens the string by one, so the search from the start comes to an end.
    // The payload is then written as hex, which keeps a text of several lines on one line of the
    // listing.
    for (std::size_t at; (at = payload.find("\r\n")) != std::string::npos;)
        payload.replace(at, 2, "\n");
    return type + " " + filename + " " + testkit::Hex(payload);
}

// ---- the monitor behind the kit ------------------------------------------------------------

struct Signals {
    int started = 0;
    int checkStarted = 0;
    std::vector<std::string> threats;  // "name|path|container"
    // One entry for each CheckFinished, so comparing the whole vector catches a missing signal and
    // a doubled one as well as a wrong result.
    std::vector<bool> finished;
    // Taken from CheckStarted, so it stays at its defaults when no check ran.
    Mailmon::MailMessage last;
};

// The kit with one engine, one monitor and a handler in the place of the product's own. The
// monitor is watched but not started here: a test that needs a scanner calls StartMonitor, and one
// that needs the state before it simply does not.
class MailCheckTest : public netkit_test::KitTest {
protected:
    void SetUp() override
    {
        // The folder must be filled before the engine is made on its path. Its signature for the
        // EICAR file is what the expected threat name rests on.
        testkit::MakeBasesFolder(bases_.path(), testkit::EicarSignature());
        engine_ = std::make_shared<AvCore::CAvCore>(bases_.path(), 0, true);
        monitor_ = std::make_unique<Mailmon::CMailMonitor>(engine_, AvCore::kEngineMaskAll);
        Watch(*monitor_);
        StartKit({PF::POP3Filter, PF::SMTPFilter});
        events.onObject = [this](PF::ConnectionId id, PF::PFObject* object) {
            // CheckMail may free the object it is given, so after this call object is only
            // compared as a pointer and never read. A null result means there is nothing to post.
            PF::PFObject* result = monitor_->CheckMail(object);
            sameObject_ = result == object;
            if (result) {
                PF::PostObject(id, result);
                // A rebuilt message belongs to this handler and is freed once posted; the object
                // that was handed in is not freed here.
                if (result != object)
                    PF::FreeObject(result);
            }
        };
    }

    void Watch(Mailmon::CMailMonitor& monitor)
    {
        // Takes the monitor as a parameter so that a test can attach the same records to another
        // one. Must run before Start, or the Started signal could come before its slot is
        // connected.
        monitor.Started.connect([this] { ++signals_.started; });
        monitor.CheckStarted.connect([this](const Mailmon::MailMessage& m) {
            ++signals_.checkStarted;
            signals_.last = m;
        });
        monitor.ThreatFound.connect([this](const Mailmon::MailMessage&, const AvCore::Threat& t) {
            // A threat in a plain attachment gives "EICAR-Test-File||0"; one in an archive gives
            // its inner path and a 1, as in "EICAR-Test-File|one.com|1".
            signals_.threats.push_back(t.name + "|" + t.path + "|" + (t.isContainer ? "1" : "0"));
        });
        monitor.CheckFinished.connect(
            [this](const Mailmon::MailMessage&, bool clean) { signals_.finished.push_back(clean); });
    }

    void StartMonitor()
    {
        // Read before Start, because the worker may be done before Start has returned. Waiting for
        // more than this count, not for 1, lets the helper be used again in one test.
        const int before = signals_.started;
        monitor_->Start();
        // A failed ASSERT leaves only this helper; the test that called it goes on, without a
        // scanner.
        ASSERT_TRUE(korvelav::testing::Eventually([&] { return signals_.started > before; }, 30s));
    }

    // Fetches the message over POP3; what reached the mail program, or none when it got no message.
    std::optional<std::string> Receive(const std::string& message)
    {
        const auto id = Connect(110);
        backend->FromRemote(id, "+OK ready\r\n");
        backend->FromLocal(id, "RETR 1\r\n");
        // The final dot line is added here, so the message must end in CRLF, and no line of it may
        // begin with a dot, because nothing is escaped.
        backend->FromRemote(id, "+OK message follows\r\n" + message + ".\r\n");
        EXPECT_TRUE(backend->Drain());
        const std::string seen = backend->ToLocal(id);
        const std::string head = "+OK ready\r\n+OK message follows\r\n";
        // The two server lines take 32 bytes and the closing ".\r\n" three, so anything under 35
        // bytes holds no message. An empty message is exactly 35 and comes back as an empty
        // string, not as none.
        if (seen.size() < head.size() + 3 || seen.compare(0, head.size(), head) != 0)
            return std::nullopt;
        return seen.substr(head.size(), seen.size() - head.size() - 3);
    }

    // Sends the message over SMTP; what reached the server, or none when it was withheld (the
    // mail program then has the rejection).
    std::optional<std::string> Send(const std::string& message)
    {
        const auto id = Connect(25);
        backend->FromRemote(id, "220 mail.example ESMTP\r\n");
        backend->FromLocal(id, "HELO client\r\n");
        backend->FromRemote(id, "250 hello\r\n");
        backend->FromLocal(id, "MAIL FROM:<a@example.org>\r\n");
        backend->FromRemote(id, "250 ok\r\n");
        backend->FromLocal(id, "RCPT TO:<b@example.org>\r\n");
        backend->FromRemote(id, "250 ok\r\n");
        backend->FromLocal(id, "DATA\r\n");
        // The whole message goes in before the server has answered DATA: the filter holds the
        // command back until the message has been checked, which is what makes withholding
        // possible.
        backend->FromLocal(id, message + ".\r\n");
        EXPECT_TRUE(backend->Drain());
        const std::string sent = backend->ToRemote(id);
        // No DATA at the server means that the mail was withheld. The rejection is checked too, so
        // a mail that merely got lost does not pass for a withheld one.
        if (sent.find("DATA\r\n") == std::string::npos) {
            EXPECT_NE(backend->ToLocal(id).find("554 5.7.1 Message rejected"), std::string::npos);
            return std::nullopt;
        }
        // Only this answer lets the body go on to the server, so what it received is read again
        // after a second Drain.
        backend->FromRemote(id, "354 go ahead\r\n");
        EXPECT_TRUE(backend->Drain());
        const std::string all = backend->ToRemote(id);
        // The first match is the command itself, as it precedes the body; 6 is the length of
        // "DATA\r\n", and the 3 taken off the end is the closing dot line.
        const std::size_t at = all.find("DATA\r\n") + 6;
        return all.substr(at, all.size() - at - 3);
    }

    std::optional<std::string> Deliver(bool incoming, const std::string& message)
    {
        return incoming ? Receive(message) : Send(message);
    }

    korvelav::testing::LogCapture mailLog_ {"mailmon"};
    // Declared before engine_ and monitor_ and therefore destroyed after them, so the folder
    // outlasts the engine that was opened on it.
    testkit::TempDir bases_;
    std::shared_ptr<AvCore::CAvCore> engine_;
    std::unique_ptr<Mailmon::CMailMonitor> monitor_;
    Signals signals_;
    bool sameObject_ = false;
};

// ---- the check of one message ---------------------------------------------------------------

struct Case {
    // Becomes the last piece of the test's name, so it must be unique and hold only letters,
    // digits and underscores.
    const char* name;
    bool incoming;
    // The mode bits: 1 checks incoming mail, 2 outgoing, 3 both, 0 neither.
    int mode;
    bool markClean;
    // A function and not a string, so a message is built when its test runs and not when the table
    // is made.
    std::function<std::string()> message;
    // What came out: none (withheld), the very object handed in, or a rebuilt message whose parts
    // Python reads as listed.
    enum class Out { Withheld, Same, Rebuilt } out;
    // Called for Rebuilt only, so the other cases leave it empty.
    std::function<std::vector<std::string>()> parts;  // for Rebuilt
    std::vector<std::string> threats;  // ThreatFound, "name|path|container"
    std::optional<bool> clean;  // CheckFinished; none: no check ran
    std::string logged;  // a log line that must appear
};

// Without this, googletest would print the parameter of a failed test as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

// An infected attachment that is no archive: empty inner path, container flag 0.
const std::string kInfectedLine = kThreat + "||0";

std::vector<Case> Cases()
{
    using Out = Case::Out;
    // Shared by the cases that differ only in mode and direction, so their outcomes differ for no
    // other reason.
    const auto infected = [] {
        return Mixed("infected", {TextPart("text/plain", "hello\r\n"), Base64Attachment("eicar.com", Eicar())});
    };
    // The skip cases deliver an infected message on purpose: if the mode were ignored, a threat
    // and a rebuilt or withheld mail would show it. A clean message could not tell a skipped check
    // from a passed one.
    return {
        {"ModeTwoSkipsIncoming", true, 2, false, infected, Out::Same, {}, {}, std::nullopt,
            "Skip checking incoming mail"},
        {"ModeZeroSkipsIncoming", true, 0, false, infected, Out::Same, {}, {}, std::nullopt,
            "Skip checking incoming mail"},
        {"ModeZeroSkipsOutgoing", false, 0, false, infected, Out::Same, {}, {}, std::nullopt,
            "Skip checking outgoing mail"},
        {"CleanOutgoingIsTheSameObject", false, 3, false,
            [] {
                return Mixed("clean", {TextPart("text/plain", "hello\r\n"), Base64Attachment("a.txt", "just text")});
            },
            Out::Same, {}, {}, true, "Mail is clean"},
        {"MarkFlagRebuildsACleanMessage", true, 3, true,
            [] {
                return Mixed("clean",
                    {TextPart("text/plain", "hello\r\n"), TextPart("text/html", "<html><body>x</body></html>\r\n"),
                        Base64Attachment("a.txt", "just text")});
            },
            Out::Rebuilt,
            [] {
                // No clean footer has been set, yet both text parts gain a line end: "hello\r\n"
                // comes back as "hello\r\n\r\n". The attachment is unchanged.
                return std::vector<std::string> {PyPart("text/plain", "-", "hello\r\n\r\n"),
                    PyPart("text/html", "-", "<html><body>x</body></html>\r\n\r\n"),
                    PyPart("application/octet-stream", "a.txt", "just text")};
            },
            {}, true, "Mail is clean"},
        {"InfectedOutgoingIsWithheld", false, 3, false, infected, Out::Withheld, {}, {kInfectedLine}, false,
            "Mail is infected!\n\neicar.com - " + kThreat + "\r\n"},
        {"InfectedIncomingHtmlGetsTheEscapedReportBeforeBody", true, 3, false,
            [] {
                // The file name holds the three characters that HTML needs escaped.
                return Mixed("html",
                    {TextPart("text/html", "<html><body><p>hi</p></body>\r\n</html>\r\n"),
                        Base64Attachment("a<b>&.com", Eicar())});
            },
            Out::Rebuilt,
            [] {
                // The report lands ahead of </body>, with <BR> for line ends and the name as
                // a&lt;b&gt;&amp;.com. The infected attachment is gone, so only one part is
                // listed.
                return std::vector<std::string> {PyPart("text/html", "-",
                    "<html><body><p>hi</p><BR><BR>a&lt;b&gt;&amp;.com - " + kThreat
                        + "<BR></body>\r\n</html>\r\n\r\n")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"HtmlWithoutClosingHtmlIsPlainText", true, 3, false,
            [] {
                return Mixed(
                    "html", {TextPart("text/html", "<html><body>hi</body>\r\n"), Base64Attachment("v.com", Eicar())});
            },
            Out::Rebuilt,
            [] {
                // With no </html> in it, the part gets the plain form at its end, although its
                // type is text/html: a blank line, the report line, then two blank lines.
                return std::vector<std::string> {
                    PyPart("text/html", "-", "<html><body>hi</body>\r\n\r\nv.com - " + kThreat + "\r\n\r\n\r\n")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"NameOnlyInContentTypeIsScannedWithAnEmptyName", true, 3, false,
            [] {
                return Mixed("qp", {TextPart("text/plain", "hi\r\n"), QpAttachmentNamedByType("n.com", Eicar())});
            },
            Out::Rebuilt,
            [] {
                // The report line starts with " - ", since the name in Content-Type is not used.
                // Compare the next case, where a part with no name at all is called by its type.
                return std::vector<std::string> {PyPart("text/plain", "-", "hi\r\n\r\n - " + kThreat + "\r\n\r\n\r\n")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"InfectedPartWithoutANameIsRemoved", true, 3, false,
            [] {
                return Mixed("nameless",
                    {TextPart("text/plain", "hi\r\n"),
                        "Content-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n\r\n"
                            + Base64(Eicar())});
            },
            Out::Rebuilt,
            [] {
                return std::vector<std::string> {
                    PyPart("text/plain", "-", "hi\r\n\r\napplication/octet-stream part - " + kThreat + "\r\n\r\n\r\n")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"InfectedNamelessOutgoingIsWithheld", false, 3, false,
            [] { return Mixed("nameless", {TextPart("text/plain", Eicar() + "\r\n")}); }, Out::Withheld, {},
            {kInfectedLine}, false, "Mail is infected!\n\ntext/plain part - " + kThreat + "\r\n"},
        {"InfectedPlainBodyIsEmptied", true, 3, false,
            [] { return Header("plain", "text/plain") + "\r\n" + Eicar() + "\r\n"; }, Out::Rebuilt,
            [] {
                // The infected part is the whole message and also its only text, so its body is
                // emptied and the report is then written into it.
                return std::vector<std::string> {
                    PyPart("text/plain", "-", "\r\n\r\ntext/plain part - " + kThreat + "\r\n\r\n\r\n")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"PartsNestedPastTheBoundAreRefused", true, 3, false,
            [] {
                std::string deep;
                // Runs from 39 down to 0 and wraps the message from the inside out: the first pass
                // puts the text leaf into boundary "d39", the last makes "d0" the outermost. Each
                // level needs its own boundary, or an inner delimiter would close an outer part.
                for (int i = 40; i-- > 0;)
                    deep = Header("deep", "multipart/mixed; boundary=\"d" + std::to_string(i) + "\"") + "\r\n--d"
                        + std::to_string(i) + "\r\n" + (deep.empty() ? TextPart("text/plain", "x\r\n") : deep)
                        + "\r\n--d" + std::to_string(i) + "--\r\n";
                // Refused even though it is incoming and holds no threat. It is turned away before
                // a check begins, hence no CheckStarted and no result.
                return deep;
            },
            Out::Withheld, {}, {}, std::nullopt, "parts nest too deep to be checked"},
        {"ArchiveWithTwoThreatsNamesItsInnerPaths", true, 3, false,
            [] {
                return Mixed("zip",
                    {TextPart("text/plain", "hi\r\n"),
                        Base64Attachment("pack.zip",
                            testkit::ZipBytes(
                                {{"one.com", Eicar()}, {"clean.txt", "nothing"}, {"two.com", Eicar()}}))});
            },
            Out::Rebuilt,
            [] {
                // For an archive the report gives its name on a line of its own and then one line
                // for each infected member; clean.txt is not mentioned. The whole archive is
                // removed, its clean member included.
                return std::vector<std::string> {PyPart("text/plain", "-",
                    "hi\r\n\r\npack.zip\r\none.com - " + kThreat + "\r\ntwo.com - " + kThreat + "\r\n\r\n\r\n")};
            },
            {kThreat + "|one.com|1", kThreat + "|two.com|1"}, false, "Mail is infected!"},
        {"TextWithContentDispositionGetsNoText", true, 3, false,
            [] {
                return Mixed("inline",
                    {TextPart("text/plain", "kept\r\n", "Content-Disposition: inline\r\n"),
                        TextPart("text/plain", "marked\r\n"), Base64Attachment("e.com", Eicar())});
            },
            Out::Rebuilt,
            [] {
                // The first text has a Content-Disposition and so stays exactly as it was; the
                // report goes to the second.
                return std::vector<std::string> {PyPart("text/plain", "-", "kept\r\n"),
                    PyPart("text/plain", "-", "marked\r\n\r\ne.com - " + kThreat + "\r\n\r\n\r\n")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"AttachmentRemovedFromANestedMultipart", true, 3, false,
            [] {
                const std::string inner = "Content-Type: multipart/mixed; boundary=\"inner\"\r\n\r\n"
                    + Multipart("inner", {Base64Attachment("ok.txt", "fine"), Base64Attachment("deep.com", Eicar())});
                return Mixed("nested", {TextPart("text/plain", "hi\r\n"), inner});
            },
            Out::Rebuilt,
            [] {
                // Only the infected part leaves the inner multipart; its neighbour ok.txt stays,
                // and the report goes into the text of the outer level.
                return std::vector<std::string> {
                    PyPart("text/plain", "-", "hi\r\n\r\ndeep.com - " + kThreat + "\r\n\r\n\r\n"),
                    PyPart("application/octet-stream", "ok.txt", "fine")};
            },
            {kInfectedLine}, false, "Mail is infected!"},
        {"SinglePartMessageThatIsTheAttachmentIsEmptied", true, 3, false,
            [] {
                // The message itself is the attachment, so there is no parent to take it out of:
                // the header stays and the payload becomes empty. With no text part, no report is
                // written anywhere.
                return Header("bare", "application/octet-stream")
                    + "Content-Transfer-Encoding: base64\r\nContent-Disposition: attachment; filename=\"x.com\"\r\n\r\n"
                    + Base64(Eicar());
            },
            Out::Rebuilt, [] { return std::vector<std::string> {PyPart("application/octet-stream", "x.com", "")}; },
            {kInfectedLine}, false, "Mail is infected!"},
    };
}

class MailCheckCases : public MailCheckTest, public ::testing::WithParamInterface<Case> {
protected:
    void Run(const Case& c);
    // The kit again, spooling every message of more than 64 bytes to a file.
    void Respool()
    {
        // The kit that SetUp started is taken down completely first, and the limits are set before
        // the new one starts. The handler is kept aside and put back, so both runs go through the
        // same CheckMail code.
        nfapi::Free();
        PF::Free();
        nfapi::RegisterBackend("Qnf", nullptr);
        PF::Limits limits;
        // The lines of Header take 70 bytes even with an empty subject and type, so every case in
        // the table goes over this limit and is spooled.
        limits.heldMessage = 64;
        PF::SetLimits(limits);
        auto onObject = events.onObject;
        StartKit({PF::POP3Filter, PF::SMTPFilter}, 0, spool_.path().string());
        events.onObject = onObject;
    }
    korvelav::testing::TempRoot spool_ {"kvmailspool"};
};

TEST_P(MailCheckCases, ChecksTheMessage) { Run(GetParam()); }

// A message spooled to a file is checked, cleaned and withheld just as one held in memory.
TEST_P(MailCheckCases, ChecksTheSpooledMessageTheSame)
{
    // Must come before Run, which connects and delivers through whichever kit is up.
    Respool();
    Run(GetParam());
}

void MailCheckCases::Run(const Case& c)
{
    StartMonitor();
    // Set after the start: mode and marking are read when a mail is checked and do not depend on
    // the scanner.
    monitor_->SetMode(c.mode);
    monitor_->SetMarkClean(c.markClean);
    const std::string message = c.message();
    const std::optional<std::string> out = Deliver(c.incoming, message);

    switch (c.out) {
    case Case::Out::Withheld:
        EXPECT_EQ(out, std::nullopt);
        break;
    case Case::Out::Same:
        // Equal bytes alone would also fit a message that was taken apart and rebuilt identically;
        // the pointer check rules that out.
        EXPECT_EQ(out, message);
        EXPECT_TRUE(sameObject_);
        break;
    case Case::Out::Rebuilt:
        ASSERT_TRUE(out);
        EXPECT_FALSE(sameObject_);
        EXPECT_EQ(PythonParts(*out), c.parts());
        // Python's listing gives CRLF and a bare LF alike as "\n", so a lost CR would go unseen in
        // the comparison above. The raw bytes are therefore searched here.
        for (std::size_t at = out->find('\n'); at != std::string::npos; at = out->find('\n', at + 1))
            ASSERT_EQ((*out)[at - 1], '\r') << "bare LF at " << at;
        // The first 40 characters lie within one 76-character line, so no line break can hide a
        // match. This finds a base64 payload left in the raw bytes outside the parts Python lists.
        EXPECT_EQ(out->find(Base64(Eicar()).substr(0, 40)), std::string::npos);
        break;
    }
    EXPECT_EQ(signals_.threats, c.threats);
    // Asks whether a result is expected, not whether it is clean: an infected mail has the value
    // false and still takes this branch.
    if (c.clean) {
        EXPECT_EQ(signals_.checkStarted, 1);
        EXPECT_EQ(signals_.finished, std::vector<bool> {*c.clean});
        EXPECT_EQ(signals_.last.incoming, c.incoming);
        EXPECT_EQ(signals_.last.from, "a@example.org");
        EXPECT_EQ(signals_.last.to, "b@example.org");
    } else {
        EXPECT_EQ(signals_.checkStarted, 0);
        EXPECT_TRUE(signals_.finished.empty());
    }
    EXPECT_TRUE(mailLog_.Contains(c.logged)) << c.logged;
}

// Every case runs under both TEST_P bodies, so a new row in the table is tested in memory and
// spooled without further code.
INSTANTIATE_TEST_SUITE_P(EdgeCases, MailCheckCases, ::testing::ValuesIn(Cases()),
    [](const auto& info) { return std::string(info.param.name); });

// An incoming message with a text part and an infected attachment named between double quotes:
// the attachment goes, the text part gets the report line, the rest stays as it was written.
TEST_F(MailCheckTest, WorkedExampleByteForByte)
{
    StartMonitor();
    const std::string message = Header("example", "multipart/mixed; boundary=\"sep\"") + "\r\n"
        + Multipart("sep", {TextPart("text/plain", "Hello,\r\nsee the file.\r\n"), Base64Attachment("a.zip", Eicar())});
    const std::optional<std::string> out = Receive(message);
    ASSERT_TRUE(out);
    // The attachment goes together with its own "--sep" line. The text is followed by a blank
    // line, the report line and two blank lines; the CRLF before "--sep--" belongs to the
    // delimiter. The quotes around the file name do not reach the report.
    const std::string expected = Header("example", "multipart/mixed; boundary=\"sep\"")
        + "\r\n"
          "--sep\r\n"
          "Content-Type: text/plain\r\n"
          "\r\n"
          "Hello,\r\nsee the file.\r\n\r\na.zip - "
        + kThreat
        + "\r\n\r\n\r\n"
          "\r\n--sep--\r\n";
    EXPECT_EQ(*out, expected);
}

TEST_F(MailCheckTest, SubjectAndAddressesAreDecodedForTheRecord)
{
    StartMonitor();
    // One header word uses the Q encoding and the other B, so both decoders are exercised; the
    // record and the log are expected in UTF-8. There is no Content-Type, so the message is also
    // one without MIME headers.
    const std::string message = "From: =?utf-8?Q?J=C3=BCrgen?= <j@example.org>\r\nTo: b@example.org\r\n"
                                "Subject: =?utf-8?B?R3LDvMOfZQ==?=\r\n\r\nplain\r\n";
    ASSERT_TRUE(Receive(message));
    EXPECT_EQ(signals_.last.subject, "Grüße");
    EXPECT_NE(signals_.last.from.find("Jürgen"), std::string::npos);
    EXPECT_TRUE(mailLog_.Contains("Check mail \n   Subject: Grüße\n   from: "));
}

// ---- the monitor's life -------------------------------------------------------------------

TEST_F(MailCheckTest, WithoutAScannerMailPassesUnchangedWithAWarning)
{
    // StartMonitor is left out on purpose. The message is infected, so its unchanged arrival shows
    // that nothing was scanned.
    const std::string message = Mixed("early", {TextPart("text/plain", "hi\r\n"), Base64Attachment("e.com", Eicar())});
    EXPECT_EQ(Receive(message), message);
    EXPECT_TRUE(sameObject_);
    EXPECT_TRUE(mailLog_.Contains("No scanner yet"));
    EXPECT_EQ(signals_.checkStarted, 0);
}

TEST_F(MailCheckTest, AStoppedMonitorStillChecksByItsMode)
{
    StartMonitor();
    int stopped = 0;
    monitor_->Stopped.connect([&] { ++stopped; });
    monitor_->Stop();
    EXPECT_EQ(stopped, 1);
    EXPECT_TRUE(mailLog_.Contains("Mail monitor is off"));
    // Stop leaves the scanner and the mode in place, so the attachment is still found and removed.
    const auto out = Receive(Mixed("after", {TextPart("text/plain", "hi\r\n"), Base64Attachment("e.com", Eicar())}));
    ASSERT_TRUE(out);
    EXPECT_EQ(signals_.threats, std::vector<std::string> {kInfectedLine});
    // The closing quote is part of the search: it matches the attachment's filename header but not
    // the report line, which rightly still names e.com.
    EXPECT_EQ(out->find("e.com\""), std::string::npos);
}

TEST_F(MailCheckTest, TwoStartsMakeTwoWorkersAndLeaveOneWorkingScanner)
{
    monitor_->Start();
    monitor_->Start();
    // Both workers must be done before the mail is sent, otherwise the second could replace the
    // scanner during the check and the log counts would be short.
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return signals_.started == 2; }, 30s));
    EXPECT_EQ(mailLog_.Count("Starting mail monitor"), 2);
    EXPECT_EQ(mailLog_.Count("Mail monitor working !"), 2);
    const auto out = Receive(Mixed("twice", {TextPart("text/plain", "hi\r\n"), Base64Attachment("e.com", Eicar())}));
    ASSERT_TRUE(out);
    EXPECT_EQ(signals_.threats.size(), 1u);  // one scanner answers, once
}

TEST_F(MailCheckTest, ThreeThreatsGiveThreeSignalsAndThreeNotifications)
{
    auto settings = std::make_shared<CSettings>(std::shared_ptr<Settings::ISettingsStorage>());
    auto holder = std::make_unique<CEmailMonitor>(engine_, settings);
    // Drops the fixture's monitor so that signals_ is filled by holder alone. The handler from
    // SetUp still calls monitor_, so it has to be replaced before any mail is delivered.
    monitor_ = nullptr;
    Watch(*holder);
    holder->Start();
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return signals_.started == 1; }, 30s));
    events.onObject = [&](PF::ConnectionId id, PF::PFObject* object) {
        if (PF::PFObject* result = holder->CheckMail(object)) {
            PF::PostObject(id, result);
            if (result != object)
                PF::FreeObject(result);
        }
    };
    const std::string message = Mixed("three",
        {TextPart("text/plain", "hi\r\n"), Base64Attachment("1.com", Eicar()), Base64Attachment("2.com", Eicar()),
            Base64Attachment("3.com", Eicar())});
    ASSERT_TRUE(Receive(message));
    EXPECT_EQ(signals_.threats.size(), 3u);
    // Three threats in one message still make a single check with a single result.
    EXPECT_EQ(signals_.finished, std::vector<bool> {false});
    std::vector<std::string> subjects;
    // The comma fetches a notice first and then tests it, so the loop takes notices until the
    // first invalid one and keeps that one out of the list.
    for (MailNotice n; holder->GetMailNotification(n), n.isValid;)
        subjects.push_back(n.subject + "|" + n.threatName + "|" + (n.isIncoming ? "in" : "out"));
    EXPECT_EQ(subjects, std::vector<std::string>(3, "three|" + kThreat + "|in"));
}

// A worker still making its scanner when the monitor goes: the destructor waits for it.
TEST(MailMonitorLife, DestroyingWaitsForTheWorkerMakingTheScanner)
{
    testkit::TempDir bases;
    testkit::MakeBasesFolder(bases.path(), testkit::EicarSignature(), "", "1.0.0.1", FAKE_ENGINE);
    testkit::WriteFile(bases / "fake.cfg", "1 2 0 0 400");  // a scanner handle takes 400 ms
    auto engine = std::make_shared<AvCore::CAvCore>(bases.path(), 0, true);
    korvelav::testing::LogCapture log {"mailmon"};
    // Atomic because the worker raises it while the test thread reads it, and declared before the
    // monitor so that it outlives the slot that refers to it.
    std::atomic<int> started {0};
    auto monitor = std::make_unique<Mailmon::CMailMonitor>(engine, AvCore::kEngineMaskAll);
    monitor->Started.connect([&] { ++started; });
    monitor->Start();
    ASSERT_TRUE(korvelav::testing::Eventually([&] { return log.Contains("Starting mail monitor"); }, 30s));
    // Shows that the scanner is still being made when the monitor is destroyed; this has to be
    // reached within the 400 ms set above, or the test would prove nothing.
    EXPECT_EQ(started.load(), 0);
    monitor.reset();
    // Checked at once and without polling: only a destructor that joined the worker can guarantee
    // the count here.
    EXPECT_EQ(started.load(), 1);  // the worker finished before the monitor was freed
    EXPECT_EQ(log.Count("Mail monitor working !"), 1);
}

}  // namespace

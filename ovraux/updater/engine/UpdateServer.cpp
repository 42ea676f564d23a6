/*
 * Builds the query sent to an update server, checks the signature of what comes back and acts on
 * the offer in it. Send stores the answer's lines and whether a key verified them, and later steps
 * read those lines through VerifiedLines or test the same flags, so nothing unsigned is acted on.
 * HandleUpdate fills offer_, refuses bad or older offers and then starts the downloads.
 * WriteBackAnswer depends on the downloadsRan_ flag that HandleUpdate sets, so it has an effect
 * only after a successful download.
 */
#include "ovraux/updater/engine/UpdateServer.h"

#include <strings.h>
#include <sys/utsname.h>

#include <cctype>
#include <charconv>
#include <cstdio>
#include <fstream>

#include "ovraux/updater/BasesFolders.h"
#include "ovraux/updater/engine/UpdaterClock.h"
#include "platform/paths/paths.h"
#include "platform/registry/registry.h"

namespace UpdateEngine {

namespace {

constexpr const char* kProductKey = "Software\\Ulmara Devive";
// The abbreviation of a bases update.
constexpr const char* kBasesAbbreviation = "ZURIZ";

}  // namespace

// Percent-encodes the bytes outside the unreserved set of URLs, so a value cannot end its
// parameter or start another: "a b&c" becomes "a%20b%26c". Text in UTF-8 is encoded byte by byte.
std::string QueryValue(const std::string& text)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : text) {
        // The unsigned cast matters twice: std::isalnum is undefined for most negative values, and
        // the shift below must give an index from 0 to 15.
        const auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string OsVersionText()
{
    utsname name {};
    // Numbers that sscanf does not reach stay 0. Release "5.15.0-91-generic" gives "5.15.0.0.0",
    // "6.1" gives "6.1.0.0.0", and a failed uname gives all zeros.
    unsigned numbers[3] = {0, 0, 0};
    if (::uname(&name) == 0)
        std::sscanf(name.release, "%u.%u.%u", &numbers[0], &numbers[1], &numbers[2]);
    return std::to_string(numbers[0]) + "." + std::to_string(numbers[1]) + "." + std::to_string(numbers[2]) + ".0.0";
}

EngineParts ServerEngineParts()
{
    return {[] { return std::make_unique<CUpdateServerRequests>(); }, CreateScriptEngine};
}

std::string CUpdateServerRequests::RequestUrl(CUpdaterEngine& engine, std::size_t serverIndex)
{
    CUETool& tool = engine.Tool();
    // Request type 4 has no server URL; the empty text is returned before the server list is
    // looked at, so a missing list is no error for it.
    if (engine.RequestType() == 4)
        return std::string();
    const std::vector<std::string> servers = tool.GetOptionValues("Server");
    if (servers.empty())
        Raise(kCodeNoServers);
    // An index past the end of the list falls back to the first server.
    std::string url = serverIndex < servers.size() ? servers[serverIndex] : servers.front();
    url += "?proto=3";
    // A request needs exactly one chosen verb and a request type that is not negative.
    if (tool.ChosenVerbs().size() != 1 || engine.RequestType() < 0)
        Raise(kCodeInvalidRequest);
    const std::string version = tool.GetOption("ProductVersion");
    if (!IsRequestVersion(version)) {
        engine.OnLog("Fatal error: product version " + version + " is not a version. Exiting.");
        Raise(kCodeBadVersion);
    }
    // Every caller text is one encoded value of the query.
    url += "&v=" + QueryValue(version);
    if (const std::string abbr = tool.GetOption("ProductAbbreviation"); !abbr.empty())
        url += "&abbr=" + QueryValue(abbr);
    // The servers know the protocol's platforms only.
    url += "&platform=nt";
    url += "&os_version=" + OsVersionText();
    if (const std::string appId = tool.GetOption("AppID"); !appId.empty())
        url += "&appid=" + QueryValue(appId);
    // The variable takes precedence over the option of the same name. The text is joined with the
    // decimal machine number before encoding, so both travel as one value.
    std::string pizdata = tool.GetVariable("pizdata");
    if (pizdata.empty())
        pizdata = tool.GetOption("pizdata");
    url += "&pcid=" + QueryValue(pizdata + std::to_string(engine.MachineId()));
    // Appended as it stands, so the option has to bring its own "&" and any encoding it needs.
    url += tool.GetOption("AdditionalParams");
    return url;
}

bool CUpdateServerRequests::Send(CUpdaterEngine& engine, const std::string& url, bool lastServer)
{
    CUETool& tool = engine.Tool();
    if (!tool.SessionConfigured())
        tool.ConfigureSession(settings_);
    // Cleared before the request, so that after a failed one the lines of an earlier answer cannot
    // be taken for the current ones.
    answered_ = verified_ = false;
    lastLines_.clear();
    if (!tool.SendRequest(url, lastServer, &engine.CancelFlag()))
        return false;
    answered_ = true;
    lastLines_ = tool.Response();
    std::string why;
    // The keys are loaded anew for every answer, so a change in the folder counts from the next
    // request on. An empty set is only logged here, since Verify then fails by itself.
    const AnswerKeys keys = AnswerKeys::Load(AnswerKeysFolder(), why);
    if (keys.Empty())
        engine.OnLog("Error: no key to check the server's answer with: " + why);
    verified_ = keys.Verify(tool.ResponseText());
    if (!verified_)
        engine.OnLog("Error: the server's answer carries no valid signature.");
    // True means that an answer arrived, not that it is genuine; a bad signature comes up when
    // VerifiedLines is called.
    return true;
}

// Gives an empty list when no answer arrived and raises kCodeNotVerified when one arrived without
// a valid signature. Code that needs the answer's lines should get them here rather than from
// lastLines_.
const std::vector<AnswerLine>& CUpdateServerRequests::VerifiedLines()
{
    static const std::vector<AnswerLine> none;
    if (!answered_)
        return none;
    if (!verified_)
        Raise(kCodeNotVerified);
    return lastLines_;
}

std::optional<std::string> CUpdateServerRequests::ResponseValue(const std::string& keyword)
{
    return AnswerValue(VerifiedLines(), keyword);
}

// Unlike VerifiedLines, this does not raise for an unverified answer but returns an empty list.
std::vector<std::vector<std::string>> CUpdateServerRequests::FileList()
{
    std::vector<std::vector<std::string>> files;
    if (answered_ && verified_)
        for (const AnswerLine& line : lastLines_)
            if (line.key == "File")
                files.push_back(line.values);
    return files;
}

// Returns 0 when the answer has been dealt with, -1 when the update cannot go on, and 1 when a new
// offer should be requested. The name, hash and rollback checks come before the server's return
// code is read, so they apply even to an answer that offers nothing.
int CUpdateServerRequests::HandleUpdate(CUpdaterEngine& engine, int)
{
    CUETool& tool = engine.Tool();
    const std::vector<AnswerLine>& lines = VerifiedLines();
    downloadsRan_ = false;
    offer_ = ReadUpdateOffer(lines);
    // Names and hashes are checked before anything is written.
    if (!offer_.badName.empty()) {
        engine.OnLog("Fatal error: the server named the file \"" + offer_.badName
            + "\", which is not a plain file name. Exiting.");
        Raise(kCodeUrlNotOpened);
    }
    if (offer_.missingHash) {
        engine.OnLog("Fatal error: the server's answer lists a file without its SHA-256. Exiting.");
        Raise(kCodeNotVerified);
    }
    RefuseRollback(engine, lines);

    // Only the files count towards the space asked for here; offer_.totalSize also includes the
    // modules.
    std::uint64_t needed = 0;
    for (const OfferedFile& file : offer_.files)
        needed += file.size;
    if (!engine.ChooseWorkingDirectory(needed)) {
        engine.OnLog("Fatal error: not enough disk space. Exiting.");
        engine.SetReturnCode(kCodeNoSpace);
        return -1;
    }

    const std::optional<std::string> answer = AnswerValue(lines, "ReturnCode");
    const std::string code = answer ? TrimBlanks(*answer) : std::string();
    if (code.empty()) {
        engine.SetReturnCode(kCodeNotReached);
        return 0;
    }
    if (code == "1") {
        if (engine.Download())
            engine.Download()->OnUpToDate();
        engine.SetReturnCode(kCodeUpToDate);
        return 0;
    }
    // Any other code from the server becomes the engine's return code as it is.
    if (code != "0") {
        engine.SetReturnCode(static_cast<int>(std::strtol(code.c_str(), nullptr, 10)));
        return 0;
    }

    // Set before the download starts, so the early returns for an empty offer or an empty version
    // below also end with this code.
    engine.SetReturnCode(kCodeReplaced);
    for (int i = 0; i < offer_.extraExpireLines; ++i)
        engine.OnLog("Warning: more than one \"Expire\" keyword found in server's response. Line ingnored.");
    // "Expire:600" sets the deadline 600000 ms from now. Without the keyword it is 0, which the
    // clock has always passed, so a kCodeHttpStatus failure during the download then always leads
    // to a new request.
    const std::uint64_t deadline = offer_.expireSeconds ? UpdateClock()->NowMs() + *offer_.expireSeconds * 1000 : 0;
    if (!offer_.version.empty() && engine.Download()) {
        engine.Download()->OnVersion(offer_.version);
        engine.Download()->OnUpdateSize(static_cast<std::int32_t>(offer_.totalSize));
    }
    // A mere check ends here with downloadsRan_ still false, so WriteBackAnswer stores nothing.
    if (tool.GetOption("CheckUpdatesOnly") == "1") {
        engine.SetReturnCode(kCodeNewVersion);
        return 0;
    }
    if (offer_.files.empty() && offer_.modules.empty()) {
        engine.OnLog("Strange situation: nothing to download. Exiting.");
        return 0;
    }
    if (offer_.modules.empty() && offer_.version.empty()) {
        engine.OnLog("Strange situation: version is empty. Exiting.");
        return 0;
    }
    try {
        if (RunDownloads(engine) != 0)
            return -1;
    } catch (UpdaterReturnCodes raised) {
        // The offer expired: the server is asked for a new one.
        if (raised == kCodeHttpStatus && UpdateClock()->NowMs() >= deadline)
            return 1;
        throw;
    }
    downloadsRan_ = true;
    return 0;
}

// Applies two independent tests: the offered version against the installed one, and the answer's
// sequence number against the last one kept. The second also catches an old signed answer that
// names no version.
void CUpdateServerRequests::RefuseRollback(CUpdaterEngine& engine, const std::vector<AnswerLine>& lines)
{
    using Platform::Registry::Hive;
    using Platform::Registry::RegistryKey;
    const bool bases = engine.Tool().GetOption("ProductAbbreviation") == kBasesAbbreviation;
    if (!offer_.version.empty()) {
        std::optional<std::string> installed;
        if (bases) {
            installed = BasesFolders::InstalledBasesVersion(BasesFolders::DefaultBasesRoot());
        } else {
            std::ifstream in(Platform::Paths::ProgramFolder() / "app.ver", std::ios::binary);
            std::string line;
            if (in && std::getline(in, line)) {
                // The file is read in binary mode, so the CR of a CR LF line end is still there.
                if (!line.empty() && line.back() == '\r')
                    line.pop_back();
                installed = TrimBlanks(line);
            }
        }
        const auto floor = installed ? BasesFolders::ParseBasesVersion(*installed) : std::nullopt;
        const auto offered = BasesFolders::ParseBasesVersion(offer_.version);
        // An equal version passes. Without a readable installed version there is no lower bound;
        // with one, an offered version that cannot be parsed is refused.
        if (floor && (!offered || *offered < *floor)) {
            engine.OnLog("Fatal error: the server offers version " + offer_.version + ", older than the installed "
                + *installed + ". Exiting.");
            Raise(kCodeRolledBack);
        }
    }
    // Bases and program keep separate counters, so an answer for one does not make answers for the
    // other look old.
    const char* name = bases ? "UpdateAnswerSequence" : "ProgramAnswerSequence";
    std::uint64_t last = 0;
    const bool kept = RegistryKey::ReadQword(Hive::LocalMachine, kProductKey, name, last);
    const std::optional<std::string> text = AnswerValue(lines, "Sequence");
    std::optional<std::uint64_t> sequence;
    if (text) {
        const std::string digits = TrimBlanks(*text);
        std::uint64_t value = 0;
        const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        // The whole text must be one number that fits 64 bits; "42x", "-1" and an empty text leave
        // `sequence` unset.
        if (!digits.empty() && error == std::errc() && end == digits.data() + digits.size())
            sequence = value;
    }
    // A malformed number is always refused. A missing one is accepted only until a first number
    // has been kept. With 41 kept, 40 is refused, 41 passes again and 42 passes and is stored.
    if ((text && !sequence) || (kept && (!sequence || *sequence < last))) {
        engine.OnLog("Fatal error: the server's answer is older than the last one accepted (sequence "
            + (sequence ? std::to_string(*sequence) : std::string("none")) + ", last " + std::to_string(last)
            + "). Exiting.");
        Raise(kCodeRolledBack);
    }
    // Written only when it grows, and before the download begins. A retry with the same answer
    // still works because an equal number is accepted.
    if (sequence && (!kept || *sequence > last)) {
        RegistryKey::CreateKey(Hive::LocalMachine, kProductKey);
        if (!RegistryKey::WriteQword(Hive::LocalMachine, kProductKey, name, *sequence))
            engine.OnLog("Warning: the answer's sequence number could not be kept.");
    }
}

void CUpdateServerRequests::SwitchBases(CUpdaterEngine& engine)
{
    const std::string installed = engine.Tool().GetOption("ProductVersion");
    const std::string offered = engine.OfferedVersion();
    engine.OnLog("Switching bases from version " + installed + " to " + offered + ".");
    // Must come before the folder switch below.
    FinishWriteback();
    try {
        BasesFolders::SwitchBasesFolder(installed, offered);
    } catch (const BasesFolders::refused_error& e) {
        engine.OnLog(std::string("Error: the new bases are refused: ") + e.what());
        Raise(kCodeScriptFailed);
    }
}

void CUpdateServerRequests::WriteBackAnswer(CUpdaterEngine& engine)
{
    // An offer that was not downloaded must not change the stored options. Empty texts are skipped
    // below, so an answer without these keywords keeps the present values.
    if (!downloadsRan_)
        return;
    if (!offer_.productName.empty())
        engine.Options().StoreOption("ProductName", offer_.productName);
    if (!offer_.abbreviation.empty())
        engine.Options().StoreOption("ProductAbbreviation", offer_.abbreviation);
}

}  // namespace UpdateEngine

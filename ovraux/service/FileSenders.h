// The two senders that carry a file to the upload server ("UploadServer" of the network
// settings, https by default, certificates verified by the HTTP layer).
//
// CSimpleSender posts the file, zipped, for analysis to "/". CSmartSender first asks
// "/upload_viri/" whether the server wants the file, by its MD5 digest, and uploads it zipped
// only when the first line of the answer is that digest (any case).
//
// Both read the file only through the descriptor their opener gives (the request handler opens
// it with its caller's rights), refuse a file over 10 MiB, zip it into a temporary file
// ("qtmp...") in the service's private temporary folder and remove that file before Send
// returns. A send ends well only when the server answered 2xx, or when a stop abandoned the
// upload; a failed question (transfer error or an answer other than 2xx) fails the send.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "ovraux/net/NetSettings.h"
#include "ovraux/service/SenderController.h"

// Opens the file to send for reading: a descriptor the sender then owns, or -errno.
using SendFileOpener = std::function<int(const std::string& path)>;

inline constexpr std::int64_t kMaxSendFileSize = 10 * 1024 * 1024;

// A new empty temporary file "<prefix>XXXXXX" in the service's private temporary folder; empty
// text when none could be made.
std::string MakeTempFileName(const std::string& prefix);
// The MD5 digest of the file's bytes from its start, as 32 lower-case hexadecimal digits; none
// when the file cannot be read to its end.
std::optional<std::string> GetFileMd5(int fd);

class CSimpleSender : public ISender {
public:
    CSimpleSender(std::string path, SendFileOpener opener, AuxNet::NetSettings settings);
    bool Send(ISenderController& controller) override;

private:
    std::string path_;
    SendFileOpener opener_;
    AuxNet::NetSettings settings_;
};

class CSmartSender : public ISender {
public:
    // pcid: the machine identifier as decimal digits.
    CSmartSender(std::string path, std::string threatName, bool falsePositive, std::string pcid, SendFileOpener opener,
        AuxNet::NetSettings settings);
    bool Send(ISenderController& controller) override;

    enum class Answer { Wanted, NotWanted, Failed };
    // The question by digest; its body is exactly "md5[]=D&virusname[]=N&size[]=S&pcid=P&type=T",
    // values unencoded. A stop does not end it; abandoned (when set) does.
    Answer IsFileWanted(
        const std::string& digest, const std::string& sizeText, const std::atomic<bool>* abandoned = nullptr);

private:
    std::string path_;
    std::string threatName_;
    bool falsePositive_;
    std::string pcid_;
    SendFileOpener opener_;
    AuxNet::NetSettings settings_;
};

// Checks one 25 MB incoming message with several attachments (one of them infected, so the
// message is rebuilt) and prints the check time beside the time the engine takes to scan the same
// attachments as files, and the peak resident memory the check added beside the message size.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/corpus/Corpus.h"
#include "ovrcorp/avcore/AvCore.h"
#include "ovrcorp/mailmon/MailMonitor.h"
#include "ovrcorp/mailmon/tests/mail_fixtures.h"
#include "platform/netkit/ProtocolFilters.h"

namespace {

using mailfixtures::Base64;

// A field of /proc/self/status in KiB ("VmRSS", "VmHWM").
long StatusKiB(const std::string& field)
{
    std::ifstream in("/proc/self/status");
    for (std::string line; std::getline(in, line);)
        if (line.compare(0, field.size() + 1, field + ":") == 0)
            return std::stol(line.substr(field.size() + 1));
    return 0;
}

// Starts the peak resident size afresh at the current size.
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Seconds(std::chrono::steady_clock::duration d) { return std::chrono::duration<double>(d).count(); }

}  // namespace

int main()
{
    const std::string work = benchcorpus::MakeWorkFolder("mailbench");
    const std::string bases = work + "/bases";
    const benchcorpus::Signatures sigs = benchcorpus::MakeScaleSignatures(7, 2000, 500);
    benchcorpus::MakeBasesFolder(bases, sigs, TAMREL_MODULE_PATH);
    auto engine = std::make_shared<AvCore::CAvCore>(bases, 0, true);

    // Attachments: four 4.5 MB binaries, a text file, and the EICAR test file (built from halves).
    benchcorpus::Rng rng {42};
    std::vector<std::pair<std::string, std::string>> attachments;
    for (int i = 0; i < 4; ++i) {
        std::string data;
        rng.Fill(data, 4'500'000);
        attachments.emplace_back("data" + std::to_string(i) + ".bin", std::move(data));
    }
    attachments.emplace_back("notes.txt", std::string(600'000, 'n'));
    attachments.emplace_back("eicar.com", benchcorpus::Eicar());

    std::string message = "From: a@example.org\r\nTo: b@example.org\r\nSubject: big\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/mixed; boundary=\"b\"\r\n\r\n--b\r\nContent-Type: text/plain\r\n\r\n"
                          "See the files.\r\n";
    for (const auto& [name, data] : attachments)
        message += "--b\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n"
                   "Content-Disposition: attachment; filename=\""
            + name + "\"\r\n\r\n" + Base64(data);
    message += "--b--\r\n";

    for (const auto& [name, data] : attachments) {
        std::ofstream out(work + "/" + name, std::ios::binary);
        out.write(data.data(), static_cast<std::streamsize>(data.size()));
    }

    Mailmon::CMailMonitor monitor(engine, AvCore::kEngineMaskAll);
    bool started = false;
    monitor.Started.connect([&] { started = true; });
    monitor.Start();
    monitor.Stop();  // joins the worker, the scanner stays
    if (!started) {
        std::fprintf(stderr, "no scanner\n");
        return 1;
    }

    ProtocolFilters::PFObject* object = ProtocolFilters::CreateObject(ProtocolFilters::IncomingMail, 1);
    object->stream(0)->write(message);
    ResetPeak();
    const long baseKiB = StatusKiB("VmRSS");
    const auto checkStart = std::chrono::steady_clock::now();
    ProtocolFilters::PFObject* result = monitor.CheckMail(object);
    const double check = Seconds(std::chrono::steady_clock::now() - checkStart);
    const long peakKiB = StatusKiB("VmHWM");
    const bool rebuilt = result && result != object;
    if (rebuilt)
        ProtocolFilters::FreeObject(result);
    ProtocolFilters::FreeObject(object);

    auto scanner = engine->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
    const auto scanStart = std::chrono::steady_clock::now();
    int infected = 0;
    for (const auto& [name, data] : attachments)
        infected += !scanner->ScanFile(work + "/" + name);
    const double scan = Seconds(std::chrono::steady_clock::now() - scanStart);

    const double messageMB = message.size() / 1e6;
    const double addedMB = (peakKiB - baseKiB) * 1024 / 1e6;
    std::printf("message            %.1f MB, %zu attachments, rebuilt %s\n", messageMB, attachments.size(),
        rebuilt ? "yes" : "no");
    std::printf("mail check         %.3f s\n", check);
    std::printf("scan as files      %.3f s (%d infected)\n", scan, infected);
    std::printf("check / scan       %.2f (goal <= 1.5)\n", scan > 0 ? check / scan : 0.0);
    std::printf("peak added         %.1f MB = %.2f x the message (goal < 4)\n", addedMB, addedMB / messageMB);
    std::error_code ec;
    std::filesystem::remove_all(work, ec);
    return 0;
}

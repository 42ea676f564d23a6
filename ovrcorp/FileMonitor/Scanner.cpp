/*
 * Wraps the engine's scanners in the IScanner interface: the factory makes a new engine scanner at
 * each call, and the adapter hands every call on unchanged.
 */
#include "ovrcorp/FileMonitor/Scanner.h"

#include "ovrcorp/avcore/AvCore.h"

namespace Filemon {
namespace {

class EngineScanner final : public IScanner {
public:
    explicit EngineScanner(std::shared_ptr<AvCore::CAvCoreScanner> scanner) : scanner_(std::move(scanner)) {}

    bool ScanFile(const std::string& path, AvCore::Threat* result) override { return scanner_->ScanFile(path, result); }
    bool Disinfect(const std::string& path, AvCore::ObjectType type) override { return scanner_->Disinfect(path, type); }
    bool Delete(const std::string& path, AvCore::ObjectType type) override { return scanner_->Delete(path, type); }
    void Stop() override { scanner_->Stop(); }

private:
    std::shared_ptr<AvCore::CAvCoreScanner> scanner_;
};

}  // namespace

ScannerFactory EngineScanners(std::shared_ptr<AvCore::CAvCore> engine)
{
    // The capture keeps the engine alive as long as a copy of the factory exists. A null engine is
    // accepted here and shows up later as an empty scanner.
    return [engine = std::move(engine)](uint32_t engineMask) -> std::shared_ptr<IScanner> {
        if (!engine)
            return nullptr;
        auto scanner = engine->CreateScanner(engineMask, AvCore::kAllScanOptions);
        // Checked before wrapping, because the adapter uses its pointer without a test.
        if (!scanner)
            return nullptr;
        return std::make_shared<EngineScanner>(std::move(scanner));
    };
}

}  // namespace Filemon

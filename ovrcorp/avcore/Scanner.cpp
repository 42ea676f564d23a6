/*
 * Adapts the engine binding's scanners to IScanner, so users need only a ScannerFactory. Each
 * factory call creates a new scanner, and the factory shares ownership of the engine.
 */
#include "ovrcorp/avcore/Scanner.h"

#include "ovrcorp/avcore/AvCore.h"

namespace AvCore {
namespace {

class EngineScanner final : public IScanner {
public:
    explicit EngineScanner(std::shared_ptr<CAvCoreScanner> scanner) : scanner_(std::move(scanner)) { }

    bool ScanFile(const std::string& path, Threat* result) override { return scanner_->ScanFile(path, result); }
    // Replaces the base version, which asks ScanFile alone and so would not report a threat found
    // only inside an archive.
    bool FindThreat(const std::string& path, Threat& result) override
    {
        return ScanFileFirstThreat(*scanner_, path, result);
    }
    bool Disinfect(const std::string& path, ObjectType type) override { return scanner_->Disinfect(path, type); }
    bool Delete(const std::string& path, ObjectType type) override { return scanner_->Delete(path, type); }
    void Stop() override { scanner_->Stop(); }

private:
    std::shared_ptr<CAvCoreScanner> scanner_;
};

}  // namespace

ScannerFactory EngineScanners(std::shared_ptr<CAvCore> engine)
{
    return [engine = std::move(engine)](uint32_t engineMask) -> std::shared_ptr<IScanner> {
        if (!engine)
            return nullptr;
        auto scanner = engine->CreateScanner(engineMask, kAllScanOptions);
        // Passes the failure on as an empty pointer instead of wrapping it, so callers must test
        // the result.
        if (!scanner)
            return nullptr;
        return std::make_shared<EngineScanner>(std::move(scanner));
    };
}

}  // namespace AvCore

// Kept in its own object file: only programs that hand the real engine to the rescanner link
// the engine binding.
#include "ovrcorp/activethreats/ActiveThreatsRescanner.h"
#include "ovrcorp/avcore/AvCore.h"

namespace {

// Adapts an engine scanner to the rescan interface and shares its ownership. The pointer must not
// be null: ScanFile uses it unchecked, and CreateScanner below tests it first.
class AvCoreScanner : public IRescanScanner {
public:
    explicit AvCoreScanner(std::shared_ptr<AvCore::CAvCoreScanner> scanner) : m_scanner(std::move(scanner)) {}
    bool ScanFile(const std::string& path) override { return m_scanner->ScanFile(path); }

private:
    std::shared_ptr<AvCore::CAvCoreScanner> m_scanner;
};

class AvCoreEngine : public IRescanEngine {
public:
    explicit AvCoreEngine(std::shared_ptr<AvCore::CAvCore> engine) : m_engine(std::move(engine)) {}
    std::shared_ptr<IRescanScanner> CreateScanner() override
    {
        // A missing engine and a refused scanner both come back as null, so callers have one case
        // to test.
        if (!m_engine)
            return nullptr;
        auto scanner = m_engine->CreateScanner(AvCore::kEngineMaskAll, AvCore::kAllScanOptions);
        if (!scanner)
            return nullptr;
        return std::make_shared<AvCoreScanner>(std::move(scanner));
    }

private:
    std::shared_ptr<AvCore::CAvCore> m_engine;
};

}  // namespace

// A null engine still yields an object; the lack of an engine shows only when CreateScanner
// returns null.
std::shared_ptr<IRescanEngine> MakeAvCoreRescanEngine(std::shared_ptr<AvCore::CAvCore> engine)
{
    return std::make_shared<AvCoreEngine>(std::move(engine));
}

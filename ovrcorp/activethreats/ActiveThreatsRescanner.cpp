#include "ovrcorp/activethreats/ActiveThreatsRescanner.h"

#include <boost/thread/thread.hpp>

#include <vector>

CActiveThreatsRescanner::CActiveThreatsRescanner(std::shared_ptr<CActiveThreatsManager> manager,
                                                 std::shared_ptr<IRescanEngine> engine, int32_t periodMs,
                                                 int32_t firstDelayMs, std::shared_ptr<QCL::Thread::Waiter> waiter)
    : QCL::Thread::PeriodicExecutor("CActiveThreatsRescanner", periodMs, firstDelayMs, std::move(waiter)),
      m_engine(std::move(engine)),
      m_manager(std::move(manager))
{
    Start();
}

CActiveThreatsRescanner::~CActiveThreatsRescanner() { Stop(true); }

void CActiveThreatsRescanner::Execute()
{
    if (!m_engine || !m_manager)
        return;
    const std::shared_ptr<IRescanScanner> scanner = m_engine->CreateScanner();
    if (!scanner)
        return;
    boost::this_thread::interruption_point();
    std::vector<CActiveThreatsManager::Entry> entries;
    m_manager->GetEntries(entries);
    for (const auto& entry : entries) {
        boost::this_thread::interruption_point();
        if (scanner->ScanFile(entry.path))
            m_manager->RemoveById(entry.id);
    }
}

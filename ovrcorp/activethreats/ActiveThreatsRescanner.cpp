/*
 * Periodically copies the list of active threats, scans each path without holding the list's
 * locks, and removes by id the entries for which ScanFile returns true.
 */
#include "ovrcorp/activethreats/ActiveThreatsRescanner.h"

#include <boost/thread/thread.hpp>

#include <vector>

#include "ovrcorp/avcore/AvCore.h"

CActiveThreatsRescanner::CActiveThreatsRescanner(std::shared_ptr<CActiveThreatsManager> manager,
    AvCore::ScannerFactory scanners, int32_t periodMs, int32_t firstDelayMs,
    std::shared_ptr<QCL::Thread::Waiter> waiter)
    : QCL::Thread::PeriodicExecutor("CActiveThreatsRescanner", periodMs, firstDelayMs, std::move(waiter)),
      m_scanners(std::move(scanners)), m_manager(std::move(manager))
{
    // Started last, since the worker reads both members.
    Start();
}

// Stops the worker here because the members it uses are destroyed before the base class destructor
// runs.
CActiveThreatsRescanner::~CActiveThreatsRescanner() { Stop(true); }

void CActiveThreatsRescanner::Execute()
{
    if (!m_scanners || !m_manager)
        return;
    const std::shared_ptr<AvCore::IScanner> scanner = m_scanners(AvCore::kEngineMaskAll);
    if (!scanner)
        return;
    boost::this_thread::interruption_point();
    std::vector<CActiveThreatsManager::Entry> entries;
    m_manager->GetEntries(entries);
    for (const auto& entry : entries) {
        boost::this_thread::interruption_point();
        if (scanner->ScanFile(entry.path, nullptr))
            m_manager->RemoveById(entry.id);
    }
}

#pragma once

// The auxiliary service's crossing between its components' records and the contract's.

#include "contract/gen-cpp/KorvelAV_types.h"
#include "ovraux/net/BannerManager.h"
#include "ovraux/service/SenderController.h"
#include "ovraux/updater/UpdateHistory.h"

namespace AuxRecords {

KorvelAV::BannerInfo ToContract(const AuxNet::Banner& banner);
KorvelAV::SenderInfo ToContract(const SendProgress& progress);
KorvelAV::UpdaterHistoryEntry ToContract(const UpdateHistoryEntry& entry);

}  // namespace AuxRecords

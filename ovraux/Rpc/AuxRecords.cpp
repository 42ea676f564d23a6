#include "ovraux/Rpc/AuxRecords.h"

namespace AuxRecords {

KorvelAV::BannerInfo ToContract(const AuxNet::Banner& banner)
{
    KorvelAV::BannerInfo info;
    info.packageId = banner.packageId;
    info.file = banner.file;
    info.url = banner.url;
    info.xsize = banner.xsize;
    info.ysize = banner.ysize;
    info.fileId = banner.fileId;
    return info;
}

KorvelAV::SenderInfo ToContract(const SendProgress& progress)
{
    KorvelAV::SenderInfo info;
    info.state = progress.state;
    info.result = progress.result;
    info.progress = progress.progress;
    info.bytesSent = progress.bytesSent;
    info.bytesTotal = progress.bytesTotal;
    return info;
}

KorvelAV::UpdaterHistoryEntry ToContract(const UpdateHistoryEntry& entry)
{
    KorvelAV::UpdaterHistoryEntry out;
    out.startTime = entry.startTime;
    out.endTime = entry.endTime;
    out.abbr = entry.abbr;
    out.oldVersion = entry.oldVersion;
    out.newVersion = entry.newVersion;
    out.succeeded = entry.succeeded;
    return out;
}

}  // namespace AuxRecords

#include "ovraux/net/CommStatistics.h"

#include <exception>
#include <memory>

#include <thrift/Thrift.h>

#include "contract/gen-cpp/ServiceRpc.h"
#include "ovraux/folders/ProductFolders.h"
#include "ovraux/Rpc/CoreClient.h"
#include "ovraux/net/Http.h"

namespace AuxNet {

namespace {

// The active threats: the first of the core service's well-known collections.
constexpr std::int64_t kActiveThreatsCollection = 0x4000000000000001;

}  // namespace

bool BuildCommStatForm(std::int32_t event, std::map<std::string, std::string>& form)
{
    try {
        const std::unique_ptr<KorvelAV::ServiceRpcClient> core = OpenCoreServiceClient();
        form["reason"] = std::to_string(event);
        form["pcid"] = std::to_string(ProductFolders::GetPcId());
        form["cured"] = std::to_string(core->GetStatValue(KorvelAV::STAT_THREATS_NEUTRALISED));
        KorvelAV::CollectionDelta delta;
        core->GetCollectionDelta(delta, kActiveThreatsCollection, 0);
        form["noncured"] = std::to_string(delta.changeList.size());
        form["scans"] = std::to_string(core->GetStatValue(KorvelAV::STAT_TASKS_CREATED));
        form["fmon"] = std::to_string(core->GetStatValue(KorvelAV::STAT_ONACCESS_THREATS));
        core->getOutputProtocol()->getTransport()->close();
        return true;
    } catch (const apache::thrift::TException&) {
        return false;
    } catch (const std::exception&) {
        return false;
    }
}

bool SendCommStatistics(std::int32_t event, const std::function<NetSettings()>& netSettings)
{
    std::map<std::string, std::string> form;
    if (!BuildCommStatForm(event, form))
        return false;
    const NetSettings settings = netSettings();
    HttpRequest request;
    request.url = ServerUrl(settings.statServer, kCommStatPath);
    request.http10 = true;
    for (const auto& [name, value] : form)
        request.form.push_back({name, value});
    return Perform(request, settings).Success();
}

}  // namespace AuxNet

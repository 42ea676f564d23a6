#include "ovraux/Rpc/CoreClient.h"

#include "contract/ContractProtocol.h"
#include "contract/PipeTransport.h"

namespace AuxNet {

std::unique_ptr<KorvelAV::ServiceRpcClient> OpenCoreServiceClient()
{
    constexpr uid_t kRoot = 0;
    auto pipe = std::make_shared<apache::thrift::transport::TWin32PipeClient>(
        kCoreServicePipeName, KorvelAV::Contract::PipeScope::Machine, kRoot);
    return std::make_unique<KorvelAV::ServiceRpcClient>(
        KorvelAV::Contract::MakeProtocol(pipe, KorvelAV::Contract::ProtocolRole::Client));
}

}  // namespace AuxNet

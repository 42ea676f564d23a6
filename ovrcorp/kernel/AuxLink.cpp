#include "ovrcorp/kernel/AuxLink.h"

#include "contract/ContractProtocol.h"
#include "contract/gen-cpp/AuxServiceRpc.h"

namespace {

class AuxServiceLink : public IAuxStatLink {
public:
    AuxServiceLink() : client_(KorvelAV::Contract::OpenPipeProtocol(kAuxPipeName)) { }
    ~AuxServiceLink() override
    {
        try {
            client_.getOutputProtocol()->getTransport()->close();
        } catch (...) {
            // Closing a broken link has nothing left to report.
        }
    }
    void AddVirusStat(const std::string& name) override { client_.AddVirusStat(name); }
    // Closing the pipe wakes the blocked read of the call in progress.
    void Interrupt() override { client_.getOutputProtocol()->getTransport()->close(); }

private:
    KorvelAV::AuxServiceRpcClient client_;
};

}  // namespace

CAvStatSender::Connector AuxServiceConnector()
{
    return [] { return std::make_unique<AuxServiceLink>(); };
}

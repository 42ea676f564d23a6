// A ServiceRpc client of its own on the core service's pipe, for the parts of the auxiliary
// service that ask the core service something: each call opens one and drops it.
#pragma once

#include <memory>

#include "contract/gen-cpp/ServiceRpc.h"

namespace AuxNet {

inline constexpr char kCoreServicePipeName[] = "KorvelAV-Core-780863D5-5ABD-4b1a-AAF3-427AF74D4ECE";

// Connects over the contract's buffered transport and binary protocol; the serving process must
// run as root. Throws apache::thrift::transport::TTransportException when the pipe cannot be
// opened or its server is not root.
std::unique_ptr<KorvelAV::ServiceRpcClient> OpenCoreServiceClient();

}  // namespace AuxNet

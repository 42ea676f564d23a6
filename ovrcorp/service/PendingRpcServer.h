#pragma once

// Serves a pipe whose request handler is not built yet: every call is answered with the
// contract's OperationFailed ("not implemented"), or with an application exception for the
// methods that declare none, so no client mistakes a missing answer for success.

#include <memory>
#include <set>
#include <string>

#include <thrift/TProcessor.h>

class CKernel;

// withoutException: the methods of the service that declare no OperationFailed.
std::shared_ptr<apache::thrift::TProcessorFactory> NotImplementedProcessorFactory(
    std::set<std::string> withoutException);

// The firewall pipe served that way until the result is destroyed.
std::shared_ptr<void> MakePendingFirewallRpcServer(const std::shared_ptr<CKernel>& kernel);

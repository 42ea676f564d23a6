#pragma once

// Serves the core pipe while the request handler is not wired in: every call is answered with
// the contract's OperationFailed ("not implemented"), or with an application exception for the
// methods that declare none, so no client mistakes a missing answer for success.

#include <memory>

#include <thrift/TProcessor.h>

class CKernel;

std::shared_ptr<apache::thrift::TProcessorFactory> NotImplementedProcessorFactory();

// Serves the core pipe with NotImplementedProcessorFactory until destroyed.
std::shared_ptr<void> MakePendingRpcServer(const std::shared_ptr<CKernel>& kernel);

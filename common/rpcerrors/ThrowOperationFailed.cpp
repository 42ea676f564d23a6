#include "common/rpcerrors/ThrowOperationFailed.h"

#include "common/qcl/Limits.h"
#include "contract/gen-cpp/KorvelAV_types.h"

void ThrowOperationFailed(std::int32_t code, const std::string& message)
{
    KorvelAV::OperationFailed failure;
    failure.__set_code(code);
    // A caller's text inside the message (a path, a name) goes back no longer than the limit.
    failure.__set_description(QCL::Limits::CutCallerText(message));
    throw failure;
}

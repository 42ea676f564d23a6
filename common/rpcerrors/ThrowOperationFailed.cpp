#include "common/rpcerrors/ThrowOperationFailed.h"

#include "common/qcl/Limits.h"
#include "contract/gen-cpp/KorvelAV_types.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

void ThrowOperationFailed(std::int32_t code, const std::string& message) {
    KorvelAV::OperationFailed failure;
    failure.__set_code(code);
    // A caller's text inside the message (a path, a name) goes back no longer than the limit.
    failure.__set_description(QCL::Limits::CutCallerText(message));
    throw failure;
}

void EnableDebugPrivilege() {
    __user_cap_header_struct header{};
    header.version = _LINUX_CAPABILITY_VERSION_3;
    header.pid = 0;
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3] = {};
    if (syscall(SYS_capget, &header, data) != 0) return;
    const unsigned word = CAP_SYS_PTRACE / 32;
    const std::uint32_t bit = 1u << (CAP_SYS_PTRACE % 32);
    if (!(data[word].permitted & bit) || (data[word].effective & bit)) return;
    data[word].effective |= bit;
    syscall(SYS_capset, &header, data);  // the result is not checked, as a missing right is no error
}

#include "platform/proc/privileges.h"

#include <sys/capability.h>

namespace platform::proc {

void EnableDebugPrivilege()
{
    cap_t caps = cap_get_proc();
    if (!caps)
        return;
    cap_flag_value_t permitted = CAP_CLEAR, effective = CAP_CLEAR;
    if (cap_get_flag(caps, CAP_SYS_PTRACE, CAP_PERMITTED, &permitted) == 0
        && cap_get_flag(caps, CAP_SYS_PTRACE, CAP_EFFECTIVE, &effective) == 0 && permitted == CAP_SET
        && effective == CAP_CLEAR) {
        const cap_value_t ptrace[] = {CAP_SYS_PTRACE};
        // A refusal is no error: the process then works without the privilege.
        if (cap_set_flag(caps, CAP_EFFECTIVE, 1, ptrace, CAP_SET) == 0)
            cap_set_proc(caps);
    }
    cap_free(caps);
}

}  // namespace platform::proc

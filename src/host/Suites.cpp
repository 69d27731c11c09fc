#include "host/Suites.h"

#include <cstring>

namespace corvane {
namespace {

// Flags the error and leaves the message for the host to show. The host's own
// formatter is preferred when it offers one; otherwise a bounded copy.
void PostSuiteError(const PF_InData* in_data, PF_OutData* out_data, const char* msg) {
    if (!out_data) return;
    out_data->out_flags |= PF_OutFlag_DISPLAY_ERROR_MESSAGE;
    if (in_data && in_data->utils && in_data->utils->ansi.sprintf) {
        // The message is passed as an argument, never as the format.
        in_data->utils->ansi.sprintf(out_data->return_msg, "%s", msg);
        return;
    }
    const size_t cap = sizeof(out_data->return_msg) - 1;
    const size_t n = strnlen(msg, cap);
    std::memcpy(out_data->return_msg, msg, n);
    out_data->return_msg[n] = '\0';
}

}  // namespace

PF_Err AEFX_AcquireSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name,
                         A_long version, const void** suite) {
    const void* acquired = nullptr;
    const SPBasicSuite* basic = in_data ? in_data->pica_basicP : nullptr;
    if (basic && basic->AcquireSuite) {
        // An error code means nothing was acquired, whatever the pointer says.
        if (basic->AcquireSuite(name, version, &acquired) != 0) acquired = nullptr;
    }
    if (suite) *suite = acquired;
    if (!acquired) {
        PostSuiteError(in_data, out_data, kAcquireSuiteFailedMsg);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    return PF_Err_NONE;
}

PF_Err AEFX_ReleaseSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name,
                         A_long version) {
    const SPBasicSuite* basic = in_data ? in_data->pica_basicP : nullptr;
    if (!basic || !basic->ReleaseSuite) {
        PostSuiteError(in_data, out_data, kReleaseSuiteFailedMsg);
        return PF_Err_BAD_CALLBACK_PARAM;
    }
    basic->ReleaseSuite(name, version);
    return PF_Err_NONE;
}

}  // namespace corvane

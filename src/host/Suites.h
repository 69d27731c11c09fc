// Acquiring and releasing the host's suites by name and version.
#pragma once

#include "host/HostApi.h"

namespace corvane {

inline constexpr const char* kAcquireSuiteFailedMsg = "Not able to acquire AEFX Suite.";
inline constexpr const char* kReleaseSuiteFailedMsg = "Not able to release AEFX Suite.";

// On failure (no basic suite, or no suite returned) returns
// PF_Err_BAD_CALLBACK_PARAM and, when out_data is given, sets
// PF_OutFlag_DISPLAY_ERROR_MESSAGE and the acquire message in return_msg.
PF_Err AEFX_AcquireSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name,
                         A_long version, const void** suite);
PF_Err AEFX_ReleaseSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name,
                         A_long version);

// Holds one suite for a scope and releases it at the end. With
// throwIfMissing, a suite that cannot be acquired throws A_Err_MISSING_SUITE
// (after the message has been posted); the entry point returns it.
template <typename Suite>
class ScopedSuite {
  public:
    ScopedSuite(const PF_InData* in_data, PF_OutData* out_data, const char* name, A_long version,
                bool throwIfMissing = false)
        : in_data_(in_data), out_data_(out_data), name_(name), version_(version) {
        const void* p = nullptr;
        err_ = AEFX_AcquireSuite(in_data, out_data, name, version, &p);
        if (err_ == PF_Err_NONE) suite_ = static_cast<const Suite*>(p);
        if (!suite_ && throwIfMissing) throw static_cast<int>(A_Err_MISSING_SUITE);
    }
    ~ScopedSuite() {
        if (suite_) AEFX_ReleaseSuite(in_data_, out_data_, name_, version_);
    }
    ScopedSuite(const ScopedSuite&) = delete;
    ScopedSuite& operator=(const ScopedSuite&) = delete;

    const Suite* get() const { return suite_; }
    const Suite* operator->() const { return suite_; }
    explicit operator bool() const { return suite_ != nullptr; }
    PF_Err error() const { return err_; }

  private:
    const PF_InData* in_data_;
    PF_OutData* out_data_;
    const char* name_;
    A_long version_;
    const Suite* suite_ = nullptr;
    PF_Err err_ = PF_Err_NONE;
};

}  // namespace corvane

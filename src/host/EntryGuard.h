// Nothing but a PF_Err may cross into the host.
#pragma once

#include <new>

#include "host/HostApi.h"

namespace corvane {

// Runs a command handler so that no exception escapes: a thrown int is the
// command's error (a missing suite, for instance), an allocation failure is
// reported as out of memory, and anything else, which no handler is meant to
// throw, as damaged internal state.
template <typename Handler>
PF_Err CallGuarded(Handler&& handler) noexcept {
    try {
        return handler();
    } catch (int err) {
        return static_cast<PF_Err>(err);
    } catch (const std::bad_alloc&) {
        return PF_Err_OUT_OF_MEMORY;
    } catch (...) {
        return PF_Err_INTERNAL_STRUCT_DAMAGED;
    }
}

}  // namespace corvane

#include "Loader.h"

#include "hostsim/hostsim.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace hostsim::detail {

#if defined(_WIN32)

Module::Module(const std::string& path) {
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) {
        throw HostError("cannot load module " + path + " (error " +
                        std::to_string(static_cast<unsigned long>(GetLastError())) + ")");
    }
    handle_ = reinterpret_cast<void*>(h);
}

Module::~Module() {
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* Module::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

Module::Module(const std::string& path) {
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        throw HostError("cannot load module " + path + ": " + (why ? why : "unknown error"));
    }
}

Module::~Module() {
    if (handle_) dlclose(handle_);
}

void* Module::Symbol(const char* name) const {
    return dlsym(handle_, name);
}

#endif

}  // namespace hostsim::detail

// Loading a module with the platform's loader. Kept apart so the Windows
// branch stays in one small place.
#pragma once

#include <string>

namespace hostsim::detail {

class Module {
  public:
    // Throws HostError with the loader's message when the file cannot be loaded.
    explicit Module(const std::string& path);
    ~Module();
    Module(const Module&) = delete;
    Module& operator=(const Module&) = delete;

    void* Symbol(const char* name) const;  // null when the module has no such export

  private:
    void* handle_ = nullptr;
};

}  // namespace hostsim::detail

// A private copy of the built module, for tests that need a module instance
// nothing else has touched: the loader shares one instance per file, and a
// copy under a path of its own has its own globals (the AEGP plug-in id among
// them). The copy lives in a fresh temporary folder that goes with this
// object. Windows refuses to remove a loaded module's file, so a copy removed
// while still loaded stays behind in the temporary folder there.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

#include "hostsim/hostsim.h"

namespace testsupport {

class PrivateModule {
  public:
    PrivateModule() {
        namespace fs = std::filesystem;
#if defined(_WIN32)
        // No mkdtemp on Windows: the first free numbered folder.
        for (int n = 0;; ++n) {
            dir_ = fs::temp_directory_path() / ("corvane-module-" + std::to_string(n));
            if (fs::create_directory(dir_)) break;
        }
#else
        std::string dir = (fs::temp_directory_path() / "corvane-module-XXXXXX").string();
        if (!mkdtemp(dir.data())) throw std::runtime_error("mkdtemp failed for " + dir);
        dir_ = dir;
#endif
        const fs::path original = hostsim::DefaultModulePath();
        path_ = (dir_ / original.filename()).string();
        fs::copy_file(original, path_);
    }
    ~PrivateModule() {
        std::error_code ignored;
        std::filesystem::remove_all(dir_, ignored);
    }
    PrivateModule(const PrivateModule&) = delete;
    PrivateModule& operator=(const PrivateModule&) = delete;

    const std::string& path() const {
        return path_;
    }

  private:
    std::filesystem::path dir_;
    std::string path_;
};

}  // namespace testsupport

#include "Loader.h"

#include <filesystem>

#include "hostsim/hostsim.h"

#if defined(_WIN32)
#include <windows.h>
#else
#include <dlfcn.h>
#endif
#if defined(__linux__)
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <vector>
#endif

namespace hostsim::detail {

namespace {

// A module name is always a file: "Corvane.so" means the one in the current
// folder, never one the loader would look for on its search path.
std::string AsPath(const std::string& name) {
    const std::filesystem::path path(name);
    if (path.empty() || path.has_parent_path() || path.is_absolute()) return name;
    return (std::filesystem::path(".") / path).string();
}

#if defined(__linux__)
// The loader maps a module's segments from the file and trusts its headers:
// a truncated file ends in SIGBUS inside the loader. So the headers and every
// segment must lie within the file, for this machine, before it is loaded.
// Returns "" for a complete module, else what is wrong with it.
std::string CheckElfModule(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";  // the loader says why it cannot open it
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    in.seekg(0);
    ElfW(Ehdr) header{};
    if (!in.read(reinterpret_cast<char*>(&header), sizeof header)) {
        return "not a module: the file is too short (" + std::to_string(size) + " bytes)";
    }
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0) return "not a module (no ELF header)";
#if __SIZEOF_POINTER__ == 8
    constexpr unsigned char kClass = ELFCLASS64;
#else
    constexpr unsigned char kClass = ELFCLASS32;
#endif
#if defined(__x86_64__)
    constexpr ElfW(Half) kMachine = EM_X86_64;
#elif defined(__aarch64__)
    constexpr ElfW(Half) kMachine = EM_AARCH64;
#elif defined(__i386__)
    constexpr ElfW(Half) kMachine = EM_386;
#else
    const ElfW(Half) kMachine = header.e_machine;
#endif
    if (header.e_ident[EI_CLASS] != kClass || header.e_machine != kMachine) {
        return "a module for another kind of machine";
    }
    if (header.e_type != ET_DYN) return "not a shared library";
    const std::uint64_t tableEnd =
        std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * header.e_phentsize;
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || tableEnd > size) {
        return "truncated or damaged (its segment table lies outside the file)";
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    in.seekg(static_cast<std::streamoff>(header.e_phoff));
    if (!in.read(reinterpret_cast<char*>(segments.data()),
                 static_cast<std::streamsize>(segments.size() * sizeof(ElfW(Phdr))))) {
        return "truncated or damaged (its segment table cannot be read)";
    }
    for (const ElfW(Phdr) & segment : segments) {
        const bool mapped = segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC;
        if (mapped && std::uint64_t{segment.p_offset} + segment.p_filesz > size) {
            return "truncated: a segment runs to byte " +
                   std::to_string(std::uint64_t{segment.p_offset} + segment.p_filesz) +
                   " but the file has " + std::to_string(size) + " bytes";
        }
    }
    return "";
}
#endif

}  // namespace

#if defined(_WIN32)

Module::Module(const std::string& name) {
    const std::string path = AsPath(name);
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

Module::Module(const std::string& name) {
    const std::string path = AsPath(name);
#if defined(__linux__)
    if (const std::string problem = CheckElfModule(path); !problem.empty()) {
        throw HostError("cannot load module " + path + ": " + problem);
    }
#endif
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // The loader's message starts with the path; say it once.
        const char* error = dlerror();
        std::string why = error ? error : "";
        if (why.rfind(path + ": ", 0) == 0) why.erase(0, path.size() + 2);
        throw HostError("cannot load module " + path + ": " +
                        (why.empty() ? "unknown error" : why));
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

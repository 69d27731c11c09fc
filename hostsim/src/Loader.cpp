/*
 * Loads a module from a file with the platform's loader and hands out the addresses of its
 * exports. The constructor turns the name into a path, inspects the file and only then calls
 * LoadLibraryA or dlopen, so a file that fails a check becomes a HostError and does not reach the
 * loader. The checks report in plain text, where "" means no objection, and the constructor puts
 * the path in front. The handle belongs to the object until the destructor returns it to the
 * loader, so addresses from Symbol must not be used after the Module is gone.
 */
#include "Loader.h"

#include <filesystem>

#include "hostsim/hostsim.h"

#if defined(_WIN32)
#include <windows.h>

#include <cstdint>
#include <fstream>
#include <system_error>
#else
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#endif
#if defined(__linux__)
#include <elf.h>
#include <link.h>

#include <cstdint>
#include <utility>
#include <vector>
#endif

namespace hostsim::detail {

namespace {

// A module name is always a file: "Corvane.so" means the one in the current
// folder, never one the loader would look for on its search path.
std::string AsPath(const std::string& name) {
    const std::filesystem::path path(name);
    // dlopen searches its library path for a name without a slash and opens a name with one as a
    // path. So "Corvane.so" becomes "./Corvane.so", while "mods/Corvane.so" already has a parent
    // path and stays as it is.
    if (path.empty() || path.has_parent_path() || path.is_absolute()) return name;
    return (std::filesystem::path(".") / path).string();
}

#if defined(__linux__)
// The loader maps a module's segments from the file and trusts its headers: a
// truncated file ends in SIGBUS inside the loader, a damaged dynamic section
// in SIGSEGV. So what can be checked cheaply is checked before it is loaded:
// the header is for this machine, the segment and section tables and every
// segment lie within the file, and the dynamic section's tables lie within
// the segments. Beyond that a module is code the user chose to run.
// Returns "" for a module that passes, else what is wrong with it.
std::string CheckElfModule(int fd, std::uint64_t size) {
    // Reads exactly the bytes asked for or fails; a short read counts as a failure. The range test
    // subtracts instead of adding, so a huge offset cannot wrap round: with size 100, at 90 and
    // bytes 20, it compares 20 with 10 and refuses.
    const auto readAt = [&](void* into, std::uint64_t bytes, std::uint64_t at) {
        return at <= size && bytes <= size - at &&
               ::pread(fd, into, bytes, static_cast<off_t>(at)) == static_cast<ssize_t>(bytes);
    };
    ElfW(Ehdr) header{};
    if (!readAt(&header, sizeof header, 0)) {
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
    // On other processors the header is compared with itself, so the machine test passes and only
    // the class is checked.
    const ElfW(Half) kMachine = header.e_machine;
#endif
    if (header.e_ident[EI_CLASS] != kClass || header.e_machine != kMachine) {
        return "a module for another kind of machine";
    }
    if (header.e_type != ET_DYN) return "not a shared library";
    // The counts are widened to 64 bits before they are multiplied. A table at offset 64 with 9
    // entries of 56 bytes ends at 64 + 504 = 568, so the file must have at least 568 bytes.
    const std::uint64_t tableEnd =
        std::uint64_t{header.e_phoff} + std::uint64_t{header.e_phnum} * header.e_phentsize;
    // The entry size must equal the struct's own, because the table is read below as a plain array
    // of that struct.
    if (header.e_phentsize != sizeof(ElfW(Phdr)) || header.e_phnum == 0 || tableEnd > size) {
        return "truncated or damaged (its segment table lies outside the file)";
    }
    std::vector<ElfW(Phdr)> segments(header.e_phnum);
    if (!readAt(segments.data(), segments.size() * sizeof(ElfW(Phdr)), header.e_phoff)) {
        return "truncated or damaged (its segment table cannot be read)";
    }
    // Points into segments, which must therefore not be resized from here on. Should several
    // PT_DYNAMIC entries exist, the last one is used.
    const ElfW(Phdr)* dynamic = nullptr;
    for (const ElfW(Phdr) & segment : segments) {
        const bool mapped = segment.p_type == PT_LOAD || segment.p_type == PT_DYNAMIC;
        if (mapped && std::uint64_t{segment.p_offset} + segment.p_filesz > size) {
            return "truncated: a segment runs to byte " +
                   std::to_string(std::uint64_t{segment.p_offset} + segment.p_filesz) +
                   " but the file has " + std::to_string(size) + " bytes";
        }
        // The opposite is normal: memory beyond the file's share is filled with zeros, as for
        // uninitialised data.
        if (segment.p_type == PT_LOAD && segment.p_filesz > segment.p_memsz) {
            return "damaged (a segment holds more of the file than of memory)";
        }
        if (segment.p_type == PT_DYNAMIC) dynamic = &segment;
    }
    // A file without a section table passes, since loading works from the segments alone.
    if (header.e_shnum != 0) {
        const std::uint64_t sectionsEnd =
            std::uint64_t{header.e_shoff} + std::uint64_t{header.e_shnum} * header.e_shentsize;
        if (header.e_shentsize != sizeof(ElfW(Shdr)) || sectionsEnd > size) {
            return "truncated or damaged (its section table lies outside the file)";
        }
        std::vector<ElfW(Shdr)> sections(header.e_shnum);
        if (!readAt(sections.data(), sections.size() * sizeof(ElfW(Shdr)), header.e_shoff)) {
            return "truncated or damaged (its section table cannot be read)";
        }
        for (const ElfW(Shdr) & section : sections) {
            // SHT_NOBITS sections take no room in the file, so their size says nothing about where
            // the file must end.
            if (section.sh_type != SHT_NOBITS &&
                std::uint64_t{section.sh_offset} + section.sh_size > size) {
                return "truncated or damaged (a section lies outside the file)";
            }
        }
    }
    if (dynamic == nullptr) return "not a shared library (no dynamic section)";
    // Whether [address, address + bytes) lies in what one segment maps from the file.
    const auto inFile = [&](std::uint64_t address, std::uint64_t bytes) {
        for (const ElfW(Phdr) & s : segments) {
            // The address is a virtual one, and only the part backed by the file counts, not the
            // zero-filled tail. For a segment at 0x1000 with 0x200 file bytes, 0x10 bytes at
            // 0x11f0 pass (0x1f0 <= 0x1f0) and 0x11 bytes fail (0x1f0 > 0x1ef). Testing bytes <=
            // p_filesz first keeps the subtraction from wrapping.
            if (s.p_type == PT_LOAD && address >= s.p_vaddr && bytes <= s.p_filesz &&
                address - s.p_vaddr <= s.p_filesz - bytes) {
                return true;
            }
        }
        return false;
    };
    std::vector<ElfW(Dyn)> entries(dynamic->p_filesz / sizeof(ElfW(Dyn)));
    // The section is tested by address, which is how it is seen once mapped, but read by file
    // offset.
    if (!inFile(dynamic->p_vaddr, dynamic->p_filesz) ||
        !readAt(entries.data(), entries.size() * sizeof(ElfW(Dyn)), dynamic->p_offset)) {
        return "damaged (its dynamic section lies outside its segments)";
    }
    // Indexed by tag; when a tag repeats, the last value stays. Tags of DT_NUM and above are
    // passed over. DT_NEEDED may well repeat, which is why the names are checked in a second pass
    // over the entries.
    std::uint64_t values[DT_NUM] = {};
    bool seen[DT_NUM] = {};
    bool ended = false;
    for (const ElfW(Dyn) & entry : entries) {
        if (entry.d_tag == DT_NULL) {
            ended = true;
            break;
        }
        if (entry.d_tag > 0 && entry.d_tag < DT_NUM) {
            values[entry.d_tag] = entry.d_un.d_val;
            seen[entry.d_tag] = true;
        }
    }
    // A reader of this table goes on until it meets DT_NULL, so without one it would run past the
    // end.
    if (!ended) return "damaged (its dynamic section has no end)";
    // Tables the loader reads, each where it says and as long as it says.
    const std::pair<int, int> tables[] = {{DT_STRTAB, DT_STRSZ},
                                          {DT_SYMTAB, 0},
                                          {DT_HASH, 0},
                                          {DT_RELA, DT_RELASZ},
                                          {DT_REL, DT_RELSZ},
                                          {DT_JMPREL, DT_PLTRELSZ},
                                          {DT_INIT_ARRAY, DT_INIT_ARRAYSZ},
                                          {DT_FINI_ARRAY, DT_FINI_ARRAYSZ}};
    for (const auto& [where, length] : tables) {
        // A second tag of 0 means the table has no size entry; then only its first byte is
        // checked. Tables the module does not have are skipped.
        if (seen[where] && !inFile(values[where], length != 0 ? values[length] : 1)) {
            return "damaged (its dynamic section points outside the module)";
        }
    }
    if (!seen[DT_STRTAB] || !seen[DT_SYMTAB]) return "damaged (its dynamic section has no symbols)";
    for (const ElfW(Dyn) & entry : entries) {
        if (entry.d_tag == DT_NULL) break;
        const bool name = entry.d_tag == DT_NEEDED || entry.d_tag == DT_SONAME ||
                          entry.d_tag == DT_RPATH || entry.d_tag == DT_RUNPATH;
        // These values are offsets into the string table: with a DT_STRSZ of 200, offset 199
        // passes and 200 does not. Without DT_STRSZ the limit is 0 and no name passes.
        if (name && entry.d_un.d_val >= values[DT_STRSZ]) {
            return "damaged (its dynamic section names a library outside its string table)";
        }
    }
    return "";
}
#endif

}  // namespace

#if defined(_WIN32)

namespace {

// The checks of CheckElfModule for a PE file: a DLL for this machine whose
// headers and sections lie within the file.
std::string CheckPeModule(const std::string& path) {
    std::error_code ec;
    // The overloads with an error_code do not throw on a failed query; such a path goes on to the
    // attempt to open it.
    if (std::filesystem::is_directory(path, ec)) return "it is a folder, not a file";
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        return "not a regular file";
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) return "";  // the loader says why it cannot open it
    in.seekg(0, std::ios::end);
    const auto size = static_cast<std::uint64_t>(in.tellg());
    // Returns an empty string on failure, so callers compare the size they get with the size they
    // asked for.
    const auto read = [&](std::uint64_t at, std::size_t bytes) {
        std::string data(bytes, '\0');
        if (at > size || bytes > size - at) return std::string();
        in.seekg(static_cast<std::streamoff>(at));
        if (!in.read(data.data(), static_cast<std::streamsize>(bytes))) return std::string();
        return data;
    };
    // Little-endian, low byte first. The casts to unsigned char keep a byte of 0x80 or more from
    // being sign-extended: the bytes 64 86 give 0x8664.
    const auto u16 = [](const std::string& b, std::size_t at) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[at]) |
                                          static_cast<unsigned char>(b[at + 1]) << 8);
    };
    const auto u32 = [&](const std::string& b, std::size_t at) {
        return u16(b, at) | u16(b, at + 2) << 16;
    };
    const std::string dos = read(0, 64);
    if (dos.size() != 64 || dos[0] != 'M' || dos[1] != 'Z') {
        return size < 64
                   ? "not a module: the file is too short (" + std::to_string(size) + " bytes)"
                   : "not a module (no MZ header)";
    }
    const std::uint64_t pe = u32(dos, 0x3c);
    // 24 bytes are the 4-byte signature and the 20-byte COFF header, so the offsets into coff
    // below count from the signature.
    const std::string coff = read(pe, 24);
    // The length is passed because a string built from the literal alone would stop at its first
    // NUL.
    if (coff.size() != 24 || coff.compare(0, 4, std::string("PE\0\0", 4)) != 0) {
        return "truncated or damaged (no PE header inside the file)";
    }
    if (u16(coff, 4) != 0x8664) return "a module for another kind of machine";
    if ((u16(coff, 22) & 0x2000) == 0) return "not a DLL";
    const std::uint32_t sections = u16(coff, 6);
    // The section table follows the optional header, whose size is at offset 20. With the
    // signature at 128 and an optional header of 240 bytes, it starts at 128 + 24 + 240 = 392.
    const std::uint64_t table = pe + 24 + u16(coff, 20);
    const std::string entries = read(table, std::size_t{40} * sections);
    if (entries.size() != std::size_t{40} * sections) {
        return "truncated or damaged (its section table lies outside the file)";
    }
    for (std::uint32_t i = 0; i < sections; ++i) {
        const std::uint64_t raw = u32(entries, 40 * i + 16);
        const std::uint64_t at = u32(entries, 40 * i + 20);
        // Both values come from 32-bit fields and are added in 64 bits, so the sum cannot wrap. A
        // section without raw data takes nothing from the file.
        if (raw != 0 && at + raw > size) {
            return "truncated: a section runs to byte " + std::to_string(at + raw) +
                   " but the file has " + std::to_string(size) + " bytes";
        }
    }
    return "";
}

}  // namespace

Module::Module(const std::string& name) {
    const std::string path = AsPath(name);
    if (const std::string problem = CheckPeModule(path); !problem.empty()) {
        throw HostError("cannot load module " + path + ": " + problem);
    }
    HMODULE h = LoadLibraryA(path.c_str());
    if (!h) {
        throw HostError("cannot load module " + path + " (error " +
                        std::to_string(static_cast<unsigned long>(GetLastError())) + ")");
    }
    handle_ = reinterpret_cast<void*>(h);
}

Module::~Module() {
    // A constructor that throws never gets here, so the handle is one that LoadLibraryA returned.
    if (handle_) FreeLibrary(reinterpret_cast<HMODULE>(handle_));
}

void* Module::Symbol(const char* name) const {
    return reinterpret_cast<void*>(GetProcAddress(reinterpret_cast<HMODULE>(handle_), name));
}

#else

Module::Module(const std::string& name) {
    const std::string path = AsPath(name);
    // c_str() would end at the NUL, and a file other than the one named would be opened.
    if (path.find('\0') != std::string::npos) {
        throw HostError("cannot load module: its name holds a NUL character");
    }
    // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        throw HostError("cannot load module " + path + ": " +
                        (errno == ENOENT ? std::string("no such file") : std::strerror(errno)));
    }
    struct stat info {};
    std::string problem;
    // Asks about the open descriptor, not the path, so the size handed to CheckElfModule is that
    // of the file it reads.
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file (a pipe, socket or device cannot be a module)";
    }
#if defined(__linux__)
    if (problem.empty()) problem = CheckElfModule(fd, static_cast<std::uint64_t>(info.st_size));
#endif
    ::close(fd);
    // Thrown only after the close, since nothing else would close the descriptor.
    if (!problem.empty()) throw HostError("cannot load module " + path + ": " + problem);
    // RTLD_NOW resolves the module's functions at once, so a missing one fails here and not at its
    // first call. RTLD_LOCAL keeps its symbols from being used to resolve modules loaded later.
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        // The loader's message starts with the path; say it once.
        const char* error = dlerror();
        std::string why = error ? error : "";
        // rfind from position 0 tests only the start of the string. For "./a.so", the message
        // "./a.so: undefined symbol: f" becomes "undefined symbol: f"; the 2 is for the colon and
        // the blank.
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

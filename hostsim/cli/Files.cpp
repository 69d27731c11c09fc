#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "Errors.h"

namespace corvane::cli {

namespace fs = std::filesystem;

std::optional<FileId> IdentityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

std::FILE* OpenInput(const fs::path& path, const std::string& what) {
    const std::string name = what + " " + Quoted(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int error = errno;
        if (error == ENOENT) throw InputError("cannot open " + name + ": no such file");
        throw InputError("cannot open " + name + ": " + std::strerror(error));
    }
    struct stat info {};
    const char* problem = nullptr;
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        problem = "not a regular file (a pipe, socket or device cannot be read as one)";
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        problem = std::strerror(errno);
    }
    std::FILE* file = problem == nullptr ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        if (problem == nullptr) problem = std::strerror(errno);
        ::close(fd);
        throw InputError("cannot open " + name + ": " + problem);
    }
    return file;
}

void InputFiles::Add(const fs::path& path, const std::string& what) {
    if (const auto id = IdentityOf(path)) files_.emplace_back(*id, what + " " + Quoted(path));
}

std::optional<std::string> InputFiles::Find(const fs::path& path) const {
    const auto id = IdentityOf(path);
    if (!id) return std::nullopt;
    for (const auto& [file, name] : files_) {
        if (file == *id) return name;
    }
    return std::nullopt;
}

void CheckOutputNames(const std::vector<fs::path>& outputs, const InputFiles& inputs) {
    long nameMax = -1;
    fs::path lastFolder;
    for (const fs::path& output : outputs) {
        const fs::path folder = output.parent_path().empty() ? fs::path(".") : output.parent_path();
        if (nameMax < 0 || folder != lastFolder) {
            errno = 0;
            nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
            if (nameMax < 0) nameMax = NAME_MAX;
            lastFolder = folder;
        }
        const std::size_t length = output.filename().native().size();
        if (length > static_cast<std::size_t>(nameMax)) {
            throw InputError("output " + Quoted(output) + ": the file name is too long (" +
                             std::to_string(length) + " bytes; the file system takes at most " +
                             std::to_string(nameMax) + ")");
        }
        if (output.native().size() >= PATH_MAX) {
            throw InputError("output " + Quoted(output) + ": the path is too long (" +
                             std::to_string(output.native().size()) + " bytes; at most " +
                             std::to_string(PATH_MAX - 1) + ")");
        }
        std::error_code ec;
        if (fs::is_directory(output, ec)) {
            throw InputError("output " + Quoted(output) +
                             " is an existing folder; name a file to write");
        }
        if (const auto input = inputs.Find(output)) {
            throw InputError("output " + Quoted(output) + " would replace the " + *input +
                             "; write the frames elsewhere");
        }
    }
}

}  // namespace corvane::cli

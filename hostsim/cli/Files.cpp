/*
 * Opens input files, vets output names and writes outputs through temporary files. Inputs are
 * recorded by device and inode, so CheckOutputNames can tell that an output is one of them under
 * another name. It resolves links with WriteTarget and tries folders with CheckOutputFolder, which
 * makes a real TemporaryFile as a probe. A TemporaryFile is used in the order Open, write, Commit;
 * without Commit its destructor deletes the file.
 */
#include "Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "Errors.h"
#include "Interrupt.h"

namespace corvane::cli {

namespace fs = std::filesystem;

// Any failure of stat gives nothing, a forbidden folder as well as a missing file.
std::optional<FileId> IdentityOf(const fs::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) return std::nullopt;
    return FileId{info.st_dev, info.st_ino};
}

namespace {

void RefuseNul(const fs::path& path, const std::string& what) {
    if (path.native().find('\0') != std::string::npos) {
        throw InputError(what + " " + Quoted(path) + ": the name holds a NUL character");
    }
}

// A name no other writer uses at the same time: process and call both count.
// Its length does not grow with the target's, so a name the file system
// takes always has a temporary name it takes too.
fs::path TemporaryBeside(const fs::path& path) {
    // Atomic, so that threads asking at once still get different numbers.
    static std::atomic<unsigned> counter{0};
    std::string name = ".corvane-render-";
    name += std::to_string(getpid());
    name += '-';
    name += std::to_string(counter++);
    name += ".tmp";
    // Staying in the target's folder keeps both names on one file system, which rename needs.
    return path.parent_path() / name;
}

}  // namespace

std::FILE* OpenInput(const fs::path& path, const std::string& what) {
    RefuseNul(path, what);
    const std::string name = what + " " + Quoted(path);
    // Without O_NONBLOCK, opening a FIFO waits for a writer, perhaps forever.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        if (error == ENOENT) throw InputError("cannot open " + name + ": no such file");
        throw InputError("cannot open " + name + ": " + std::strerror(error));
    }
    struct stat info {};
    const char* problem = nullptr;
    // The checks look at the open descriptor, not the name, so the file checked is the file that
    // will be read even if the name changes hands.
    if (::fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (S_ISDIR(info.st_mode)) {
        problem = "it is a folder, not a file";
    } else if (!S_ISREG(info.st_mode)) {
        // The flag was only needed for the opening; reads through the returned stream should block
        // as usual.
        problem = "not a regular file (a pipe, socket or device cannot be read as one)";
    } else if (::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        problem = std::strerror(errno);
    }
    // On success the stream owns the descriptor, and the caller's fclose closes both.
    std::FILE* file = problem == nullptr ? ::fdopen(fd, "rb") : nullptr;
    if (file == nullptr) {
        // Read before close, which could overwrite errno.
        if (problem == nullptr) problem = std::strerror(errno);
        ::close(fd);
        throw InputError("cannot open " + name + ": " + problem);
    }
    return file;
}

void InputFiles::Add(const fs::path& path, const std::string& what) {
    // A path that leads to no file is skipped without an error, so inputs should exist when they
    // are added.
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

void CheckOutputFolder(const fs::path& folder) {
    const fs::path dir = folder.empty() ? fs::path(".") : folder;
    const std::string cannot = "cannot use output folder " + Quoted(dir) + ": ";
    // The nearest entry on the way that is there; links are not followed, so
    // one that leads nowhere is seen as such.
    std::error_code ec;
    fs::path existing = fs::absolute(dir, ec);
    if (ec) throw InputError(cannot + ec.message());
    struct stat info {};
    // Climbs while the entry is missing: for /a/b/c with only /a present it stops at /a. Any other
    // error, or reaching the root, ends the search with a message.
    while (::lstat(existing.c_str(), &info) != 0) {
        const int error = errno;
        if ((error != ENOENT && error != ENOTDIR) || !existing.has_relative_path()) {
            throw InputError(cannot + std::strerror(error));
        }
        existing = existing.parent_path();
    }
    // This stat follows the link and overwrites info, so the folder test below judges what the
    // link leads to.
    if (S_ISLNK(info.st_mode) && ::stat(existing.c_str(), &info) != 0) {
        const int error = errno;
        throw InputError(cannot + Quoted(existing) + " is a link to " +
                         Quoted(fs::read_symlink(existing, ec)) + ", which " +
                         (error == ENOENT ? "does not exist" : std::strerror(error)));
    }
    // Catches a plain file standing where a folder is needed.
    if (!S_ISDIR(info.st_mode)) throw InputError(cannot + Quoted(existing) + " is not a folder");
    // Made and removed as a frame's temporary file would be.
    TemporaryFile probe(existing / "probe");
    // Only the folder of the probe's path matters, as the temporary name replaces "probe". The
    // destructor removes the file after the descriptor is closed.
    const int fd = probe.Open();
    if (fd < 0) {
        throw InputError(cannot + "cannot make files in " + Quoted(existing) + ": " +
                         std::strerror(errno));
    }
    ::close(fd);
}

fs::path WriteTarget(const fs::path& output) {
    struct stat info {};
    // A name that is missing or no link is its own target. Links are resolved because rename would
    // replace the link itself.
    if (::lstat(output.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return output;
    std::error_code ec;
    fs::path target = fs::canonical(output, ec);
    if (ec) {
        std::error_code ignored;
        throw InputError("output " + Quoted(output) + " is a link to " +
                         Quoted(fs::read_symlink(output, ignored)) + ", which cannot be written (" +
                         ec.message() + "); remove the link or name another file");
    }
    return target;
}

void CheckOutputNames(std::size_t count, const std::function<fs::path(std::size_t)>& name,
                      const InputFiles& inputs) {
    long nameMax = -1;
    fs::path lastFolder;
    bool folderChecked = false;
    for (std::size_t i = 0; i < count; ++i) {
        const fs::path output = name(i);
        RefuseNul(output, "output");
        const fs::path target = WriteTarget(output);
        const fs::path folder = target.parent_path().empty() ? fs::path(".") : target.parent_path();
        // Trying a folder makes a file, so it is done only when the folder differs from the
        // previous output's; a sequence in one folder costs one trial.
        if (!folderChecked || folder != lastFolder) {
            CheckOutputFolder(folder);
            errno = 0;
            nameMax = ::pathconf(folder.c_str(), _PC_NAME_MAX);
            // pathconf also fails for a folder that is not there yet; the system's general limit
            // then stands in.
            if (nameMax < 0) nameMax = NAME_MAX;
            lastFolder = folder;
            folderChecked = true;
        }
        const std::size_t length = target.filename().native().size();
        if (length > static_cast<std::size_t>(nameMax)) {
            throw InputError("output " + Quoted(output) + ": the file name is too long (" +
                             std::to_string(length) + " bytes; the file system takes at most " +
                             std::to_string(nameMax) + ")");
        }
        // PATH_MAX counts the closing NUL, so the path itself must be at least one byte shorter.
        if (target.native().size() >= PATH_MAX) {
            throw InputError("output " + Quoted(output) + ": the path is too long (" +
                             std::to_string(target.native().size()) + " bytes; at most " +
                             std::to_string(PATH_MAX - 1) + ")");
        }
        std::error_code ec;
        if (fs::is_directory(target, ec)) {
            throw InputError("output " + Quoted(output) +
                             " is an existing folder; name a file to write");
        }
        if (const auto input = inputs.Find(target)) {
            throw InputError("output " + Quoted(output) + " would replace the " + *input +
                             "; write the frames elsewhere");
        }
    }
}

TemporaryFile::TemporaryFile(const fs::path& target)
    : target_(target), path_(TemporaryBeside(target)) {}

TemporaryFile::~TemporaryFile() {
    // The slot is set only by Open, so an unopened object has nothing to remove. The file is
    // unlinked before its slot is given up, so a signal in between still finds it registered.
    // After Commit the temporary name is gone and only the slot is released.
    if (slot_ >= 0) {
        if (!done_) ::unlink(path_.c_str());
        ForgetTemporary(slot_);
    }
}

int TemporaryFile::Open() {
    if (const fs::path folder = path_.parent_path(); !folder.empty()) {
        std::error_code ec;
        fs::create_directories(folder, ec);
        if (ec) {
            // Callers read the reason from errno, which the error_code overload does not promise
            // to set.
            errno = ec.value();
            return -1;
        }
    }
    // Known to the signal handler before the file is there.
    if (slot_ < 0) slot_ = RegisterTemporary(path_.c_str());
    // O_EXCL refuses a name that already exists, even as a link, so nothing is overwritten.
    return ::open(path_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
}

// Neither flushes nor closes the descriptor that Open returned; that is left to the caller, before
// the rename puts the file in place.
void TemporaryFile::Commit() {
    if (::rename(path_.c_str(), target_.c_str()) != 0) throw RenderError(std::strerror(errno));
    done_ = true;
}

}  // namespace corvane::cli

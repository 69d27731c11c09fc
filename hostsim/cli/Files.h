// Files the user names: inputs that must be plain files, outputs that must
// not replace an input, and the checks made on every output name before the
// first frame is rendered.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace corvane::cli {

// Which file a name leads to, links followed: two names of one file have
// the same identity.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId&) const = default;
};

// The identity of the file at `path`; nothing when there is no file.
std::optional<FileId> IdentityOf(const std::filesystem::path& path);

// Opens an input for reading. `what` names it in messages ("scene file",
// "image"). Throws InputError when it is missing, unreadable, a folder or
// anything but a regular file (a FIFO would block forever), or when its name
// holds a NUL (the system would open the name up to it: another file).
std::FILE* OpenInput(const std::filesystem::path& path, const std::string& what);

// The files a run reads, which no output may replace.
class InputFiles {
  public:
    void Add(const std::filesystem::path& path, const std::string& what);
    // The input `path` is, if any: "scene file \"s.json\"".
    std::optional<std::string> Find(const std::filesystem::path& path) const;

  private:
    std::vector<std::pair<FileId, std::string>> files_;
};

// Every name a run will write, checked before any frame: not an existing
// folder, not a link to nothing, not too long for its file system, not one of
// the inputs, in a folder where a file can be made (or can be made when it is
// missing; nothing is made until a frame is written). Throws InputError naming
// the first bad one.
// `output(i)` names the i-th of `count` outputs, so a million frames are not
// held as a million paths.
void CheckOutputNames(std::size_t count,
                      const std::function<std::filesystem::path(std::size_t)>& output,
                      const InputFiles& inputs);

// Checks that files can be made in `folder`, or in the folders that would be
// made for it, by making a temporary file in the nearest one that exists and
// removing it: permission bits do not tell (root passes them, and some file
// systems refuse anyway). Throws InputError.
void CheckOutputFolder(const std::filesystem::path& folder);

// The file that writing `output` replaces: the output itself, or the file an
// output that is a link leads to, so the link stays. Throws InputError for a
// link that leads nowhere.
std::filesystem::path WriteTarget(const std::filesystem::path& output);

// A file being written under a temporary name beside `target` (in its folder,
// which is made when missing). Until Commit renames it over the target it is
// removed when this goes away, and by a signal that ends the program.
class TemporaryFile {
  public:
    explicit TemporaryFile(const std::filesystem::path& target);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::filesystem::path& path() const { return path_; }
    // Opened for writing, created new; -1 with errno set when it cannot be.
    int Open();
    // Renames the file over the target; throws RenderError when that fails.
    void Commit();

  private:
    std::filesystem::path target_;
    std::filesystem::path path_;
    int slot_ = -1;
    bool done_ = false;
};

}  // namespace corvane::cli

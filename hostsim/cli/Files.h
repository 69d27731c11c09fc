// Files the user names: inputs that must be plain files, outputs that must
// not replace an input, and the checks made on every output name before the
// first frame is rendered.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <filesystem>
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
// anything but a regular file (a FIFO would block forever).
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
// folder, not too long for its file system, not one of the inputs. Throws
// InputError naming the first bad one.
void CheckOutputNames(const std::vector<std::filesystem::path>& outputs, const InputFiles& inputs);

}  // namespace corvane::cli

#pragma once
// Replacing a file atomically: the new content goes to a temporary file
// ".<base>.<8 chars>.tmp" (the base cut to fit the folder's name limit)
// created exclusively in the target's folder, is flushed and fsync'ed, and
// is renamed over the target, which keeps its permission bits and, where
// the system lets us, its owner. A symbolic link is written through: its
// final target is replaced and the link stays. Only a regular file is
// replaced, and a link or a file that another user may have planted in a
// shared folder is neither followed nor replaced. Mode and owner are set
// on the open file; the save fails where another user replaced the
// written file under its temporary name or the target's. On any failure
// the target is left as it was and the temporary file, where it is still
// ours, is removed.

#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pravix::project {

// Hands the content to the file, chunk by chunk.
using ByteSink = std::function<void(std::string_view chunk)>;

// `check`: the written file is looked up under its temporary name before
// the rename.
enum class AtomicStep { create, write, sync, check, rename };

// Test seam: asked before each step; a non-zero errno makes that step fail
// as if the system had returned it.
struct AtomicWriteHooks {
    std::function<int(AtomicStep)> inject;
};

// A step of writing a temporary file that failed, with the system's error
// (0 where it gave none: no free temporary name was found).
class WriteStepError : public std::runtime_error {
public:
    WriteStepError(AtomicStep step, int err);
    AtomicStep step;
    int err;
};

// Writes what `produce` sends to its sink into a new file beside `target`
// under a temporary name (created exclusively with the permission bits
// `mode`, less the umask), fsync'ed when `sync`, and returns its path: the
// caller renames or removes it. On a failure the file is removed and
// WriteStepError thrown; the producer's own errors pass through.
std::filesystem::path write_temporary_beside(const std::filesystem::path& target,
                                             const std::function<void(const ByteSink&)>& produce, bool sync,
                                             const AtomicWriteHooks* hooks = nullptr, unsigned mode = 0666);

// Writes what `produce` sends to its sink into `target`, atomically, through
// any symbolic links: while the path names a link, what the link names (a
// relative link read from the link's own folder); a link to nothing yet
// gives the file to create, in a folder that exists. In a folder that
// everyone may write to and that has the sticky bit (as /tmp), a link on
// the way, in the folders or at the end, is followed only when it belongs
// to the user who saves or to the folder's owner, whatever the system's
// own rule says; an existing file there is replaced under the same rule.
// A target that exists and is not a regular file (a folder, fifo, socket
// or device) is refused before anything is written.
// Every failure is a ProjectError of kind io (or the producer's own error).
void atomic_write(const std::filesystem::path& target, const std::function<void(const ByteSink&)>& produce,
                  const AtomicWriteHooks* hooks = nullptr);

// The same for content held whole in memory.
void atomic_write(const std::filesystem::path& target, std::string_view bytes,
                  const AtomicWriteHooks* hooks = nullptr);

// Links a write follows before it gives up, as the kernel's own limit.
inline constexpr int kMaxLinkHops = 40;

// The longest file name the folder's file system takes, in bytes.
std::size_t name_max(const std::filesystem::path& folder);

// `name` cut to at most `max_bytes` bytes, never inside a UTF-8 sequence.
std::string cut_to_bytes(std::string_view name, std::size_t max_bytes);

// The temporary file name for `target` with the given random part; the
// target's name in it is cut so the whole stays within `max_bytes`.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view random_part,
                                         std::size_t max_bytes);

// The same within the name limit of the target's folder.
std::filesystem::path temporary_path_for(const std::filesystem::path& target, std::string_view random_part);

// A temporary file name for `target` with a new random part.
std::filesystem::path temporary_path_for(const std::filesystem::path& target);

}  // namespace pravix::project

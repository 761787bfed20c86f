#include "presets/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <climits>
#include <optional>
#include <utility>

#include "field/char_class.h"
#include "field/number_text.h"

namespace {

// Distinguishes the temporary files of one process.
std::atomic<unsigned> g_tempCounter{0};

// Temporary names tried before a writer gives up. A name holds the process id and a counter, so
// it is taken only when an earlier process of the same id left its file behind.
constexpr int kTemporaryNameTries = 100;

// Makes temporary names "<stem><counter>.tmp" until `claim` takes one, and returns it; empty
// when a claim fails for another reason than a name that is taken, or no name was free.
template <class Claim>
std::string ClaimTemporaryName(const std::string& stem, Claim&& claim)
{
    for (int attempt = 0; attempt < kTemporaryNameTries; ++attempt) {
        std::string candidate = stem + IntegerText(g_tempCounter++) + ".tmp";
        if (claim(candidate)) {
            return candidate;
        }
        if (errno != EEXIST) {
            break;
        }
    }
    return std::string();
}

// The directory of `path` with its trailing slash ("" for a bare name), and the file name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

const char* DirectoryOrDot(const std::string& dir) { return dir.empty() ? "." : dir.c_str(); }

// The name under which an open file, named or not, can be linked into a directory.
std::string DescriptorPath(int fd) { return "/proc/self/fd/" + IntegerText(fd); }

// Makes a rename or link itself durable. Failures are harmless here: the file is already in
// place.
void SyncDirectory(const std::string& dir)
{
    const int fd = open(DirectoryOrDot(dir), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        (void)close(fd);
    }
}

// Reads the decimal digits at the front of `text` (at most ten) and removes them.
std::optional<long long> TakeNumber(std::string_view& text)
{
    size_t digits = 0;
    long long value = 0;
    while (digits < text.size() && IsDigit(text[digits])) {
        if (digits == 10) {
            return std::nullopt;
        }
        value = value * 10 + (text[digits] - '0');
        ++digits;
    }
    if (digits == 0) {
        return std::nullopt;
    }
    text.remove_prefix(digits);
    return value;
}

// The process that made `name`, when it is one of our temporary names for the target whose
// names begin with `prefix` (".<target>."): prefix, pid, '.', counter, ".tmp".
std::optional<pid_t> TemporaryFileOwner(std::string_view name, std::string_view prefix)
{
    if (!name.starts_with(prefix)) {
        return std::nullopt;
    }
    name.remove_prefix(prefix.size());
    const std::optional<long long> pid = TakeNumber(name);
    if (!pid || *pid <= 0 || *pid > INT_MAX || !name.starts_with('.')) {
        return std::nullopt;
    }
    name.remove_prefix(1);
    if (!TakeNumber(name) || name != ".tmp") {
        return std::nullopt;
    }
    return static_cast<pid_t>(*pid);
}

// Removes the temporary files of `base` in `dir` whose writers no longer run. A process we may
// not signal still runs (EPERM), so only ESRCH counts as gone.
void RemoveStaleTemporaries(const std::string& dir, const std::string& base)
{
    DIR* listing = opendir(DirectoryOrDot(dir));
    if (listing == nullptr) {
        return;
    }
    const std::string prefix = "." + base + ".";
    while (const dirent* entry = readdir(listing)) {
        const std::optional<pid_t> owner = TemporaryFileOwner(entry->d_name, prefix);
        if (owner && kill(*owner, 0) != 0 && errno == ESRCH) {
            (void)unlinkat(dirfd(listing), entry->d_name, 0);
        }
    }
    (void)closedir(listing);
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path, TempFile temp) : m_path(std::move(path))
{
    auto [dir, base] = SplitPath(m_path);
    if (base.empty()) {
        return;
    }
    m_dir = std::move(dir);
    // Hidden, and never of the form "<digits>.torvelle", so no slot search ever sees it.
    m_stem = m_dir + "." + base + "." + IntegerText(getpid()) + ".";
    RemoveStaleTemporaries(m_dir, base);

    if (temp == TempFile::UnnamedWherePossible) {
        const int fd = open(DirectoryOrDot(m_dir), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
        if (fd >= 0) {
            // Linking it later goes through /proc; without /proc a named file is used.
            if (access(DescriptorPath(fd).c_str(), F_OK) == 0) {
                m_fd = fd;
                m_unnamed = true;
                return;
            }
            (void)close(fd);
        }
    }
    m_tempPath = ClaimTemporaryName(m_stem, [this](const std::string& candidate) {
        m_fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        return m_fd >= 0;
    });
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Write(std::string_view data)
{
    if (m_fd < 0 || m_failed || m_flushed) {
        return false;
    }
    while (!data.empty()) {
        const ssize_t written = write(m_fd, data.data(), data.size());
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_failed = true;
            return false;
        }
        data.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

long long AtomicFileWriter::Seek(long long offset, int whence)
{
    if (m_fd < 0 || m_failed || m_flushed) {
        return -1;
    }
    const off_t position = lseek(m_fd, static_cast<off_t>(offset), whence);
    return position < 0 ? -1 : static_cast<long long>(position);
}

bool AtomicFileWriter::Commit()
{
    if (!IsOpen() || m_failed) {
        Discard();
        return false;
    }
    struct stat old {};
    if (stat(m_path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        // A mode that locked its owner out would make every later save replace it again.
        (void)SetMode((old.st_mode & 07777) | S_IRUSR | S_IWUSR);
    }
    if (!Flush() || (m_unnamed && m_tempPath.empty() && !LinkUnderTempName()) ||
        rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        Discard();
        return false;
    }
    m_tempPath.clear();
    Finish();
    return true;
}

CommitResult AtomicFileWriter::CommitNew(const std::string& path)
{
    if (!IsOpen() || m_failed || !Flush()) {
        Discard();
        return CommitResult::Failed;
    }
    int result = 0;
    if (m_unnamed) {
        result = linkat(AT_FDCWD, DescriptorPath(m_fd).c_str(), AT_FDCWD, path.c_str(),
                        AT_SYMLINK_FOLLOW);
    } else {
        result = renameat2(AT_FDCWD, m_tempPath.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
        if (result != 0 && (errno == EINVAL || errno == ENOSYS || errno == ENOTSUP)) {
            // A file system without that flag: a hard link claims the name just as well.
            result = link(m_tempPath.c_str(), path.c_str());
            if (result == 0) {
                (void)unlink(m_tempPath.c_str());
            }
        }
        if (result == 0) {
            m_tempPath.clear();
        }
    }
    if (result == 0) {
        Finish();
        return CommitResult::Done;
    }
    if (errno == EEXIST) {
        return CommitResult::NameTaken;
    }
    Discard();
    return CommitResult::Failed;
}

bool AtomicFileWriter::Flush()
{
    if (m_flushed) {
        return true;
    }
    if (m_fd < 0 || m_failed || fsync(m_fd) != 0) {
        return false;
    }
    if (!m_unnamed) {
        // Some file systems report a failed write only here.
        if (close(std::exchange(m_fd, -1)) != 0) {
            return false;
        }
    }
    m_flushed = true;
    return true;
}

bool AtomicFileWriter::SetMode(unsigned mode)
{
    const mode_t bits = static_cast<mode_t>(mode);
    return m_fd >= 0 ? fchmod(m_fd, bits) == 0 : chmod(m_tempPath.c_str(), bits) == 0;
}

bool AtomicFileWriter::LinkUnderTempName()
{
    const std::string source = DescriptorPath(m_fd);
    m_tempPath = ClaimTemporaryName(m_stem, [&source](const std::string& candidate) {
        return linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(),
                      AT_SYMLINK_FOLLOW) == 0;
    });
    return !m_tempPath.empty();
}

void AtomicFileWriter::Finish()
{
    if (m_fd >= 0) {
        (void)close(std::exchange(m_fd, -1));
    }
    m_flushed = true;
    SyncDirectory(m_dir);
}

void AtomicFileWriter::Discard()
{
    if (m_fd >= 0) {
        (void)close(std::exchange(m_fd, -1));
    }
    if (!m_tempPath.empty()) {
        (void)unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

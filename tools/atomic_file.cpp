#include "tools/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <locale.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <climits>
#include <optional>
#include <utility>

#include "tools/char_class.h"

// Listings, lookups and seeks take 64-bit offsets on every target (CMakeLists.txt defines
// _FILE_OFFSET_BITS=64): a 32-bit build without them loses the stale temporary files of a folder
// whose listing overflows, and a recording's seeks past 2 GiB.
static_assert(sizeof(off_t) == 8, "compile with -D_FILE_OFFSET_BITS=64");

namespace {

// A whole number in decimal, as the C locale writes it.
std::string IntegerText(long long value)
{
    std::array<char, 24> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}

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

// Links followed before a lookup gives up with ELOOP, as many as the kernel follows.
constexpr int kMaxLinksFollowed = 40;

// What a save to a path would replace: the name found by following links, and what is there.
struct Target {
    std::string path;
    bool exists = false;
    struct stat info {};
    int error = 0;  // the errno of the step that failed; the other fields are then meaningless
};

// 0 when the link `link` in directory `dir` may be followed, else why not. The kernel protects
// opens in the same way (fs.protected_symlinks); a save that looks its links up itself must do
// it too, or anyone could point a save by root at /etc/passwd through a link in /tmp.
int MayFollow(const std::string& dir, const struct stat& link)
{
    struct stat folder {};
    if (stat(DirectoryOrDot(dir), &folder) != 0) {
        return errno;
    }
    const bool shared = (folder.st_mode & S_ISVTX) != 0 && (folder.st_mode & S_IWOTH) != 0;
    if (shared && link.st_uid != geteuid() && link.st_uid != folder.st_uid) {
        return EACCES;
    }
    return 0;
}

// The text of the link at `path`; nullopt with errno set when it cannot be read.
std::optional<std::string> ReadLink(const std::string& path, off_t sizeHint)
{
    // Links in /proc report a size of 0: grow the buffer until the text fits with room to spare.
    std::string text(static_cast<size_t>(std::max<off_t>(sizeHint, 63)) + 1, '\0');
    for (;;) {
        const ssize_t length = readlink(path.c_str(), text.data(), text.size());
        if (length < 0) {
            return std::nullopt;
        }
        if (static_cast<size_t>(length) < text.size()) {
            text.resize(static_cast<size_t>(length));
            return text;
        }
        text.resize(text.size() * 2);
    }
}

// Follows `path` through its links to the name a save replaces. A name that does not exist is
// a target to create; whether a file can be made there shows when one is.
Target FindTarget(const std::string& path)
{
    Target target{path};
    if (path.empty()) {
        target.error = ENOENT;
        return target;
    }
    for (int followed = 0;; ++followed) {
        if (lstat(target.path.c_str(), &target.info) != 0) {
            if (errno != ENOENT) {
                target.error = errno;
            }
            return target;
        }
        if (!S_ISLNK(target.info.st_mode)) {
            target.exists = true;
            return target;
        }
        if (followed == kMaxLinksFollowed) {
            target.error = ELOOP;
            return target;
        }
        const std::string dir = SplitPath(target.path).first;
        if ((target.error = MayFollow(dir, target.info)) != 0) {
            return target;
        }
        const std::optional<std::string> text = ReadLink(target.path, target.info.st_size);
        if (!text || text->empty()) {
            target.error = text ? ENOENT : errno;
            return target;
        }
        target.path = text->front() == '/' ? *text : dir + *text;
    }
}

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

// The part of a target's name that its temporary names carry: the whole name, or for a long one
// its first bytes, cut before a UTF-8 sequence, so that ".<name>.<pid>.<n>.tmp" (27 bytes more
// at most) stays within the 255 bytes a file name may have.
constexpr size_t kTemporaryBaseBytes = 200;

std::string TemporaryBase(const std::string& base)
{
    if (base.size() <= kTemporaryBaseBytes) {
        return base;
    }
    size_t size = kTemporaryBaseBytes;
    while (size > 0 && (static_cast<unsigned char>(base[size]) & 0xC0) == 0x80) {
        --size;
    }
    return base.substr(0, size);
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

// Untranslated: the program's other messages are English.
std::string ErrorDescription(int error)
{
    static const locale_t kPlainLocale = newlocale(LC_ALL_MASK, "C", locale_t{});
    const char* text = kPlainLocale != locale_t{} ? strerror_l(error, kPlainLocale) : nullptr;
    return text != nullptr ? std::string(text) : "error " + IntegerText(error);
}

AtomicFileWriter::AtomicFileWriter(std::string path, TempFile temp) : m_path(std::move(path))
{
    // The temporary file goes beside the file that will be replaced, so that the rename stays
    // on one file system.
    const Target target = FindTarget(m_path);
    if (!Accept(target.error, target.exists, target.info.st_mode)) {
        Abandon();
        return;
    }
    auto [dir, base] = SplitPath(target.path);
    if (base.empty()) {
        // A name ending in a slash can only be a directory's.
        Fail(EISDIR);
        Abandon();
        return;
    }
    m_dir = std::move(dir);
    // Hidden, and never of the form "<digits>.torvelle", so no slot search ever sees it.
    const std::string temporaryBase = TemporaryBase(base);
    m_stem = m_dir + "." + temporaryBase + "." + IntegerText(getpid()) + ".";
    RemoveStaleTemporaries(m_dir, temporaryBase);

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
    if (m_tempPath.empty()) {
        Fail(errno);
        Abandon();
    }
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
            Fail(errno);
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
    if (position < 0) {
        Fail(errno);
        return -1;
    }
    return static_cast<long long>(position);
}

bool AtomicFileWriter::Commit()
{
    if (!IsOpen() || m_failed) {
        return Abandon();
    }
    const Target target = FindTarget(m_path);
    if (!Accept(target.error, target.exists, target.info.st_mode)) {
        return Abandon();
    }
    if (target.exists) {
        // The owner first: a change of owner clears the set-user-ID and set-group-ID bits.
        SetOwner(target.info.st_uid, target.info.st_gid);
        // A mode that locked its owner out would make every later save replace it again.
        (void)SetMode((target.info.st_mode & 07777) | S_IRUSR | S_IWUSR);
    }
    if (!Flush() || (m_unnamed && m_tempPath.empty() && !LinkUnderTempName())) {
        return Abandon();
    }
    if (rename(m_tempPath.c_str(), target.path.c_str()) != 0) {
        Fail(errno);
        return Abandon();
    }
    m_tempPath.clear();
    Finish(SplitPath(target.path).first);
    return true;
}

CommitResult AtomicFileWriter::CommitNew(const std::string& path)
{
    if (!IsOpen() || m_failed || !Flush()) {
        Abandon();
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
        Finish(SplitPath(path).first);
        return CommitResult::Done;
    }
    if (errno == EEXIST) {
        return CommitResult::NameTaken;
    }
    Fail(errno);
    Abandon();
    return CommitResult::Failed;
}

std::string AtomicFileWriter::ErrorText() const
{
    switch (m_refusal) {
    case Refusal::Folder:
        return "a folder has that name";
    case Refusal::Pipe:
        return "a named pipe has that name";
    case Refusal::Device:
        return "a device has that name";
    case Refusal::Socket:
        return "a socket has that name";
    case Refusal::None:
        break;
    }
    return m_error != 0 ? ErrorDescription(m_error) : std::string();
}

void AtomicFileWriter::Fail(int error)
{
    if (m_error == 0) {
        m_error = error;
    }
    m_failed = true;
}

bool AtomicFileWriter::Accept(int lookupError, bool exists, unsigned mode)
{
    if (lookupError != 0) {
        Fail(lookupError);
        return false;
    }
    if (!exists || S_ISREG(mode)) {
        return true;
    }
    Refusal refusal = Refusal::Device;  // a character or block device
    if (S_ISDIR(mode)) {
        refusal = Refusal::Folder;
    } else if (S_ISFIFO(mode)) {
        refusal = Refusal::Pipe;
    } else if (S_ISSOCK(mode)) {
        refusal = Refusal::Socket;
    }
    if (m_error == 0) {
        m_refusal = refusal;
    }
    Fail(refusal == Refusal::Folder ? EISDIR : EEXIST);
    return false;
}

bool AtomicFileWriter::Abandon()
{
    m_failed = true;
    Discard();
    if (m_error != 0) {
        errno = m_error;
    }
    return false;
}

bool AtomicFileWriter::Flush()
{
    if (m_flushed) {
        return true;
    }
    if (m_fd < 0 || m_failed) {
        return false;
    }
    if (fsync(m_fd) != 0) {
        Fail(errno);
        return false;
    }
    if (!m_unnamed) {
        // Some file systems report a failed write only here.
        if (close(std::exchange(m_fd, -1)) != 0) {
            Fail(errno);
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

void AtomicFileWriter::SetOwner(unsigned owner, unsigned group)
{
    const auto change = [this](uid_t user, gid_t users) {
        return m_fd >= 0 ? fchown(m_fd, user, users) == 0
                         : chown(m_tempPath.c_str(), user, users) == 0;
    };
    // Only root may give a file away; anyone may give it a group of their own. What may not be
    // kept (EPERM, or an owner this user namespace cannot name) stays this process's.
    if (!change(static_cast<uid_t>(owner), static_cast<gid_t>(group))) {
        (void)change(static_cast<uid_t>(-1), static_cast<gid_t>(group));
    }
}

bool AtomicFileWriter::LinkUnderTempName()
{
    const std::string source = DescriptorPath(m_fd);
    m_tempPath = ClaimTemporaryName(m_stem, [&source](const std::string& candidate) {
        return linkat(AT_FDCWD, source.c_str(), AT_FDCWD, candidate.c_str(),
                      AT_SYMLINK_FOLLOW) == 0;
    });
    if (m_tempPath.empty()) {
        Fail(errno);
        return false;
    }
    return true;
}

void AtomicFileWriter::Finish(const std::string& dir)
{
    if (m_fd >= 0) {
        (void)close(std::exchange(m_fd, -1));
    }
    m_flushed = true;
    SyncDirectory(dir);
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

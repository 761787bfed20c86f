#include "presets/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

#include "field/number_text.h"

namespace {

// Distinguishes the temporary files of one process.
unsigned g_tempCounter = 0;

std::string IntegerText(long long value) { return FormatFixed(static_cast<double>(value), 0); }

// The directory of `path` with its trailing slash ("" for a bare name), and the file name.
std::pair<std::string, std::string> SplitPath(const std::string& path)
{
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) {
        return {std::string(), path};
    }
    return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

// Makes the rename itself durable. Failures are harmless here: the file is already in place.
void SyncDirectory(const std::string& dir)
{
    const int fd = open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        (void)fsync(fd);
        (void)close(fd);
    }
}

}  // namespace

AtomicFileWriter::AtomicFileWriter(std::string path) : m_path(std::move(path))
{
    const auto [dir, base] = SplitPath(m_path);
    if (base.empty()) {
        return;
    }
    // Hidden, and never of the form "<digits>.torvelle", so no slot search ever sees it.
    const std::string stem = dir + "." + base + "." + IntegerText(getpid()) + ".";
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string candidate = stem + IntegerText(g_tempCounter++) + ".tmp";
        const int fd = open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_tempPath = std::move(candidate);
            break;
        }
        if (errno != EEXIST) {
            return;
        }
    }
    if (m_fd < 0) {
        return;
    }
    // A replaced preset keeps its permissions; a new one gets the usual 0666 less the umask.
    struct stat old {};
    if (stat(m_path.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
        (void)fchmod(m_fd, old.st_mode & 07777);
    }
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Write(std::string_view data)
{
    if (m_fd < 0 || m_failed) {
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

bool AtomicFileWriter::Commit()
{
    if (m_fd < 0 || m_failed) {
        Discard();
        return false;
    }
    if (fsync(m_fd) != 0) {
        Discard();
        return false;
    }
    const int fd = std::exchange(m_fd, -1);
    if (close(fd) != 0 || rename(m_tempPath.c_str(), m_path.c_str()) != 0) {
        Discard();
        return false;
    }
    m_tempPath.clear();
    SyncDirectory(SplitPath(m_path).first);
    return true;
}

void AtomicFileWriter::Discard()
{
    if (m_fd >= 0) {
        (void)close(m_fd);
        m_fd = -1;
    }
    if (!m_tempPath.empty()) {
        (void)unlink(m_tempPath.c_str());
        m_tempPath.clear();
    }
}

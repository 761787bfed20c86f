#pragma once

#include <string>
#include <string_view>

// Where a writer keeps the new contents until they are put in place.
enum class TempFile {
    // An unnamed file in the target's directory where the file system offers one (O_TMPFILE),
    // so that a process killed while writing leaves nothing behind; a named one otherwise.
    UnnamedWherePossible,
    // Always a named, hidden file beside the target.
    Named,
};

// What CommitNew did.
enum class CommitResult {
    Done,       // the file is in place under the new name
    NameTaken,  // something of that name exists; the writer keeps its contents for another try
    Failed,     // nothing was put in place and the contents are gone
};

// Writes a file as a whole. The new contents go to a fresh file in the target's directory, which
// a commit flushes to disk and puts in place with a single rename or link. Until then the target
// is untouched; a writer destroyed without a successful commit leaves no file behind.
//
// Named temporary files are called ".<name>.<pid>.<n>.tmp" after the target "<name>". Making a
// writer removes those of its target left by processes that no longer run (killed mid-save).
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path, TempFile temp = TempFile::UnnamedWherePossible);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Whether the temporary file was created.
    bool IsOpen() const { return m_fd >= 0 || !m_tempPath.empty(); }

    // Whether the contents live in an unnamed file.
    bool IsUnnamed() const { return m_unnamed; }

    // Appends to the temporary file. After a failure, or once a commit was tried, every later
    // call fails.
    bool Write(std::string_view data);

    // Moves the position of the next Write, as lseek does (SEEK_SET, SEEK_CUR, SEEK_END), so
    // that a writer may go back and fill in what it left open. Returns the new position, or
    // -1 after a failure, once a commit was tried, or for a bad offset.
    long long Seek(long long offset, int whence);

    // Flushes and renames over the target. A file that is replaced keeps its permission bits,
    // with read and write for its owner added. Returns false, and discards the contents, when
    // the writer never opened, a write failed, or any of these steps fails.
    bool Commit();

    // Flushes and puts the file in place as `path`, a name in the target's directory, only when
    // nothing of that name exists there: an existing file is never replaced. After NameTaken
    // the writer may try another name; Done and Failed end it.
    CommitResult CommitNew(const std::string& path);

private:
    bool Flush();
    bool SetMode(unsigned mode);
    // Gives the unnamed file a fresh temporary name; false when it cannot be linked.
    bool LinkUnderTempName();
    void Finish();
    void Discard();

    std::string m_path;
    std::string m_dir;       // with its trailing slash; empty for the current directory
    std::string m_stem;      // the temporary names without their counter and ".tmp"
    std::string m_tempPath;  // the named temporary file while it exists
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_failed = false;
    bool m_flushed = false;
};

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

// The system's description of the errno `error`, in English whatever the locale ("No space left
// on device").
std::string ErrorDescription(int error);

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
// The target is the file that the path names once symbolic links are followed (a chain of at
// most 40, a relative one taken from the link's own directory), so a save through a link replaces
// the file it points to and keeps the link; a dangling link's target is created. A link in a
// sticky directory that everyone may write to (/tmp) is followed only when it belongs to this
// process's user or to the directory's owner, so that no one can point a save at a file of their
// choosing. A target that is a directory, a named pipe, a device or a socket is refused and left
// as it is.
//
// Named temporary files are called ".<name>.<pid>.<n>.tmp" after the target "<name>" (of a name
// longer than 200 bytes, its first 200 or a few fewer). Making a writer removes those of its
// target left by processes that no longer run (killed mid-save).
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path, TempFile temp = TempFile::UnnamedWherePossible);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Whether the temporary file was created. When not, ErrorText says why.
    bool IsOpen() const { return m_fd >= 0 || !m_tempPath.empty(); }

    // Whether the contents live in an unnamed file.
    bool IsUnnamed() const { return m_unnamed; }

    // Appends to the temporary file. After a failure, or once a commit was tried, every later
    // call fails.
    bool Write(std::string_view data);

    // Moves the position of the next Write, as lseek does (SEEK_SET, SEEK_CUR, SEEK_END), so
    // that a writer may go back and fill in what it left open. Returns the new position, or
    // -1 after a failure or once a commit was tried. A seek that fails (a bad offset) is a
    // failure as a failed Write is: the file's contents would no longer be what was meant.
    long long Seek(long long offset, int whence);

    // Flushes and renames over the target, which is looked up again: a link may have changed
    // since the writer was made. A file that is replaced keeps its permission bits, with read
    // and write for its owner added, and its owner and group where this process may give them
    // (the owner as root, a group it belongs to). Returns false, and discards the contents, when
    // the writer never opened, a write failed, the target is refused, or any step fails.
    bool Commit();

    // Flushes and puts the file in place as `path`, a name in the target's directory, only when
    // nothing of that name exists there: an existing name of any kind (a file, a directory, a
    // link, dangling or not) is never replaced, and `path` is not followed. After NameTaken the
    // writer may try another name; Done and Failed end it.
    CommitResult CommitNew(const std::string& path);

    // Why the writer failed: the errno of the first call that failed (0 while none has), or for
    // a refused target EISDIR (a directory) or EEXIST (a named pipe, a device or a socket).
    // A writer that could not open, and a commit that failed, leave it in errno as well.
    int ErrorNumber() const { return m_error; }

    // The same as a short text: the system's description of the error, in English whatever the
    // locale ("No space left on device"), or for a refused target what has its name ("a named
    // pipe has that name"). Empty while nothing has failed.
    std::string ErrorText() const;

private:
    // What stands where the file should go, when the writer refuses to replace it.
    enum class Refusal { None, Folder, Pipe, Device, Socket };

    // Records a failure unless an earlier one was, and ends the writer's writes.
    void Fail(int error);
    // Takes what the target's lookup found; false (and a failure) when no file may go there.
    bool Accept(int lookupError, bool exists, unsigned mode);
    // Ends the writer after a failure: the temporary file goes, errno tells the failure again.
    bool Abandon();
    bool Flush();
    bool SetMode(unsigned mode);
    // Gives the temporary file the owner and group of the file it replaces, as far as allowed.
    void SetOwner(unsigned owner, unsigned group);
    // Gives the unnamed file a fresh temporary name; false when it cannot be linked.
    bool LinkUnderTempName();
    void Finish(const std::string& dir);
    void Discard();

    std::string m_path;
    std::string m_dir;       // with its trailing slash; empty for the current directory
    std::string m_stem;      // the temporary names without their counter and ".tmp"
    std::string m_tempPath;  // the named temporary file while it exists
    int m_fd = -1;
    bool m_unnamed = false;
    bool m_failed = false;
    bool m_flushed = false;
    int m_error = 0;
    Refusal m_refusal = Refusal::None;
};

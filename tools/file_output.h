#pragma once

#include <memory>
#include <string>
#include <string_view>

class AtomicFileWriter;

// Replaces the file at `path` (relative to the current directory, taken byte for byte) with
// `bytes`, as a whole: the new contents are written beside it, flushed and renamed into place,
// so that a failure (a full disk, a killed process) leaves any old file as it was. A symbolic
// link is followed and the file it points to replaced; a directory, named pipe, device or socket
// of that name is refused. Returns whether the new file is in place; when not, `error` says why
// ("No space left on device", "a folder has that name").
bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error);

// The same for a file written piece by piece (a recording): the contents grow beside the
// target, and only Commit puts them in place under its name. Until then an old file of that
// name is untouched; an output destroyed without a commit leaves nothing behind.
class FileOutput {
public:
    explicit FileOutput(const std::string& path);
    ~FileOutput();
    FileOutput(const FileOutput&) = delete;
    FileOutput& operator=(const FileOutput&) = delete;

    // Whether the file beside the target could be made; when not, nothing else succeeds.
    bool IsOpen() const;
    // Writes at the current position. After a failure every later call fails.
    bool Write(std::string_view bytes);
    // Moves the position as lseek does; returns the new position or -1, which is a failure.
    long long Seek(long long offset, int whence);
    // Flushes and renames over the target; false leaves no new file and any old one whole.
    bool Commit();

    // Why the output failed, as AtomicFileWriter says it: the errno of the first call that
    // failed (0 while none has), and a short text ("File too large", "a device has that name";
    // empty while nothing has failed).
    int ErrorNumber() const;
    std::string ErrorText() const;

private:
    std::unique_ptr<AtomicFileWriter> m_file;
};

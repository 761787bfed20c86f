#pragma once

#include <string>
#include <string_view>

// Replaces a file as a whole. The new contents go to a fresh file beside the target (same
// directory, unique name, created exclusively), which Commit flushes to disk and renames over
// the target. Until Commit succeeds the target is untouched; a writer that is destroyed
// without a successful Commit removes its temporary file.
class AtomicFileWriter {
public:
    explicit AtomicFileWriter(std::string path);
    ~AtomicFileWriter();
    AtomicFileWriter(const AtomicFileWriter&) = delete;
    AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

    // Whether the temporary file was created.
    bool IsOpen() const { return m_fd >= 0; }

    // Appends to the temporary file. After a failure every later call fails too.
    bool Write(std::string_view data);

    // Flushes, closes and renames over the target. Returns false, and removes the temporary
    // file, when the writer never opened, a write failed, or any of these steps fails.
    bool Commit();

    // The temporary file's path while it exists; empty otherwise.
    const std::string& TempPath() const { return m_tempPath; }

private:
    void Discard();

    std::string m_path;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
};

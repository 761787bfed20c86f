#include "tools/file_output.h"

#include "tools/atomic_file.h"

bool ReplaceFile(const std::string& path, std::string_view bytes, std::string& error)
{
    AtomicFileWriter file(path);
    if (file.Write(bytes) && file.Commit()) {
        return true;
    }
    error = file.ErrorText();
    return false;
}

FileOutput::FileOutput(const std::string& path) : m_file(std::make_unique<AtomicFileWriter>(path))
{
}

FileOutput::~FileOutput() = default;

bool FileOutput::IsOpen() const { return m_file->IsOpen(); }

bool FileOutput::Write(std::string_view bytes) { return m_file->Write(bytes); }

long long FileOutput::Seek(long long offset, int whence) { return m_file->Seek(offset, whence); }

bool FileOutput::Commit() { return m_file->Commit(); }

int FileOutput::ErrorNumber() const { return m_file->ErrorNumber(); }

std::string FileOutput::ErrorText() const { return m_file->ErrorText(); }

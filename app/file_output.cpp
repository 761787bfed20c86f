#include "app/file_output.h"

#include "presets/atomic_file.h"

bool ReplaceFile(const std::string& path, std::string_view bytes)
{
    AtomicFileWriter file(path);
    return file.Write(bytes) && file.Commit();
}

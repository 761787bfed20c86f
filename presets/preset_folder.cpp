#include "presets/preset_folder.h"

#include <utility>

namespace {

std::string& Folder()
{
    static std::string folder;
    return folder;
}

}  // namespace

void SetPresetFolder(std::string folder)
{
    // "dir/" and "dir" name the same folder; SettingsFileName adds the one slash.
    while (folder.size() > 1 && folder.back() == '/') {
        folder.pop_back();
    }
    Folder() = std::move(folder);
}

const std::string& PresetFolder() { return Folder(); }

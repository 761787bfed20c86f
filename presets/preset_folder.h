#pragma once

#include <string>

// The folder that holds every preset. A host sets it once at start, before the first preset is
// read or written; "" (the default) is the current directory. A settings file's name is taken
// relative to this folder (SettingsFileName).
void SetPresetFolder(std::string folder);
const std::string& PresetFolder();

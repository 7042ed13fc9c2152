// General host services: feature switches, file names and file opening.
#pragma once

#include <cstdio>
#include <string>

void svRegisterFeature(const std::string& name, int defaultValue);
bool svIsFeatureRegistered(const std::string& name);
int svIsFeatureEnabled(const std::string& name);  // nonzero when on; 0 for an unknown switch
void svSetFeature(const std::string& name, int value);  // for users and tests

// The full path of a file name (relative names are taken from the current folder).
std::u16string ioExpandFileName(const std::u16string& name);
// Opens a file with a C mode text ("w", "r+", "r"); null when it cannot be opened.
std::FILE* ioFopenErrorChk(const std::u16string& path, const char* mode);

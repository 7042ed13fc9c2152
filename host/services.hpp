// General host services: feature switches, file-name expansion and file opening. Everything
// else the library does with files it does itself, over the operating system (files/).
#pragma once

#include <cstdio>
#include <string>

// Registers a feature switch with its default (nonzero: on); the host keeps its value.
void svRegisterFeature(const std::string& name, int defaultValue);
// Whether a switch of that name has been registered.
bool svIsFeatureRegistered(const std::string& name);
// The switch's value: nonzero when on; 0 for an unknown switch.
int svIsFeatureEnabled(const std::string& name);
// Sets a registered switch (for users and tests).
void svSetFeature(const std::string& name, int value);

// The full path of a file name, relative names taken from the current folder. A byte of the
// platform's path that is not part of valid UTF-8 comes back as the lone surrogate U+DC00 + byte,
// so that every path converts back to its bytes without loss.
std::u16string ioExpandFileName(const std::u16string& name);
// Opens a file with a C mode text ("w", "r+", "r"); null when it cannot be opened.
std::FILE* ioFopenErrorChk(const std::u16string& path, const char* mode);

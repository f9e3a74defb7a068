#pragma once
#include <string>

// A fresh folder of the system's temporary files that only this user may
// read, named "flashwright-cli-" and a random part; empty when none could be
// made. UTF-8.
std::string MakePrivateFolder();

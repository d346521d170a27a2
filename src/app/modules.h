#pragma once

#include <QString>

// The program file or library an address lies in, and where it was loaded:
// what the last-chance report names (modules_posix.cpp, modules_windows.cpp).
namespace Modules {

bool find(const void *address, QString *file, quintptr *base);

} // namespace Modules

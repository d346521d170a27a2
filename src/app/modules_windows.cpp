#include "modules.h"

#include <windows.h>

namespace Modules {

bool find(const void *address, QString *file, quintptr *base)
{
    HMODULE module = nullptr;
    if (!address
        || !GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                               static_cast<const wchar_t *>(address), &module))
        return false;
    wchar_t name[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, name, MAX_PATH);
    if (!length)
        return false;
    *file = QString::fromWCharArray(name, int(length));
    // A module's handle is the address it was loaded at.
    *base = quintptr(module);
    return true;
}

} // namespace Modules

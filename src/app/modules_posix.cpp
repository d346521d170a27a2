#include "modules.h"

#include <dlfcn.h>

namespace Modules {

bool find(const void *address, QString *file, quintptr *base)
{
    Dl_info info;
    if (!address || !dladdr(address, &info) || !info.dli_fname)
        return false;
    *file = QString::fromLocal8Bit(info.dli_fname);
    *base = quintptr(info.dli_fbase);
    return true;
}

} // namespace Modules

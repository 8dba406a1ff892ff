/*
 * Finds an already loaded function by name and returns the interface it answers.
 */
#include "debug_iface_loader.h"

#include <dlfcn.h>

namespace zmDebugDraw {

BaseIFace *loadIFace(const char *name)
{
    if (!name)
        return nullptr;
    void *sym = dlsym(RTLD_DEFAULT, name);
    if (!sym)
        return nullptr;
    using Getter = BaseIFace *(*)();
    Getter get;
    static_assert(sizeof(get) == sizeof(sym), "function and data pointers differ");
    // Copies the bytes because dlsym answers a data pointer, not a function pointer.
    __builtin_memcpy(&get, &sym, sizeof(get));
    return get();
}

} // namespace zmDebugDraw

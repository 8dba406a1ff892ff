#include "simple_api/iges/iges_converters_internal.h"

namespace ks {

int iges_convert(std::FILE *fp, int type, ks_iges_de *de, int flag, ks_ob **out)
{
    (void)fp;
    (void)type;
    (void)de;
    (void)flag;
    if (!out)
        return -1;
    *out = nullptr;
    // No entity type has a converter yet: every entity makes no object.
    return 0;
}

} // namespace ks

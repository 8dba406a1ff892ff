// Crossings of trimming edges with faces of the other side turned into
// face/face data.
#include "boolean/crossings_to_face_data.h"

extern "C" {

int ks_tef_to_ff(ks_tefxdh *, ks_tefxdh *, int *, ks_ffxdh *, int)
{
    return 8;
}

} // extern "C"

// Removal of edge-on-face crossings.
#include "boolean/closed_forms/edge_on_face_removal.h"

extern "C" {
void ks_ffxh_rem_eof(ks_fAfBxd **) {}
}

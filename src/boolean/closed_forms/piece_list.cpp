// Intersection pieces of the closed-form builders.
#include "boolean/closed_forms/piece_list.h"

extern "C" {
ks_xff_piece *ks_ffxdl_add_bs(ks_spline *, ks_spline *, ks_spline *, int, int, int, int, int, int, int, double,
                              double, double, ks_xff_piece **list)
{
    return list ? *list : nullptr;
}
ks_xff_piece *ks_ffxdl_reorder(ks_xff_piece *list) { return list; }
int ks_ffxdl_to_tedl(ks_xff_piece *, KS_TEDL **, KS_TEDL **) { return 1; }
void ks_db_xff_pieces(ks_xff_piece *) {}
}

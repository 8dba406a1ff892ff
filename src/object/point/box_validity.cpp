/*
 * Tells whether a cached box holds bounds, and exchanges its first two coordinates in both corners
 * or, without valid bounds, in neither.
 */
#include "object/point/box_validity.h"

extern "C" {

int ks_q_box_valid(const ks_mmbox *box)
{
    return box && box->min && box->max && box->min[0] <= box->max[0] ? 1 : 0;
}

void ks_box_swap_uv(ks_mmbox *box)
{
    if (!ks_q_box_valid(box))
        return;
    double t = box->min[0];
    box->min[0] = box->min[1];
    box->min[1] = t;
    t = box->max[0];
    box->max[0] = box->max[1];
    box->max[1] = t;
}

} // extern "C"

/*
 * Answers null for every face and flag, reading neither argument.
 */
#include "boolean/face_copy.h"

extern "C" ks_face *ks_face_copy(ks_face *face, int flag)
{
    (void)face;
    (void)flag;
    return nullptr;
}

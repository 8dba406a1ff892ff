// The closed-form builders of the analytic face pairs by surface types.
#include "boolean/face_face/closed_form_builders_internal.h"

ks_xff_builder ks_xff_builder_for(int tA, int tB)
{
    (void)tA;
    (void)tB;
    return ks_xff_builder{nullptr, false, false};
}

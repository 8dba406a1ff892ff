#include "boolean/face_shell_edits.h"

// The natural-boundary builder this needs is not part of this build; the
// documented failure answer keeps callers on their failure paths.
ks_face *ks_face_srf(struct ks_surface *srf) {
    (void)srf;
    return nullptr;
}

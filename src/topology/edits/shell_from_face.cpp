// Shells over faces and parts over shells.
#include "topology/edits/shell_from_face.h"

#include "topology/edits/face_shell_edits.h"
#include "topology/classification/shell_containment.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "topology/records/topology_builders.h"

extern "C" ks_shell *ks_sh_face(ks_face *face)
{
    // A face already in a shell would end up owned twice.
    if (!face || ks_id_object(face) != KS_FACE_ID || face->owner)
        return nullptr;
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, face);
    if (!sh)
        return nullptr;
    ks_sh_set_outer(sh);
    return sh;
}

extern "C" ks_shell *ks_sh_srf(struct ks_surface *srf)
{
    if (!srf)
        return nullptr;
    // The shell first: once the face exists the surface is clamped for good,
    // so nothing may fail after it.
    ks_shell *sh = ks_bld_sh(nullptr, nullptr, nullptr, 0, nullptr);
    if (!sh)
        return nullptr;
    ks_face *face = ks_face_srf(srf);
    if (!face) {
        ks_ob *ob = sh;
        ks_delete(&ob);
        return nullptr;
    }
    sh->face0 = face;
    face->owner = sh;
    ks_sh_set_outer(sh);
    return sh;
}

extern "C" ks_part *ks_part_sh(ks_shell *shell)
{
    if (!shell || ks_id_object(shell) != KS_SHELL_ID || shell->owner)
        return nullptr;
    return ks_bld_part(nullptr, nullptr, nullptr, shell);
}

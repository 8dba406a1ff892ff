// Deep copy of a shell: the faces are copied one by one and the twin links
// between them are made again among the copies.
#include "topology/records/shell_copy.h"

#include "topology/records/face_copy_internal.h"
#include "object/model/class_registry.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/topology_ring_internal.h"
#include "topology/records/topology_builders.h"

extern "C" ks_shell *ks_sh_copy(ks_shell *shell)
{
    if (!shell || ks_id_object(shell) != KS_SHELL_ID)
        return nullptr;
    const long long faces = ks::ring_length(shell->face0);
    if (faces < 0)
        return nullptr;
    long long n = 0;
    ks_face *f = shell->face0;
    for (long long i = 0; i < faces; ++i, f = f->next) {
        const long long k = ks::face_edge_count(f);
        if (k < 0)
            return nullptr;
        n += k;
    }

    ks::te_copy_pair *pairs = nullptr;
    if (n > 0) {
        pairs = ks::alloc_pairs(n);
        if (!pairs)
            return nullptr;
    }
    // Made without owner so that deleting it on a failure leaves the
    // source's part alone; the owner is set once the copy is whole.
    ks_shell *copy = ks_bld_sh(nullptr, nullptr, nullptr, shell->outer, nullptr);
    ks_ob *gone = copy;
    bool ok = copy != nullptr;
    if (ok && shell->box && shell->box->min && shell->box->max && shell->box->min[0] <= shell->box->max[0]) {
        copy->box = ks_bld_mmbox(3);
        ok = copy->box != nullptr;
        if (ok)
            ks_box_copy(shell->box, copy->box, 3);
    }
    long long made = 0;
    f = shell->face0;
    for (long long i = 0; ok && i < faces; ++i, f = f->next) {
        ks_face *fc = ks::copy_face_recording(f, pairs, &made);
        if (!fc) {
            ok = false;
            break;
        }
        ks::link_last(&copy->face0, fc);
        fc->owner = copy;
    }
    if (!ok) {
        ks_delete(&gone);
        ks::free_pairs(&pairs, n);
        return nullptr;
    }
    ks::relink_twins(pairs, made);
    ks::free_pairs(&pairs, n);
    copy->owner = shell->owner;
    return copy;
}

// Prepared stand-ins for the trimming edges' p-curves while a face or a
// shell is tessellated.
//
// The mesher cuts a face's boundary along iso lines with the ray solves of
// the parameter plane, which find one crossing per spline and so count on
// p-curves whose splines are monotone in u and in v (a prepared trimming
// edge, mono 1); it also splits boundary edges at the splines' joints and
// bounds them by the splines' boxes.  A host may build faces whose edges
// are not prepared (mono 0): a whole circle as one spline crosses most iso
// lines twice.  The booleans prepare such edges in place (ks_set_face_mono);
// the mesher leaves the caller's face as it came instead: while the holder
// lives, each such edge holds a copy of its p-curve divided into monotone
// pieces as ks_set_face_mono would divide it (the same curve and the same
// parameters, so that every mesh record naming the edge and a p-curve
// parameter stays true of the original), with mono as the preparation left
// it.  The holder puts the originals and the flags back when it goes, frees
// the copies and marks the loops' cached boxes stale.  A loop the mesher
// reverses meanwhile (ks_tss_face's normalisation) reverses the copy; the
// original is then reversed too, as it would have been in place.
//
// A p-curve that runs past its surface's domain (in a direction that is not
// periodic) by no more than its edge's pe_tol gets a stand-in too, prepared
// or not: a copy whose control points outside the domain are moved onto it
// (the same knots and parameters, each point within pe_tol of the
// original's), so that the loop touches the domain's side where it should
// and does not cross it twice a hair apart.
#ifndef KS_TESSELLATE_FACE_TSS_PREPARED_PEDGES_INTERNAL_H
#define KS_TESSELLATE_FACE_TSS_PREPARED_PEDGES_INTERNAL_H

#include <cstdint>

#include "object/topology/topology_records.h"
#include "tessellate/face/tss_face_scratch_internal.h"

namespace tss_face {

class PreparedPedges {
  public:
    PreparedPedges() = default;
    PreparedPedges(const PreparedPedges &) = delete;
    PreparedPedges &operator=(const PreparedPedges &) = delete;
    ~PreparedPedges() { restore(); }

    // Stand-ins for every trimming edge with mono 0 and a p-curve of the
    // face (of every face of the shell), and for every p-curve just past
    // its surface's domain.  0 done (also when there is none);
    // -1 when memory runs out or a preparation fails (reported through the
    // error hook): everything is put back at once.  Once per holder.
    int take(ks_face *face);
    int take(ks_shell *shell);

  private:
    struct Held {
        ks_tedge *te;
        ks_curve *original;
        int mono, revedge;
    };
    HookArray<Held> held_;
    int64_t count_ = 0;

    int take_faces(ks_face *first, bool ring);
    void restore();
};

} // namespace tss_face

#endif

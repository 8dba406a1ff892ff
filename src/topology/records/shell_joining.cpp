// Faces added to shells and shells joined, along free trimming edges.
#include "topology/records/shell_joining.h"

#include <algorithm>
#include <cmath>

#include "topology/classification/shell_containment.h"
#include "topology/records/topology_queries.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object/point/box.h"
#include "object/topology/ring_walk_internal.h"

namespace {

// The number of faces of a whole ring from face0 whose prev links agree
// with the next links; -1 for a broken ring, 0 for none.
long long whole_ring(ks_face *face0)
{
    if (!face0)
        return 0;
    bool closed = false;
    const long long n = ks_topo::members_along(face0, &ks_face::next, &closed);
    if (!closed)
        return -1;
    ks_face *f = face0;
    for (long long i = 0; i < n; ++i, f = f->next)
        if (!f->prev || f->prev->next != f)
            return -1;
    return n;
}

// A face that may be put into a shell: of no shell and alone in its ring.
bool loose(const ks_face *f)
{
    return !f->owner && (!f->next || f->next == f) && (!f->prev || f->prev == f);
}

bool finite_tols(double tol, double tol2) { return std::isfinite(tol) && std::isfinite(tol2); }

// Appends the loose face f to the shell's ring (before face0).
void append_face(ks_shell *s, ks_face *f)
{
    f->owner = s;
    if (!s->face0) {
        f->next = f->prev = f;
        s->face0 = f;
        return;
    }
    ks_face *last = s->face0->prev;
    f->prev = last;
    f->next = s->face0;
    last->next = f;
    s->face0->prev = f;
}

// Unlinks f from its (whole) ring and puts it just before g.
void move_before(ks_face *f, ks_face *g)
{
    f->prev->next = f->next;
    f->next->prev = f->prev;
    f->next = g;
    f->prev = g->prev;
    g->prev->next = f;
    g->prev = f;
}

// The join count of face against every face of the shell in counting mode
// and the largest deviation among the faces that would join.
int count_joins(ks_shell *s, long long faces, ks_face *face, double tol, double tol2, int method, int samples,
                rma_overlap_fn pre, rma_overlap_done_fn post, rma_split_fn split, void *user, double *dev)
{
    int total = 0;
    *dev = 0.0;
    ks_face *g = s->face0;
    for (long long i = 0; i < faces; ++i, g = g->next) {
        double d = 0.0;
        const int j = rma_join_face_face(g, face, tol, tol2, method, samples, 1, &d, pre, post, split, user);
        if (j > 0) {
            total += j;
            *dev = std::max(*dev, d);
        }
    }
    return total;
}

} // namespace

extern "C" int ks_sh_edge_notwin(ks_shell *shell, ks_face **last, ks_face **first)
{
    if (last)
        *last = nullptr;
    if (first)
        *first = nullptr;
    if (!shell)
        return 0;
    const long long n = whole_ring(shell->face0);
    if (n <= 0)
        return 0;
    int found = 0;
    ks_face *head = nullptr, *tail = nullptr;
    ks_face *f = shell->face0;
    for (long long i = 0; i < n; ++i) {
        ks_face *next = f->next;
        if (ks_n_face_null_twin(f, 1) > 0) {
            // The faces found so far lead the ring from head; the unvisited
            // ones follow them, so putting f in front leaves the walk alone.
            if (head && f != head)
                move_before(f, head);
            head = f;
            if (!tail)
                tail = f;
            shell->face0 = f;
            ++found;
        }
        f = next;
    }
    if (last)
        *last = head;
    if (first)
        *first = tail;
    return found;
}

extern "C" int ks_sh_face_flip_test(ks_shell *shell, ks_face *face, double tol, double tol2, int method,
                                    int samples, double *dev, int *flip, rma_overlap_fn pre,
                                    rma_overlap_done_fn post, rma_split_fn split, void *user)
{
    if (face && flip)
        *flip = face->flipnorm;
    if (!shell || !face || !finite_tols(tol, tol2))
        return 0;
    const long long faces = whole_ring(shell->face0);
    if (faces <= 0)
        return 0;
    if (!pre) {
        method = 0;
        samples = 5;
    }
    const int entry = face->flipnorm;
    double D = 0.0, Dinv = 0.0;
    const int J = count_joins(shell, faces, face, tol, tol2, method, samples, pre, post, split, user, &D);
    face->flipnorm = entry ? 0 : 1;
    const int Jinv = count_joins(shell, faces, face, tol, tol2, method, samples, pre, post, split, user, &Dinv);
    face->flipnorm = entry;

    if (J < 1 && Jinv < 1)
        return 0;
    bool keep; // the current orientation
    if (J == 0)
        keep = false;
    else if (Jinv == 0)
        keep = true;
    else if (J == Jinv)
        keep = D <= Dinv;
    else {
        const double hi = std::max(D, Dinv), lo = std::min(D, Dinv);
        if (hi >= KS_tol_dist && lo / hi <= 0.001)
            keep = D <= Dinv;
        else
            keep = Jinv <= J;
    }
    if (flip)
        *flip = keep ? entry : (entry ? 0 : 1);
    if (dev)
        *dev = std::max(*dev, keep ? D : Dinv);
    return keep ? J : Jinv;
}

extern "C" int ks_sh_add_joined_face(ks_shell *shell, ks_face *face, double tol, double tol2, int method,
                                     int samples, int *zero, rma_overlap_fn pre, rma_overlap_done_fn post,
                                     rma_split_fn split, void *user)
{
    if (zero)
        *zero = 0;
    // A face already in a ring would leave that ring pointing into the
    // shell's once appended.
    if (!shell || !face || !loose(face) || !finite_tols(tol, tol2))
        return 0;
    const long long faces = whole_ring(shell->face0);
    if (faces < 0)
        return 0;
    if (faces == 0) {
        append_face(shell, face);
        ks_boxdel(shell);
        ks_sh_set_outer(shell);
        return -1;
    }
    int joined = 0;
    ks_face *g = shell->face0;
    for (long long i = 0; i < faces; ++i, g = g->next) {
        double d = 0.0;
        const int j = rma_join_face_face(g, face, tol, tol2, method, samples, 0, &d, pre, post, split, user);
        if (j > 0)
            joined += j;
    }
    if (joined > 0) {
        append_face(shell, face);
        // The cached box does not hold the new face.
        ks_boxdel(shell);
        ks_sh_set_outer(shell);
    }
    return joined;
}

extern "C" int ks_sh_join_face_e(ks_shell *shell, ks_face *face, double tol, double tol2, int method,
                                 int samples, int *zero)
{
    if (zero)
        *zero = 0;
    if (!shell || !face || !loose(face) || !finite_tols(tol, tol2))
        return 0;
    const int entry = face->flipnorm;
    if (shell->face0) {
        int flip = entry;
        if (ks_sh_face_flip_test(shell, face, tol, tol2, 0, 5, nullptr, &flip, nullptr, nullptr, nullptr,
                                 nullptr) > 0)
            face->flipnorm = flip;
    }
    const int r = ks_sh_add_joined_face(shell, face, tol, tol2, method, samples, zero, nullptr, nullptr, nullptr,
                                        nullptr);
    // A face left out keeps the orientation it came with.
    if (r == 0)
        face->flipnorm = entry;
    return r;
}

extern "C" int ks_sh_join_sh(ks_shell *shell1, ks_shell *shell2, double tol, int *zero)
{
    if (zero)
        *zero = 0;
    // One shell twice would have its ring appended to itself.
    if (!shell1 || !shell2 || shell1 == shell2 || !std::isfinite(tol))
        return 0;
    tol = std::max(tol, KS_tol_dist);
    if (whole_ring(shell1->face0) <= 0 || whole_ring(shell2->face0) <= 0)
        return 0;
    ks_mmbox *box1 = ks_box(shell1);
    ks_mmbox *box2 = ks_box(shell2);
    if (!box1 || !box2 || !ks_box_Xover(box1, box2, tol, 3))
        return 0;
    ks_face *last1 = nullptr, *first1 = nullptr, *last2 = nullptr, *first2 = nullptr;
    const int n1 = ks_sh_edge_notwin(shell1, &last1, &first1);
    const int n2 = ks_sh_edge_notwin(shell2, &last2, &first2);
    if (n1 <= 0 || n2 <= 0)
        return 0;

    int joined = 0;
    ks_face *p = last1;
    for (int i = 0; i < n1; ++i, p = p->next) {
        const ks_mmbox *pb = ks_box(p);
        if (!pb || !ks_box_Xover(pb, box2, tol, 3))
            continue;
        ks_face *q = last2;
        for (int k = 0; k < n2; ++k, q = q->next) {
            const ks_mmbox *qb = ks_box(q);
            if (!qb || !ks_box_Xover(qb, pb, tol, 3))
                continue;
            double d = 0.0;
            const int j = rma_join_face_face(p, q, tol, tol, 0, 10, 0, &d, nullptr, nullptr, nullptr, nullptr);
            if (j > 0)
                joined += j;
        }
    }
    if (joined <= 0)
        return joined;

    // Joining changed no face's geometry: both boxes still hold.
    ks_box_box_join(box1, box2, box1, 3);
    ks_face *head = shell2->face0;
    ks_face *tail = head->prev;
    for (ks_face *f = head;; f = f->next) {
        f->owner = shell1;
        if (f == tail)
            break;
    }
    ks_face *end1 = shell1->face0->prev;
    end1->next = head;
    head->prev = end1;
    tail->next = shell1->face0;
    shell1->face0->prev = tail;
    shell2->face0 = nullptr;
    ks_boxdel(shell2);
    ks_sh_set_outer(shell2);
    ks_sh_set_outer(shell1);
    return joined;
}

// What a boolean's result holds from its operands unchanged: faces with
// the same surface and loops, and loops of a cut face on an operand face's
// surface.  The answer check takes them as they came (the operation did
// not touch them) and checks the rest.
#include "boolean/shell_ops/unchanged_faces_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "object/model/generic.h"
#include "object/topology/topology_ring_internal.h"
#include "object/topology/tedge_accessors.h"
#include "object/point/box.h"
#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "topology/records/topology_queries.h"

namespace {

constexpr long kRingLimit = 1L << 26;

template <class F> void each_face(ks_shell *s, F f)
{
    ks::ring_each(s->face0, f);
}

void mix_key(std::uint64_t &h, const void *p, size_t n)
{
    const unsigned char *b = static_cast<const unsigned char *>(p);
    for (size_t i = 0; i < n; ++i)
        h = (h ^ b[i]) * 1099511628211ull;
}

// Keys for finding the operand face (or surface, or loop) a face of the
// result may be: equal ones have equal keys, 0 says nothing can be.
std::uint64_t surface_key(const ks_surface *srf)
{
    if (!srf)
        return 0;
    std::uint64_t h = 1469598103934665603ull;
    const int shape[7] = {srf->dim, srf->mu, srf->mv, srf->nu, srf->nv, srf->ratu, srf->ratv};
    mix_key(h, shape, sizeof shape);
    // The first and last control points, rounded so that surfaces the
    // comparison takes as equal within its tolerance mostly meet.
    const int dimh = KS_SRF_DIMH(srf);
    for (const ks_snode *n : {srf->node0, srf->noden}) {
        double c[4] = {0.0, 0.0, 0.0, 0.0};
        for (int k = 0; n && n->Pw && k < dimh && k < 4; ++k)
            c[k] = std::round(n->Pw[k] * 1e6);
        mix_key(h, c, sizeof c);
    }
    return h;
}

std::uint64_t face_key(ks_face *f)
{
    std::uint64_t h = surface_key(f->srf);
    if (!h)
        return 0;
    long loops = 0;
    for (ks_boundary *b = f->ob; b && loops < kRingLimit; b = b->next == f->ob ? nullptr : b->next)
        ++loops;
    mix_key(h, &loops, sizeof loops);
    return h;
}

// A loop's key: its edge count and the start of its first edge's p-curve
// (equal loops start alike: the comparison walks both from their first
// edges).
std::uint64_t loop_key(ks_boundary *b)
{
    std::uint64_t h = 1469598103934665603ull;
    long edges = 0;
    for (ks_tedge *te = b->te0; te && edges < kRingLimit; te = te->next == b->te0 ? nullptr : te->next)
        ++edges;
    mix_key(h, &edges, sizeof edges);
    double uv[2] = {0.0, 0.0};
    const ks_tedge *te = b->te0;
    if (te && te->pedge && te->pedge->bs0 && te->pedge->bs0->node0 && te->pedge->bs0->node0->Pw) {
        const ks_spline *bs = te->pedge->bs0;
        const double w = bs->rat ? bs->node0->Pw[KS_BS_DIMH(bs) - 1] : 1.0;
        // Rounded, so that loops the comparison takes as equal within its
        // tolerance mostly meet.
        for (int k = 0; k < 2 && k < bs->dim; ++k)
            uv[k] = std::round(bs->node0->Pw[k] / (bs->rat == 1 || w == 0.0 ? 1.0 : w) * 1e6);
    }
    mix_key(h, uv, sizeof uv);
    return h;
}

// Bit for bit: two doubles the same number (NaN never is), two blocks of
// them the same.
bool same_bits(const double *a, const double *b, int n)
{
    for (int i = 0; i < n; ++i)
        if (!(a[i] == b[i]))
            return false;
    return true;
}

// A spline's form is worked out from its knots and control points when
// first asked for, and unknown (-2) until then: a copy the run asked for
// its form and the operand it copied, which nothing asked, differ there
// alone.  Known forms must agree.
bool same_form(int a, int b)
{
    return a == b || a == -2 || b == -2;
}

// The same spline: form, degree, spans, weights, every knot and control
// point the same number.
bool same_spline(const ks_spline *a, const ks_spline *b)
{
    if (!a || !b || a->dim != b->dim || a->ctype != b->ctype || a->m != b->m || a->n != b->n ||
        a->rat != b->rat || !same_form(a->form, b->form) || !a->node0 || !b->node0)
        return false;
    const ks_cnode *x = a->node0, *y = b->node0;
    while (x->prev && y->prev) {
        x = x->prev;
        y = y->prev;
    }
    const int dimh = KS_BS_DIMH(a);
    long steps = 0;
    for (; x && y && steps < kRingLimit; x = x->next, y = y->next, ++steps)
        if ((x == a->noden) != (y == b->noden) || (x == a->node0) != (y == b->node0) || !x->t != !y->t ||
            (x->t && !(*x->t == *y->t)) || !x->Pw != !y->Pw || (x->Pw && !same_bits(x->Pw, y->Pw, dimh)))
            return false;
    return !x && !y;
}

bool same_curve(const ks_curve *a, const ks_curve *b)
{
    if (!a || !b)
        return a == b;
    if (a->dim != b->dim || a->nbs != b->nbs || a->nbs <= 0 || !a->bs0 || !b->bs0)
        return false;
    const ks_spline *x = a->bs0, *y = b->bs0;
    for (int i = 0; i < a->nbs; ++i, x = x->next, y = y->next)
        if (!x || !y || !same_spline(x, y))
            return false;
    return true;
}

// The same surface: shape, forms, poles, and every knot and control point
// of the node grid the same number.
bool same_surface(const ks_surface *a, const ks_surface *b)
{
    if (!a || !b || a->dim != b->dim || a->mu != b->mu || a->mv != b->mv || a->nu != b->nu || a->nv != b->nv ||
        a->ratu != b->ratu || a->ratv != b->ratv || a->formu != b->formu || a->formv != b->formv ||
        a->poleu != b->poleu || a->polev != b->polev || !a->node0 || !b->node0)
        return false;
    const ks_snode *ra = a->node0, *rb = b->node0;
    while (ra->uprev && rb->uprev) {
        ra = ra->uprev;
        rb = rb->uprev;
    }
    while (ra->vprev && rb->vprev) {
        ra = ra->vprev;
        rb = rb->vprev;
    }
    if (ra->uprev || rb->uprev || ra->vprev || rb->vprev)
        return false;
    const int dimh = KS_SRF_DIMH(a);
    long steps = 0;
    for (; ra || rb; ra = ra->vnext, rb = rb->vnext) {
        if (!ra || !rb)
            return false;
        for (const ks_snode *x = ra, *y = rb; x || y; x = x->unext, y = y->unext) {
            if (!x || !y || ++steps > kRingLimit || !x->u != !y->u || !x->v != !y->v ||
                (x->u && !(*x->u == *y->u)) || (x->v && !(*x->v == *y->v)) || !x->Pw != !y->Pw ||
                (x->Pw && !same_bits(x->Pw, y->Pw, dimh)))
                return false;
        }
    }
    return true;
}

// The same loop: the same trimming edges from its first one on (their
// tolerances, flags and curves, the 3-D curve wherever a twin holds it).
bool same_loop(ks_boundary *a, ks_boundary *b)
{
    if (a->btype != b->btype || !a->te0 || !b->te0)
        return false;
    ks_tedge *x = a->te0, *y = b->te0;
    long steps = 0;
    do {
        if (!(x->e_tol == y->e_tol) || !(x->pe_tol == y->pe_tol) || x->revedge != y->revedge ||
            x->gcon != y->gcon || x->mono != y->mono || !same_curve(x->pedge, y->pedge) ||
            !same_curve(ks_edge_of_te(x), ks_edge_of_te(y)))
            return false;
        x = x->next;
        y = y->next;
    } while (x && y && x != a->te0 && y != b->te0 && ++steps < kRingLimit);
    return x == a->te0 && y == b->te0;
}

// Whether g is the face f as it came: the same surface and the same loops
// of the same trimming edges, bit for bit (a copy is).  The faces' sides
// are judged by the caller.
bool same_face(ks_face *g, ks_face *f)
{
    if (!g->srf || !f->srf || g->ftype != f->ftype || !g->ob || !f->ob || !same_surface(g->srf, f->srf))
        return false;
    ks_boundary *a = g->ob, *b = f->ob;
    long steps = 0;
    do {
        if (!same_loop(a, b))
            return false;
        a = a->next;
        b = b->next;
    } while (a && b && a != g->ob && b != f->ob && ++steps < kRingLimit);
    return a == g->ob && b == f->ob;
}

struct OperandFace {
    std::uint64_t key;
    ks_face *face;
    int operand, index;
};

} // namespace

namespace ks {

bool faces_inward(const ks_shell *shell, const ks_face *f)
{
    return (f->flipnorm != 0) != (shell->outer < 0);
}

bool match_faces(BooleanOp op, ks_shell *A, ks_shell *B, ks_shell *R, zm::vector<FaceMatch> &matches,
                 zm::vector<char> &kept_a, zm::vector<char> &kept_b)
{
    zm::vector<OperandFace> list;
    ks_shell *operands[2] = {A, B};
    zm::vector<char> *kept[2] = {&kept_a, &kept_b};
    for (int o = 0; o < 2; ++o) {
        int i = 0;
        bool memory = true;
        each_face(operands[o], [&](ks_face *f) {
            memory = memory && list.push_back({face_key(f), f, o, i++}) && kept[o]->push_back(0);
        });
        if (!memory)
            return false;
    }
    std::sort(list.data(), list.data() + list.size(),
              [](const OperandFace &x, const OperandFace &y) { return x.key < y.key; });
    bool memory = true;
    each_face(R, [&](ks_face *g) {
        FaceMatch m{-1, -1, nullptr, false};
        const OperandFace probe{face_key(g), nullptr, 0, 0};
        const OperandFace *lo = std::lower_bound(list.data(), list.data() + list.size(), probe,
                                                 [](const OperandFace &x, const OperandFace &y) { return x.key < y.key; });
        for (const OperandFace *c = lo; probe.key != 0 && c < list.data() + list.size() && c->key == probe.key; ++c) {
            ks_shell *X = operands[c->operand];
            const bool turned = c->operand == 1 && op == BooleanOp::subtract;
            if ((*kept[c->operand])[c->index] || faces_inward(R, g) != (faces_inward(X, c->face) != turned) ||
                !same_face(g, c->face))
                continue;
            (*kept[c->operand])[c->index] = 1;
            m = {c->operand, c->index, c->face, true};
            break;
        }
        memory = memory && matches.push_back(m);
    });
    return memory;
}

} // namespace ks

namespace {

struct KeyedLoop {
    std::uint64_t key;
    ks_boundary *loop;
};
struct KeyedFace {
    std::uint64_t key;
    ks_face *face;
    int operand;
};
template <class T> bool key_less(const T &x, const T &y)
{
    return x.key < y.key;
}

// The library's check of the face g on the surface of the operand face f
// (equal surfaces), with the loops g holds unchanged from f taken as they
// came, and the surface with them: the rules of a sound face for the rest.
bool face_sound_beside(ks_face *g, ks_face *f, int operand, zm::vector<KeyedLoop> &loops,
                       zm::vector<ks::LoopMatch> &same_loops)
{
    loops.clear();
    long n = 0;
    for (ks_boundary *b = f->ob; b && n < kRingLimit; b = b->next == f->ob ? nullptr : b->next, ++n)
        if (!loops.push_back({loop_key(b), b}))
            return ks_check(reinterpret_cast<ks_ob *>(g)) == 0;
    std::sort(loops.data(), loops.data() + loops.size(), key_less<KeyedLoop>);
    if (!g->ob || g->flipnorm < 0 || g->flipnorm > 1 || g->ftype < 0)
        return false;
    ks_boundary *b = g->ob;
    long i = 0;
    do {
        if (!b->prev || !b->next || b->prev->next != b || b->next->prev != b || b->owner != g ||
            b->btype != (i == 0 ? 0 : 1))
            return false;
        const KeyedLoop probe{loop_key(b), nullptr};
        bool same = false;
        for (const KeyedLoop *c = std::lower_bound(loops.data(), loops.data() + loops.size(), probe, key_less<KeyedLoop>);
             !same && c < loops.data() + loops.size() && c->key == probe.key; ++c)
            if (same_loop(b, c->loop)) {
                same = true;
                same_loops.push_back({g, b, c->loop, operand}); // left out when refused: measured anew
            }
        if (!same && ks_check(reinterpret_cast<ks_ob *>(b)) != 0)
            return false;
        b = b->next;
    } while (b != g->ob && ++i < kRingLimit);
    return b == g->ob;
}

} // namespace

namespace ks {

bool result_sound(ks_shell *R, ks_shell *A, ks_shell *B, zm::vector<FaceMatch> &matches,
                  zm::vector<LoopMatch> &same_loops)
{
    if (!R || !R->face0 || ks_n_sh_null_twin(R, 1) > 0 || (R->outer != 1 && R->outer != -1))
        return false;
    zm::vector<KeyedFace> surfaces;
    zm::vector<KeyedLoop> loops;
    bool listed = true;
    for (int o = 0; o < 2; ++o)
        each_face(o ? B : A, [&](ks_face *f) { listed = listed && surfaces.push_back({surface_key(f->srf), f, o}); });
    if (!listed)
        surfaces.clear(); // every face is checked whole
    std::sort(surfaces.data(), surfaces.data() + surfaces.size(), key_less<KeyedFace>);
    int i = 0;
    bool sound = true;
    each_face(R, [&](ks_face *g) {
        if (!sound)
            return;
        const bool matched = i < matches.size() && matches[i].whole;
        ++i;
        if (!g->prev || !g->next || g->prev->next != g || g->next->prev != g || g->owner != R) {
            sound = false;
            return;
        }
        if (!matched) {
            ks_face *beside = nullptr;
            int operand = -1;
            const KeyedFace probe{surface_key(g->srf), nullptr, 0};
            for (const KeyedFace *c =
                     std::lower_bound(surfaces.data(), surfaces.data() + surfaces.size(), probe, key_less<KeyedFace>);
                 probe.key && !beside && c < surfaces.data() + surfaces.size() && c->key == probe.key; ++c)
                if (same_surface(g->srf, c->face->srf)) {
                    beside = c->face;
                    operand = c->operand;
                }
            sound = beside ? face_sound_beside(g, beside, operand, loops, same_loops) : ks_check(reinterpret_cast<ks_ob *>(g)) == 0;
            if (beside && i - 1 < matches.size())
                matches[i - 1] = {operand, -1, beside, false};
            if (!sound)
                return;
        }
        ks_boundary *b = g->ob;
        long bs = 0;
        while (b && sound) {
            ks_tedge *te = b->te0;
            long es = 0;
            while (te && sound) {
                sound = te->owner == b && te->twin && te->twin->twin == te;
                te = te->next == b->te0 || ++es >= kRingLimit ? nullptr : te->next;
            }
            sound = sound && b->owner == g;
            b = b->next == g->ob || ++bs >= kRingLimit ? nullptr : b->next;
        }
    });
    if (!sound || i != matches.size())
        return false;
    const ks_mmbox *box = R->box;
    return !box || !box->min || !box->max || box->min[0] > box->max[0] || ks_box_check(box, 3) == 0;
}

} // namespace ks

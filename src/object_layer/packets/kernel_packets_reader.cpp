#include "object_layer/packets/kernel_packets_reader.h"

#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "object/curve/curve_record.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object/spline/spline_class.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object_layer/packets/kernel_packets_writer.h"
#ifdef PNKS_EDITION_32
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "object_layer/handles/shared_object_handles.h"
#endif
#include "object/topology/topology_records.h"

namespace zmKS {

namespace {

// Knots closer than this are one knot; a knot that may not be merged is
// pushed above its predecessor by growing steps from the first step on.
const double knotMerge = 1e-9;
const double firstSpread = 2e-9;
const double spreadGrowth = 1e-9;
// Coordinates a packet may give a point (the compact forms go up to 4).
const int maxDim = 4;

// The class of a record: every record starts with its class id.
ks_class_id class_of(const void *record) { return *static_cast<const ks_class_id *>(record); }

// Whether a packet of this name holds a kernel record (which starts with
// its class id).
bool kernel_packet(const char *name)
{
    for (const char *k : {packetSpline, packetCurve, packetSurface, packetTEdge, packetBoundary,
                          packetFace, packetShell})
        if (std::strcmp(name, k) == 0)
            return true;
    return false;
}

// What a non-finite value reads as.
double sound(double v) { return std::isfinite(v) ? v : 1.0; }

double *new_knot(double value)
{
    auto *t = static_cast<double *>(ks_al_mem(sizeof(double)));
    if (t)
        *t = value;
    return t;
}

void free_knot(double **t)
{
    if (!*t)
        return;
    void *p = *t;
    ks_dal_mem(&p, sizeof(double));
    *t = nullptr;
}

// Bytes of one double array of h values in the stream.
int64_t array_bytes(int h) { return 9 + 8 * int64_t{h}; }

// False when a knot of the chain lies more than the merge tolerance below
// its predecessor.
template <class Node, class Next, class Knot> bool knots_rise(Node *first, Next next, Knot knot)
{
    for (Node *p = first, *c = next(first); c; p = c, c = next(c))
        if (*knot(c) - *knot(p) < -knotMerge)
            return false;
    return true;
}

// Merges runs of equal knots along the chain into one shared double, up to
// multiplicity limit; the protected node (the end of the domain) is never
// merged into the knot before it.  Knots left unmerged are spread apart.
template <class Node, class Next, class Knot>
void merge_knots(Node *first, int limit, const Node *guarded, Next next, Knot knot)
{
    int run = 1;
    bool spread = false;
    for (Node *p = first, *c = next(first); c; p = c, c = next(c)) {
        const double d = *knot(c) - *knot(p);
        if (d <= knotMerge) {
            ++run;
            if (run > limit || c == guarded) {
                run = 1;
                spread = true;
            } else {
                free_knot(&knot(c));
                knot(c) = knot(p);
            }
        } else {
            run = 1;
        }
    }
    if (!spread)
        return;
    double step = firstSpread;
    for (Node *p = first, *c = next(first); c; p = c, c = next(c)) {
        if (knot(c) != knot(p) && *knot(c) - *knot(p) <= knotMerge) {
            *knot(c) = *knot(p) + step;
            step += spreadGrowth;
        }
    }
}

ks_cnode *first_cnode(ks_spline *bs)
{
    ks_cnode *c = bs->node0;
    while (c && c->prev)
        c = c->prev;
    return c;
}

ks_snode *corner_snode(ks_surface *s)
{
    ks_snode *c = s->node0;
    while (c && c->uprev)
        c = c->uprev;
    while (c && c->vprev)
        c = c->vprev;
    return c;
}

// Frees a record built by a refused packet.
template <class T> void drop(T *record)
{
    ReadInterface::releaseRecord(record);
}

// Shape of the ring through start along next: closed back at start, a chain
// ending in null, or closing on a middle element.  Bounded: Floyd's walk.
enum class Shape { closed, chain, lasso };

template <class T> Shape ring_shape(T *start)
{
    T *slow = start, *fast = start;
    for (;;) {
        if (!fast->next || !fast->next->next)
            return Shape::chain;
        fast = fast->next->next;
        slow = slow->next;
        if (fast == slow)
            break;
    }
    // On a cycle: start is on it when a lap from the meeting point meets it.
    T *c = slow;
    do {
        if (c == start)
            return Shape::closed;
        c = c->next;
    } while (c != slow);
    return Shape::lasso;
}

// The repair of one ring: a missing next closes the ring at start, every
// next gets its prev back.  Calls each(member) on the way.
template <class T, class Each> void fix_ring(T *start, Each each)
{
    if (!start || ring_shape(start) == Shape::lasso)
        return;
    T *c = start;
    do {
        if (!c->next)
            c->next = start;
        c->next->prev = c;
        each(c);
        c = c->next;
    } while (c != start);
}

} // namespace

void ksPtrLoopFix(ks_boundary *bnd)
{
    if (bnd)
        fix_ring(bnd->te0, [](ks_tedge *) {});
}

void ksPtrLoopFix(ks_face *face)
{
    if (face)
        fix_ring(face->ob, [](ks_boundary *b) { ksPtrLoopFix(b); });
}

void ksPtrLoopFixFaceLoop(ks_face *face)
{
    fix_ring(face, [](ks_face *f) { ksPtrLoopFix(f); });
}

void ksPtrLoopFix(ks_shell *shell)
{
    if (shell)
        ksPtrLoopFixFaceLoop(shell->face0);
}

ReadInterface::ReadInterface(zmKS::ioReadContext &context) : zmKS::ioClientReadContext(context) {}
ReadInterface::ReadInterface(const ReadInterface &other) : zmKS::ioClientReadContext(other) {}
ReadInterface::~ReadInterface() = default;

void ReadInterface::releaseRecord(void *object)
{
    if (!object)
        return;
    ks_ob *ob = static_cast<ks_ob *>(object);
    switch (class_of(object)) {
    case KS_SPLINE_ID: {
        auto *bs = static_cast<ks_spline *>(object);
        bs->next = bs->prev = bs;
        break;
    }
    case KS_CURVE_ID: {
        auto *crv = static_cast<ks_curve *>(object);
        crv->bs0 = crv->bs = nullptr;
        break;
    }
    case KS_TEDGE_ID: {
        auto *te = static_cast<ks_tedge *>(object);
        te->next = te->prev = te->twin = nullptr;
        te->owner = nullptr;
        te->edge = te->pedge = nullptr;
        break;
    }
    case KS_BOUNDARY_ID: {
        auto *b = static_cast<ks_boundary *>(object);
        b->next = b->prev = nullptr;
        b->owner = nullptr;
        b->te0 = nullptr;
        break;
    }
    case KS_FACE_ID: {
        auto *f = static_cast<ks_face *>(object);
        f->next = f->prev = nullptr;
        f->owner = nullptr;
        f->srf = nullptr;
        f->ob = nullptr;
        break;
    }
    case KS_SHELL_ID: {
        auto *s = static_cast<ks_shell *>(object);
        s->next = s->prev = nullptr;
        s->owner = nullptr;
        s->face0 = nullptr;
        break;
    }
    default:
        break;
    }
    ks_delete(&ob);
}

void ReadInterface::readKSSpline()
{
    zmKS::ioReadContext &io = context_;
    int v[6];
    for (int &x : v)
        if (!io.readInt(x))
            return;
    const int ctype = v[0], dim = v[1], m = v[2], n = v[3], rat = v[4], form = v[5];
    uint64_t nextId = 0, prevId = 0;
    bool points = false;
    if (!io.readReferenceId(nextId) || !io.readReferenceId(prevId) || !io.readBool(points))
        return;
    if (dim < 1 || dim > maxDim || m < 1 || m > KS_BS_MAX_DEGREE || n < 1 || rat < -1 || rat > 1 ||
        form < -2 || form > 2) {
        io.refuse();
        return;
    }
    const int64_t nodes = int64_t{n} + 2 * int64_t{m} - 1;
    const int64_t count = int64_t{n} + m;
    const int h = dim + (rat ? 1 : 0);
    // What the packet promises must be there before anything is built; a
    // packet without points may not promise more nodes than the stream has
    // bytes.
    if (nodes > INT_MAX || (points && count > (int64_t(io.remaining()) - 9) / array_bytes(h)) ||
        (!points && nodes > int64_t(io.streamSize()))) {
        io.refuse();
        return;
    }
    // Without points the spline is not rational.
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, ctype, m, n, points ? rat : 0, form);
    if (!bs) {
        io.refuse();
        return;
    }
    if (!io.bindReference(nextId, reinterpret_cast<void **>(&bs->next), packetSpline) ||
        !io.bindReference(prevId, reinterpret_cast<void **>(&bs->prev), packetSpline)) {
        drop(bs);
        return;
    }
    const int dimh = KS_BS_DIMH(bs);
    bool ok = true;
    ks_cnode *c = bs->node0;
    if (points) {
        ok = io.startSubPacket();
        for (int64_t k = 0; ok && k < count; ++k, c = c->next) {
            ok = c && c->Pw && io.readDoubleArray(c->Pw, static_cast<size_t>(dimh));
            for (int i = 0; ok && i < dimh; ++i)
                c->Pw[i] = sound(c->Pw[i]);
        }
        ok = ok && io.endSubPacket();
    } else {
        for (int64_t k = 0; k < count && c; ++k, c = c->next)
            if (c->Pw)
                ks_V_zero(c->Pw, dimh);
    }
    bool knots = false;
    ok = ok && io.readBool(knots);
    ks_cnode *first = first_cnode(bs);
    if (ok && knots) {
        double skip = 0.0;
        ok = io.startSubPacket() && io.readDouble(skip);
        for (ks_cnode *k = first; ok && k; k = k->next) {
            double t = 0.0;
            ok = io.readDouble(t) && (k->t = new_knot(sound(t))) != nullptr;
        }
        ok = ok && io.readDouble(skip) && io.endSubPacket();
    } else if (ok) {
        int64_t i = 0;
        for (ks_cnode *k = first; ok && k; k = k->next, ++i)
            ok = (k->t = new_knot(static_cast<double>(i))) != nullptr;
    }
    auto next = [](ks_cnode *x) { return x->next; };
    auto knot = [](ks_cnode *x) -> double *& { return x->t; };
    if (!ok || !first || !knots_rise(first, next, knot)) {
        io.refuse();
        drop(bs);
        return;
    }
    merge_knots(first, m, bs->noden, next, knot);
    if (!bs->noden)
        bs->noden = bs->node0;
    if (!io.defineObject(bs))
        drop(bs);
}

void ReadInterface::readKSCurve()
{
    zmKS::ioReadContext &io = context_;
    int dim = 0, nbs = 0, form = 0;
    uint64_t bs0 = 0;
    if (!io.readInt(dim) || !io.readInt(nbs) || !io.readInt(form) || !io.readReferenceId(bs0))
        return;
    if (dim < 1 || dim > maxDim || nbs < 0) {
        io.refuse();
        return;
    }
    ks_curve *crv = ks_bld_crv(dim);
    if (!crv) {
        io.refuse();
        return;
    }
    crv->nbs = nbs;
    crv->form = form;
    if (!io.bindReference(bs0, reinterpret_cast<void **>(&crv->bs0), packetSpline) ||
        !io.defineObject(crv))
        drop(crv);
}

void ReadInterface::readKSSurface()
{
    zmKS::ioReadContext &io = context_;
    int v[12];
    for (int &x : v)
        if (!io.readInt(x))
            return;
    const int dim = v[0], stype = v[1], mu = v[2], mv = v[3], nu = v[4], nv = v[5];
    const int ratu = v[6], ratv = v[7], formu = v[8], formv = v[9], poleu = v[10], polev = v[11];
    bool points = false;
    if (!io.readBool(points))
        return;
    if (dim < 1 || dim > maxDim || mu < 1 || mu > KS_BS_MAX_DEGREE || mv < 1 ||
        mv > KS_BS_MAX_DEGREE || nu < 1 || nv < 1 || ratu < -1 || ratu > 1 || ratv < -1 ||
        ratv > 1 || formu < 0 || formu > 2 || formv < 0 || formv > 2 || poleu < 0 || poleu > 3 ||
        polev < 0 || polev > 3) {
        io.refuse();
        return;
    }
    const int64_t ucount = int64_t{nu} + mu, vcount = int64_t{nv} + mv;
    const int64_t unodes = int64_t{nu} + 2 * int64_t{mu} - 1;
    const int64_t vnodes = int64_t{nv} + 2 * int64_t{mv} - 1;
    const int h = dim + ((ratu || ratv) ? 1 : 0);
    const int64_t room = (int64_t(io.remaining()) - 9) / array_bytes(h);
    // Each factor is checked on its own first, so that the products stay
    // far inside 64 bits.
    if (unodes > INT_MAX || vnodes > INT_MAX || (points && (ucount > room || vcount > room || ucount * vcount > room)) ||
        (!points && (unodes > int64_t(io.streamSize()) || vnodes > int64_t(io.streamSize()) ||
                     unodes * vnodes > int64_t(io.streamSize())))) {
        io.refuse();
        return;
    }
    ks_surface *s = ks_bld_srf(dim, stype, mu, mv, nu, nv, points ? ratu : 0, points ? ratv : 0,
                               formu, formv);
    if (!s) {
        io.refuse();
        return;
    }
    s->poleu = poleu;
    s->polev = polev;
    const int dimh = KS_SRF_DIMH(s);
    bool ok = true;
    if (points) {
        ok = io.startSubPacket();
        ks_snode *row = s->node0;
        for (int64_t j = 0; ok && j < vcount; ++j, row = row->vnext) {
            ok = row != nullptr;
            ks_snode *c = row;
            for (int64_t i = 0; ok && i < ucount; ++i, c = c->unext) {
                ok = c && c->Pw && io.readDoubleArray(c->Pw, static_cast<size_t>(dimh));
                for (int k = 0; ok && k < dimh; ++k)
                    c->Pw[k] = sound(c->Pw[k]);
            }
        }
        ok = ok && io.endSubPacket();
    } else {
        ks_snode *row = s->node0;
        for (int64_t j = 0; j < vcount && row; ++j, row = row->vnext) {
            ks_snode *c = row;
            for (int64_t i = 0; i < ucount && c; ++i, c = c->unext)
                if (c->Pw)
                    ks_V_zero(c->Pw, dimh);
        }
    }
    ks_snode *corner = corner_snode(s);
    auto unext = [](ks_snode *x) { return x->unext; };
    auto vnext = [](ks_snode *x) { return x->vnext; };
    auto uknot = [](ks_snode *x) -> double *& { return x->u; };
    auto vknot = [](ks_snode *x) -> double *& { return x->v; };
    // One direction's knots along the first row (column): read, or the
    // node's index when the packet has none.
    auto read_knots = [&](auto step, auto knot) {
        bool present = false;
        if (!ok || !(ok = io.readBool(present)))
            return;
        if (present) {
            double skip = 0.0;
            ok = io.startSubPacket() && io.readDouble(skip);
            for (ks_snode *k = corner; ok && k; k = step(k)) {
                double t = 0.0;
                ok = io.readDouble(t) && (knot(k) = new_knot(sound(t))) != nullptr;
            }
            ok = ok && io.readDouble(skip) && io.endSubPacket();
        } else {
            int64_t i = 0;
            for (ks_snode *k = corner; ok && k; k = step(k), ++i)
                ok = (knot(k) = new_knot(static_cast<double>(i))) != nullptr;
        }
        ok = ok && knots_rise(corner, step, knot);
    };
    ok = ok && corner != nullptr;
    read_knots(unext, uknot);
    read_knots(vnext, vknot);
    if (!ok) {
        io.refuse();
        drop(s);
        return;
    }
    // The end of the domain: column nu + mu - 1 and row nv + mv - 1 of the
    // grid counted from the corner.
    ks_snode *uend = corner, *vend = corner;
    for (int64_t k = 0; k < ucount - 1 && uend; ++k)
        uend = uend->unext;
    for (int64_t k = 0; k < vcount - 1 && vend; ++k)
        vend = vend->vnext;
    merge_knots(corner, mu, uend, unext, uknot);
    for (ks_snode *top = corner; top; top = top->unext)
        for (ks_snode *c = top->vnext; c; c = c->vnext)
            c->u = top->u;
    merge_knots(corner, mv, vend, vnext, vknot);
    for (ks_snode *left = corner; left; left = left->vnext)
        for (ks_snode *c = left->unext; c; c = c->unext)
            c->v = left->v;
    if (!io.defineObject(s))
        drop(s);
}

void ReadInterface::readKSTEdge()
{
    zmKS::ioReadContext &io = context_;
    ks_tedge *te = static_cast<ks_tedge *>(ks_create(KS_TEDGE_ID));
    if (!te) {
        io.refuse();
        return;
    }
    uint64_t next = 0, prev = 0;
    int dropped = 0;
    double etol = 0.0, petol = 0.0;
    const bool ok =
        io.readReferenceId(next) && io.readReferenceId(prev) &&
        io.bindReference(next, reinterpret_cast<void **>(&te->next), packetTEdge) &&
        io.bindReference(prev, reinterpret_cast<void **>(&te->prev), packetTEdge) &&
        io.readReference(reinterpret_cast<void **>(&te->owner), packetBoundary) &&
        io.readReference(reinterpret_cast<void **>(&te->edge), packetCurve) && io.readDouble(etol) &&
        io.readInt(te->revedge) && io.readInt(te->gcon) &&
        io.readReference(reinterpret_cast<void **>(&te->pedge), packetCurve) &&
        io.readInt(te->mono) && io.readDouble(petol) &&
        io.readReference(reinterpret_cast<void **>(&te->twin), packetTEdge) && io.readInt(dropped);
    te->e_tol = sound(etol);
    te->pe_tol = sound(petol);
    if (!ok || !io.defineObject(te)) {
        io.refuse();
        drop(te);
    }
}

void ReadInterface::readKSBoundary()
{
    zmKS::ioReadContext &io = context_;
    ks_boundary *b = static_cast<ks_boundary *>(ks_create(KS_BOUNDARY_ID));
    if (!b) {
        io.refuse();
        return;
    }
    uint64_t next = 0, prev = 0;
    const bool ok = io.readReferenceId(next) && io.readReferenceId(prev) &&
                    io.bindReference(next, reinterpret_cast<void **>(&b->next), packetBoundary) &&
                    io.bindReference(prev, reinterpret_cast<void **>(&b->prev), packetBoundary) &&
                    io.readReference(reinterpret_cast<void **>(&b->owner), packetFace) &&
                    io.readInt(b->btype) &&
                    io.readReference(reinterpret_cast<void **>(&b->te0), packetTEdge);
    if (!ok || !io.defineObject(b)) {
        io.refuse();
        drop(b);
    }
}

void ReadInterface::readKSFace()
{
    zmKS::ioReadContext &io = context_;
    ks_face *f = static_cast<ks_face *>(ks_create(KS_FACE_ID));
    if (!f) {
        io.refuse();
        return;
    }
    uint64_t next = 0, prev = 0;
    const bool ok = io.readReferenceId(next) && io.readReferenceId(prev) &&
                    io.bindReference(next, reinterpret_cast<void **>(&f->next), packetFace) &&
                    io.bindReference(prev, reinterpret_cast<void **>(&f->prev), packetFace) &&
                    io.readReference(reinterpret_cast<void **>(&f->owner), packetShell) &&
                    io.readReference(reinterpret_cast<void **>(&f->srf), packetSurface) &&
                    io.readInt(f->flipnorm) && io.readInt(f->ftype) &&
                    io.readReference(reinterpret_cast<void **>(&f->ob), packetBoundary);
    if (!ok || !io.defineObject(f)) {
        io.refuse();
        drop(f);
    }
}

void ReadInterface::readKSShell()
{
    zmKS::ioReadContext &io = context_;
    ks_shell *s = static_cast<ks_shell *>(ks_create(KS_SHELL_ID));
    if (!s) {
        io.refuse();
        return;
    }
    uint64_t next = 0, prev = 0;
    // A shell's owner is a part, which no packet here describes: a
    // reference to anything read from this stream is refused.
    const bool ok = io.readReferenceId(next) && io.readReferenceId(prev) &&
                    io.bindReference(next, reinterpret_cast<void **>(&s->next), packetShell) &&
                    io.bindReference(prev, reinterpret_cast<void **>(&s->prev), packetShell) &&
                    io.readReference(reinterpret_cast<void **>(&s->owner), "zm.ks.part") &&
                    io.readInt(s->outer) &&
                    io.readReference(reinterpret_cast<void **>(&s->face0), packetFace);
    // The rings below the shell are repaired once every reference is bound
    // (streamRead).
    if (!ok || !io.defineObject(s)) {
        io.refuse();
        drop(s);
    }
}

namespace {

// Both links of every ring member agree.
template <class T> bool linked(const T *x)
{
    return (!x->next || x->next->prev == x) && (!x->prev || x->prev->next == x);
}

// Claims every member of the ring headed by head for holder: the ring must
// be closed, or a chain starting at head; no member may be held already.
// count: the members claimed.
template <class T, class Claim>
bool claim_ring(zmKS::ioReadContext &io, T *head, Claim claim, int64_t *count)
{
    *count = 0;
    if (!head)
        return true;
    const Shape shape = ring_shape(head);
    if (shape == Shape::lasso || (shape == Shape::chain && head->prev))
        return false;
    T *c = head;
    do {
        const long k = io.indexOf(c);
        if (k < 0 || io.isOwned(static_cast<size_t>(k)) || !claim(c))
            return false;
        io.setOwned(static_cast<size_t>(k));
        ++*count;
        c = c->next;
    } while (c && c != head);
    return true;
}

bool claim_one(zmKS::ioReadContext &io, const void *object)
{
    if (!object)
        return true;
    const long k = io.indexOf(object);
    if (k < 0 || io.isOwned(static_cast<size_t>(k)))
        return false;
    io.setOwned(static_cast<size_t>(k));
    return true;
}

} // namespace

bool ReadInterface::streamRead()
{
    zmKS::ioReadContext &io = context_;
    const size_t count = io.objectCount();
    // Compact objects and shared records start with no class id: they are
    // told apart by the packet that made them.
    auto class_at = [&io](size_t k) -> ks_class_id {
        return kernel_packet(io.objectType(k)->name()) ? class_of(io.object(k)) : KS_OB_ID;
    };
    for (size_t k = 0; k < count; ++k)
        if (class_at(k) == KS_SHELL_ID)
            ksPtrLoopFix(static_cast<ks_shell *>(io.object(k)));
    // Rings linked both ways, twins paired.
    for (size_t k = 0; k < count; ++k) {
        void *o = io.object(k);
        bool ok = true;
        switch (class_at(k)) {
        case KS_SPLINE_ID: ok = linked(static_cast<ks_spline *>(o)); break;
        case KS_TEDGE_ID: {
            const ks_tedge *te = static_cast<ks_tedge *>(o);
            ok = linked(te) && (!te->twin || te->twin->twin == te);
            break;
        }
        case KS_BOUNDARY_ID: ok = linked(static_cast<ks_boundary *>(o)); break;
        case KS_FACE_ID: ok = linked(static_cast<ks_face *>(o)); break;
        case KS_SHELL_ID: ok = linked(static_cast<ks_shell *>(o)); break;
        default: break;
        }
        if (!ok)
            return false;
    }
    // Each record held once, by the owner its own owner field names.
    for (size_t k = 0; k < count; ++k) {
        void *o = io.object(k);
        int64_t members = 0;
        bool ok = true;
#ifdef PNKS_EDITION_32
        if (std::strcmp(io.objectType(k)->name(), packetShared) == 0) {
            // A shared record owns a kernel record of this stream alone.
            const void *owned = static_cast<KSShared *>(o)->get();
            const long j = owned ? io.indexOf(owned) : -1;
            if (owned && (j < 0 || !kernel_packet(io.objectType(static_cast<size_t>(j))->name()) ||
                          !claim_one(io, owned)))
                return false;
            continue;
        }
#endif
        switch (class_at(k)) {
        case KS_CURVE_ID: {
            ks_curve *crv = static_cast<ks_curve *>(o);
            ok = claim_ring(io, crv->bs0, [crv](ks_spline *bs) { return bs->dim == crv->dim; }, &members);
            // A curve's splines form a closed ring of nbs members.
            ok = ok && members == crv->nbs && (!crv->bs0 || crv->bs0->prev);
            break;
        }
        case KS_TEDGE_ID: {
            ks_tedge *te = static_cast<ks_tedge *>(o);
            ok = te->edge != te->pedge || !te->edge;
            ok = ok && claim_one(io, te->edge) && claim_one(io, te->pedge);
            break;
        }
        case KS_BOUNDARY_ID: {
            ks_boundary *b = static_cast<ks_boundary *>(o);
            ok = claim_ring(io, b->te0, [b](ks_tedge *te) { return !te->owner || te->owner == b; }, &members);
            break;
        }
        case KS_FACE_ID: {
            ks_face *f = static_cast<ks_face *>(o);
            ok = claim_one(io, f->srf) &&
                 claim_ring(io, f->ob, [f](ks_boundary *b) { return !b->owner || b->owner == f; }, &members);
            break;
        }
        case KS_SHELL_ID: {
            ks_shell *s = static_cast<ks_shell *>(o);
            ok = claim_ring(io, s->face0, [s](ks_face *f) { return !f->owner || f->owner == s; }, &members);
            break;
        }
        default: break;
        }
        if (!ok)
            return false;
    }
    // A record nobody holds names no owner: its owner would free it too.
    // Writers that leave the ring links out (face list references switched
    // off) give faces that name the shell without being in its ring: they
    // come back on their own.
#ifdef PNKS_EDITION_32
    const bool loose = true;
#else
    const bool loose = false;
#endif
    for (size_t k = 0; k < count; ++k) {
        if (io.isOwned(k))
            continue;
        void *o = io.object(k);
        switch (class_at(k)) {
        case KS_TEDGE_ID:
            if (static_cast<ks_tedge *>(o)->owner)
                return false;
            break;
        case KS_BOUNDARY_ID:
            if (static_cast<ks_boundary *>(o)->owner)
                return false;
            break;
        case KS_FACE_ID: {
            ks_face *f = static_cast<ks_face *>(o);
            if (f->owner && loose && !f->next && !f->prev)
                f->owner = nullptr;
            if (f->owner)
                return false;
            break;
        }
        default: break;
        }
    }
#ifdef PNKS_EDITION_32
    // Read whole: the counts the stream kept on compact objects held by
    // references go; the references hold them now.
    for (size_t k = 0; k < count; ++k) {
        if (!io.isOwned(k))
            continue;
        const char *name = io.objectType(k)->name();
        if (std::strcmp(name, packetCompactSpline) == 0)
            static_cast<ksCompactSpline *>(io.object(k))->unref();
        else if (std::strcmp(name, packetCompactSurface) == 0)
            static_cast<ksCompactSurface *>(io.object(k))->unref();
    }
#endif
    return true;
}

bool registerPackets(ReadInterface *reader, zmKS::ioPacketRegistry &registry)
{
    typedef ByMethod<ReadInterface> Type;
    const struct {
        const char *name;
        Type::Method method;
        Type::Release release;
    } table[] = {{packetSpline, &ReadInterface::readKSSpline, &ReadInterface::releaseRecord},
                 {packetCurve, &ReadInterface::readKSCurve, &ReadInterface::releaseRecord},
                 {packetSurface, &ReadInterface::readKSSurface, &ReadInterface::releaseRecord},
#ifdef PNKS_EDITION_32
                 {packetCompactSurface, &ReadInterface::readKSCompactSurface,
                  &ReadInterface::releaseCompactSurface},
                 {packetCompactSpline, &ReadInterface::readKSCompactSpline,
                  &ReadInterface::releaseCompactSpline},
#endif
                 {packetTEdge, &ReadInterface::readKSTEdge, &ReadInterface::releaseRecord},
                 {packetBoundary, &ReadInterface::readKSBoundary, &ReadInterface::releaseRecord},
                 {packetFace, &ReadInterface::readKSFace, &ReadInterface::releaseRecord},
                 {packetShell, &ReadInterface::readKSShell, &ReadInterface::releaseRecord},
#ifdef PNKS_EDITION_32
                 {packetShared, &ReadInterface::readKSShared, &ReadInterface::releaseShared},
#endif
    };
    for (const auto &e : table) {
        Type *type = zmKS::ioNewPacketType<Type>(ks_al_mem, ks_dal_mem, e.name, reader, e.method,
                                                 e.release);
        if (!type || !registry.supportedType(type))
            return false;
    }
    return true;
}

} // namespace zmKS

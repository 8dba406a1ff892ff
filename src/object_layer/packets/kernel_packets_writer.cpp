/*
 * Turns kernel records into packets by following their node chains and rings, with owned objects
 * written ahead of the record that refers to them. A spline or surface is first measured against
 * the counts in its own header: if its nodes are complete, points and knots follow the header,
 * otherwise the packet holds the header and false flags. Rings are counted before they are walked,
 * so a damaged ring cannot keep a loop running. Faces lead down through boundaries, trimming edges
 * and curves to splines, all on one write context. Owners, twins and list neighbours are written
 * as references and do not pull in packets of their own.
 */
#include "object_layer/packets/kernel_packets_writer.h"

#include <cstdint>

#include "object/curve/curve_record.h"
#include "object/spline/spline_record.h"
#include "object/surface/surface_record.h"
#include "object/topology/topology_records.h"

namespace zmKS {

const char *const packetSpline = "zm.ks.spline";
const char *const packetCurve = "zm.ks.curve";
const char *const packetSurface = "zm.ks.surface";
const char *const packetTEdge = "zm.ks.tEdge";
const char *const packetBoundary = "zm.ks.boundary";
const char *const packetFace = "zm.ks.face";
const char *const packetShell = "zm.ks.shell";
const char *const packetCompactSpline = "zm.ks.compact_spline";
const char *const packetCompactSurface = "zm.ks.compact_surface";
const char *const packetShared = "zm.ks.shared";

namespace {

// The first node of a spline's knot chain.
const ks_cnode *first_cnode(const ks_spline *bs)
{
    // node0 is where the control points start, not where the knots start: nodes with knots alone
    // may precede it, so the chain is followed backwards.
    const ks_cnode *c = bs->node0;
    // The chain is straight; a broken record that loops backwards is cut
    // off at the length a whole chain may have.
    const int64_t limit = int64_t{bs->n} + 2 * int64_t{bs->m};
    for (int64_t k = 0; c && c->prev && k < limit; ++k)
        c = c->prev;
    return c;
}

// Whether the chain from first along next has exactly count nodes.
template <class Node, class Step> bool chain_has(const Node *first, int64_t count, Step step)
{
    // Gives up at the first node beyond count, so a next chain that loops ends here as false, just
    // as a chain that is too short does.
    int64_t k = 0;
    for (const Node *c = first; c; c = step(c))
        if (++k > count)
            return false;
    return k == count;
}

// True when the knot chain has exactly n + 2m - 1 nodes, each with a knot, and the n + m nodes
// from node0 on each have a point. With n = 2 and m = 3 that is 7 nodes, 5 of them with points.
// The writing loops dereference knots and points without testing them, so they may run only after
// this has returned true.
bool spline_whole(const ks_spline *bs)
{
    // Widened to 64 bits before adding, since the sum of two large int fields could overflow an
    // int.
    const int64_t count = int64_t{bs->n} + 2 * int64_t{bs->m} - 1;
    if (count < 1 || !bs->node0)
        return false;
    const ks_cnode *first = first_cnode(bs);
    if (!chain_has(first, count, [](const ks_cnode *c) { return c->next; }))
        return false;
    // A chain of the right length missing a knot or a point has nothing
    // whole to write either.
    for (const ks_cnode *c = first; c; c = c->next)
        if (!c->t)
            return false;
    // Counted from node0, not from first; nodes outside this run may lack a point without making
    // the spline incomplete.
    int64_t k = 0;
    for (const ks_cnode *c = bs->node0; c && k < int64_t{bs->n} + bs->m; c = c->next, ++k)
        if (!c->Pw)
            return false;
    return k == int64_t{bs->n} + bs->m;
}

// The node that both knot chains start from: back along uprev first, then along vprev. Each walk
// has its own step limit, so a chain looping backwards still ends.
const ks_snode *corner_snode(const ks_surface *s)
{
    const ks_snode *c = s->node0;
    const int64_t ulimit = int64_t{s->nu} + 2 * int64_t{s->mu};
    const int64_t vlimit = int64_t{s->nv} + 2 * int64_t{s->mv};
    for (int64_t k = 0; c && c->uprev && k < ulimit; ++k)
        c = c->uprev;
    for (int64_t k = 0; c && c->vprev && k < vlimit; ++k)
        c = c->vprev;
    return c;
}

// The surface form of spline_whole. Knots are checked only along the two chains leaving the
// corner, u along unext and v along vnext. Points are checked over the whole grid that starts at
// node0. With nu = 1, mu = 3, nv = 2, mv = 2 there must be 6 u nodes, 5 v nodes and 4 rows of 4
// points.
bool surface_whole(const ks_surface *s)
{
    const int64_t ucount = int64_t{s->nu} + 2 * int64_t{s->mu} - 1;
    const int64_t vcount = int64_t{s->nv} + 2 * int64_t{s->mv} - 1;
    if (ucount < 1 || vcount < 1 || !s->node0)
        return false;
    const ks_snode *corner = corner_snode(s);
    if (!chain_has(corner, ucount, [](const ks_snode *c) { return c->unext; }) ||
        !chain_has(corner, vcount, [](const ks_snode *c) { return c->vnext; }))
        return false;
    for (const ks_snode *c = corner; c; c = c->unext)
        if (!c->u)
            return false;
    for (const ks_snode *c = corner; c; c = c->vnext)
        if (!c->v)
            return false;
    int64_t rows = 0;
    for (const ks_snode *row = s->node0; row && rows < int64_t{s->nv} + s->mv; row = row->vnext, ++rows) {
        int64_t k = 0;
        for (const ks_snode *c = row; c && k < int64_t{s->nu} + s->mu; c = c->unext, ++k)
            if (!c->Pw)
                return false;
        // A row that ends early fails the surface, since the point loop would otherwise write
        // fewer points than the header implies.
        if (k != int64_t{s->nu} + s->mu)
            return false;
    }
    return rows == int64_t{s->nv} + s->mv;
}

// Members of the ring from start along next: up to a null or back at start;
// a ring that closes on a middle element counts each member once.  Floyd's
// walk, so that the count ends on any shape.
template <class T> int64_t ring_count(const T *start)
{
    if (!start)
        return 0;
    const T *slow = start, *fast = start;
    bool cycle = false;
    // fast takes two steps for each one of slow; it either runs out of nodes, which means an open
    // chain, or meets slow inside a cycle.
    while (fast->next && fast->next->next) {
        fast = fast->next->next;
        slow = slow->next;
        if (fast == slow) {
            cycle = true;
            break;
        }
    }
    if (!cycle) {
        int64_t n = 0;
        for (const T *c = start; c; c = c->next)
            ++n;
        return n;
    }
    // The cycle's length, then where it begins.
    int64_t lap = 1;
    for (const T *c = slow->next; c != slow; c = c->next)
        ++lap;
    // With b started one lap ahead of a, the two meet where the cycle begins, and the steps taken
    // are the nodes before it. For A, B, C, D with D linked back to B, lap is 3 and b starts at D;
    // one step brings both to B, so the result is 1 + 3 = 4.
    const T *a = start, *b = start;
    for (int64_t k = 0; k < lap; ++k)
        b = b->next;
    int64_t tail = 0;
    while (a != b) {
        a = a->next;
        b = b->next;
        ++tail;
    }
    return tail + lap;
}

} // namespace

WriteInterface::WriteInterface(zmKS::ioWriteContext &context) : zmKS::ioClientWriteContext(context) {}

WriteInterface::~WriteInterface() = default;

// Completeness is settled before the packet opens, because both flags and both sub-packets depend
// on it. The next and prev splines are only referred to; writeKSCurve is what writes the whole
// ring.
void WriteInterface::writeKSSpline(ks_spline *bs, bool notify)
{
    if (!bs)
        return;
    zmKS::ioWriteContext &io = context_;
    const int h = KS_BS_DIMH(bs);
    const bool whole = spline_whole(bs);
    io.startPacket(packetSpline, bs);
    io.writeInt(bs->ctype);
    io.writeInt(bs->dim);
    io.writeInt(bs->m);
    io.writeInt(bs->n);
    io.writeInt(bs->rat);
    io.writeInt(bs->form);
    io.writeReference(bs->next);
    io.writeReference(bs->prev);
    // The flag goes out in either case, and a sub-packet follows only when it is true. The knots
    // below have a flag of their own.
    io.writeBool(whole);
    if (whole) {
        io.startSubPacket();
        const ks_cnode *c = bs->node0;
        for (int64_t k = 0; k < int64_t{bs->n} + bs->m && c; ++k, c = c->next)
            io.writeDoubleArray(c->Pw, static_cast<size_t>(h));
        io.endSubPacket();
    }
    io.writeBool(whole);
    if (whole) {
        io.startSubPacket();
        const ks_cnode *first = first_cnode(bs);
        const ks_cnode *last = first;
        // The end knots are written twice, because the stream carries one more knot at each end
        // than the chain has nodes. Seven nodes with knots 0 0 0 1 2 2 2 give nine values, 0 0 0 0
        // 1 2 2 2 2.
        io.writeDouble(*first->t);
        for (const ks_cnode *c = first; c; c = c->next) {
            io.writeDouble(*c->t);
            last = c;
        }
        io.writeDouble(*last->t);
        io.endSubPacket();
    }
    io.endPacket();
    if (whole && notify)
        splineWritten.fire(bs);
}

void WriteInterface::writeKSCurve(ks_curve *crv)
{
    if (!crv)
        return;
    // Stops at null or back at the first spline.
    ks_spline *bs = crv->bs0;
    // The count ends the loop, not the pointer: in an open chain bs is null after the last step,
    // but k is 0 by then.
    for (int64_t k = ring_count(crv->bs0); k > 0; --k, bs = bs->next)
        writeKSSpline(bs, false);
    zmKS::ioWriteContext &io = context_;
    io.startPacket(packetCurve, crv);
    io.writeInt(crv->dim);
    io.writeInt(crv->nbs);
    io.writeInt(crv->form);
    io.writeReference(crv->bs0);
    io.endPacket();
}

void WriteInterface::writeKSSurface(ks_surface *s, bool notify)
{
    if (!s)
        return;
    zmKS::ioWriteContext &io = context_;
    const int h = KS_SRF_DIMH(s);
    const bool whole = surface_whole(s);
    io.startPacket(packetSurface, s);
    // The values go out without names, so their order in this array is the layout of the packet.
    const int header[12] = {s->dim,  s->stype, s->mu,    s->mv,    s->nu,    s->nv,
                            s->ratu, s->ratv,  s->formu, s->formv, s->poleu, s->polev};
    for (int v : header)
        io.writeInt(v);
    io.writeBool(whole);
    if (whole) {
        io.startSubPacket();
        // Points go row by row from node0, with u running fastest.
        const ks_snode *row = s->node0;
        for (int64_t j = 0; j < int64_t{s->nv} + s->mv && row; ++j, row = row->vnext) {
            const ks_snode *c = row;
            for (int64_t i = 0; i < int64_t{s->nu} + s->mu && c; ++i, c = c->unext)
                io.writeDoubleArray(c->Pw, static_cast<size_t>(h));
        }
        io.endSubPacket();
    }
    const ks_snode *corner = whole ? corner_snode(s) : nullptr;
    io.writeBool(whole);
    if (whole) {
        io.startSubPacket();
        const ks_snode *last = corner;
        // End knots are doubled as for a spline, here and for v below: 6 u nodes give 8 values.
        io.writeDouble(*corner->u);
        for (const ks_snode *c = corner; c; c = c->unext) {
            io.writeDouble(*c->u);
            last = c;
        }
        io.writeDouble(*last->u);
        io.endSubPacket();
    }
    io.writeBool(whole);
    if (whole) {
        io.startSubPacket();
        const ks_snode *last = corner;
        io.writeDouble(*corner->v);
        for (const ks_snode *c = corner; c; c = c->vnext) {
            io.writeDouble(*c->v);
            last = c;
        }
        io.writeDouble(*last->v);
        io.endSubPacket();
    }
    io.endPacket();
    if (whole && notify)
        surfaceWritten.fire(s);
}

void WriteInterface::writeKSTEdge(ks_tedge *te)
{
    if (!te)
        return;
#ifdef PNKS_EDITION_32
    // A switch that is off turns the pointer into null here, once. writeKSCurve then writes
    // nothing and the reference below is null, so the packet never names a curve that was left
    // out.
    ks_curve *const edge = trimCurves3D_ ? te->edge : nullptr;
    ks_tedge *const twin = twinReferences_ ? te->twin : nullptr;
#else
    ks_curve *const edge = te->edge;
    ks_tedge *const twin = te->twin;
#endif
    // Both curves are written before startPacket, so their packets stand in front of the edge's.
    writeKSCurve(edge);
    writeKSCurve(te->pedge);
    zmKS::ioWriteContext &io = context_;
    io.startPacket(packetTEdge, te);
    io.writeReference(te->next);
    io.writeReference(te->prev);
    io.writeReference(te->owner);
    io.writeReference(edge);
    io.writeDouble(te->e_tol);
    io.writeInt(te->revedge);
    io.writeInt(te->gcon);
    io.writeReference(te->pedge);
    io.writeInt(te->mono);
    io.writeDouble(te->pe_tol);
    io.writeReference(twin);
    io.writeInt(0);
    io.endPacket();
}

void WriteInterface::writeKSBoundary(ks_boundary *bnd)
{
    if (!bnd)
        return;
    ks_tedge *te = bnd->te0;
    for (int64_t k = ring_count(bnd->te0); k > 0; --k, te = te->next)
        writeKSTEdge(te);
    zmKS::ioWriteContext &io = context_;
    io.startPacket(packetBoundary, bnd);
    io.writeReference(bnd->next);
    io.writeReference(bnd->prev);
    io.writeReference(bnd->owner);
    io.writeInt(bnd->btype);
    io.writeReference(bnd->te0);
    io.endPacket();
}

void WriteInterface::writeKSFace(ks_face *face, bool notify, bool withSurface)
{
    if (!face)
        return;
    zmKS::ioWriteContext &io = context_;
    // Faces sharing a surface get one packet for it; later faces only refer to it. Without
    // withSurface the reference in the face packet is null as well.
    if (withSurface && face->srf && !io.isReferenceDefined(face->srf))
        writeKSSurface(face->srf, notify);
    ks_boundary *b = face->ob;
    for (int64_t k = ring_count(face->ob); k > 0; --k, b = b->next)
        writeKSBoundary(b);
#ifdef PNKS_EDITION_32
    const bool list = faceListReferences_, owner = faceOwnerReferences_;
#else
    const bool list = true, owner = true;
#endif
    io.startPacket(packetFace, face);
    io.writeReference(list ? face->next : nullptr);
    io.writeReference(list ? face->prev : nullptr);
    io.writeReference(owner ? face->owner : nullptr);
    io.writeReference(withSurface ? face->srf : nullptr);
    io.writeInt(face->flipnorm);
    io.writeInt(face->ftype);
    io.writeReference(face->ob);
    io.endPacket();
    faceWritten.fire(face);
}

// A null face counts as 0 and writes nothing. In a closed ring any starting face reaches all of
// them; in an open chain the faces before the start are left out.
void WriteInterface::writeKSFaceList(ks_face *face, bool notify, bool withSurface)
{
    ks_face *f = face;
    for (int64_t k = ring_count(face); k > 0; --k, f = f->next)
        writeKSFace(f, notify, withSurface);
}

// Neighbouring shells are only referred to, so a caller with several shells must write each one.
void WriteInterface::writeKSShell(ks_shell *shell)
{
    if (!shell)
        return;
    writeKSFaceList(shell->face0, false, true);
    zmKS::ioWriteContext &io = context_;
    io.startPacket(packetShell, shell);
    io.writeReference(shell->next);
    io.writeReference(shell->prev);
    io.writeReference(shell->owner);
    io.writeInt(shell->outer);
    io.writeReference(shell->face0);
    io.endPacket();
}

} // namespace zmKS

// Kernel objects written as packets and read back: order of the values,
// round trips, the reader's repairs and hostile streams.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "ks_test.h"
#include "core/hooks.h"
#include "boolean/shell_ops/shell_booleans.h"
#include "numerics/vector.h"
#include "object/model/generic.h"
#include "object_layer/packets/kernel_packets_reader.h"
#include "object_layer/packets/kernel_packets_writer.h"
#include "packet_read_context.h"
#include "packet_write_context.h"
#include "shell_fixtures.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

namespace {

using Bytes = std::vector<unsigned char>;

// Writes through a fresh context and hands back the stream; empty when the
// context failed.
template <class Fn> Bytes write_with(Fn fn)
{
    // The context allocates through the kernel's memory hooks, so a counting or refusing memory
    // installed by a test reaches the writer too.
    zmKS::ioWriteContext io(ks_al_mem, ks_dal_mem);
    zmKS::WriteInterface w(io);
    fn(w);
    if (!io.ok())
        return {};
    // Copied out because the stream's storage belongs to the context, which ends with this
    // function.
    return Bytes(io.data(), io.data() + io.size());
}

// A stream read back: whether it was taken, and the records nothing else
// holds (the caller's to free).
struct Read {
    bool ok = false;
    std::vector<ks_ob *> roots;
    Read() = default;
    // The destructor deletes the roots, so a copy would delete them twice. That is also why
    // read_into fills a Read passed in and does not return one.
    Read(const Read &) = delete;
    Read &operator=(const Read &) = delete;
    ~Read()
    {
        for (ks_ob *o : roots)
            ks_delete(&o);
    }
    // The one root of the given class, null when there is not exactly one.
    ks_ob *only(ks_class_id id) const
    {
        // A second object of the class gives null as well, so a caller that gets a pointer knows
        // that the stream held exactly one such root.
        ks_ob *found = nullptr;
        for (ks_ob *o : roots) {
            // The class id stands at the very start of a kernel object, which lets a pointer of
            // unknown type be asked for it.
            if (*static_cast<ks_class_id *>(o) != id)
                continue;
            if (found)
                return nullptr;
            found = o;
        }
        return found;
    }
};

void read_into(const Bytes &bytes, Read &out)
{
    zmKS::ioReadContext io(bytes.data(), bytes.size(), ks_al_mem, ks_dal_mem);
    zmKS::ReadInterface r(io);
    zmKS::ioPacketRegistry registry(ks_al_mem, ks_dal_mem);
    // Registering can fail too, for instance when memory is refused; out.ok then keeps its initial
    // false.
    if (!zmKS::registerPackets(&r, registry))
        return;
    // After a refused stream the roots stay empty, so a caller has nothing to free.
    out.ok = io.readStream(registry);
    if (!out.ok)
        return;
    // A shell owns its faces, and these own their boundaries and so on. Deleting an owned object
    // here would free it a second time with its owner, so only objects without an owner become
    // roots.
    for (size_t k = 0; k < io.objectCount(); ++k)
        if (!io.isOwned(k))
            out.roots.push_back(static_cast<ks_ob *>(io.object(k)));
}

// A context that records every call as a line of text, then writes.
struct RecordingContext : zmKS::ioWriteContext {
    // Each override notes the call and then passes it on, so the stream that results is a real one
    // and can be read back in the same test.
    std::vector<std::string> log;
    std::vector<const void *> packets; // object of every packet, in order
    std::vector<std::string> names;
    // Stays INT_MIN for a packet that writes no int at all.
    std::vector<int> lastInt; // per packet
    RecordingContext() : zmKS::ioWriteContext(ks_al_mem, ks_dal_mem) {}
    void startPacket(const char *name, const void *object) override
    {
        log.push_back(std::string("packet ") + name);
        packets.push_back(object);
        names.push_back(name);
        lastInt.push_back(INT_MIN);
        zmKS::ioWriteContext::startPacket(name, object);
    }
    void endPacket() override
    {
        log.push_back("end");
        zmKS::ioWriteContext::endPacket();
    }
    void startSubPacket() override
    {
        log.push_back("sub");
        zmKS::ioWriteContext::startSubPacket();
    }
    void endSubPacket() override
    {
        log.push_back("endsub");
        zmKS::ioWriteContext::endSubPacket();
    }
    void writeInt(int v) override
    {
        log.push_back("int " + std::to_string(v));
        // Belongs to the packet started last, so an int may only be written after a startPacket
        // call.
        lastInt.back() = v;
        zmKS::ioWriteContext::writeInt(v);
    }
    void writeBool(bool v) override
    {
        log.push_back(v ? "true" : "false");
        zmKS::ioWriteContext::writeBool(v);
    }
    void writeDouble(double v) override
    {
        // Noted without its value: the log is for order and number, while the values are compared
        // after reading back.
        log.push_back("double");
        zmKS::ioWriteContext::writeDouble(v);
    }
    void writeDoubleArray(const double *v, size_t n) override
    {
        log.push_back("array " + std::to_string(n));
        zmKS::ioWriteContext::writeDoubleArray(v, n);
    }
    void writeReference(const void *o) override
    {
        log.push_back("ref");
        zmKS::ioWriteContext::writeReference(o);
    }
};

// Counts what a signal tells.
struct Counter : zmKS::SignalBase::connectionItem {
    // Keeps the pointers and not just their number, so that tests can check which object was told
    // and in what order.
    std::vector<void *> seen;
    void notify(void *object) override { seen.push_back(object); }
};

// The rational cubic of two spans in 3-D: 5 points (x, y, z, w).
ks_spline *rational_cubic()
{
    // Degree 3 with two spans takes 2 + 3 = 5 points and 2 + 2 * 3 - 1 = 7 knots; each end knot
    // appears three times, not four.
    std::vector<double> pts;
    const double P[5][3] = {{0, 0, 0}, {1, 2, 0}, {2, 2, 1}, {3, 0, 1}, {4, 1, 2}};
    const double w[5] = {1, 0.5, 2, 0.75, 1};
    for (int i = 0; i < 5; ++i)
        push_point(pts, {P[i][0], P[i][1], P[i][2]}, w[i], 1);
    return make_spline(3, 3, 1, 0, {0, 0, 0, 1, 2, 2, 2}, pts);
}

ks_spline *periodic_cubic()
{
    // Four unit spans need 4 + 3 = 7 points. They follow a helix and do not repeat at the end.
    std::vector<double> pts;
    for (int i = 0; i < 7; ++i)
        push_point(pts, {std::cos(i * 0.9), std::sin(i * 0.9), 0.1 * i}, 1.0, 0);
    return make_spline(3, 3, 0, 2, periodic_knot_vector(3, {1, 1, 1, 1}), pts);
}

ks_spline *quadratic_2d()
{
    // Two spans of unequal length, 0.5 and 1: 2 + 2 = 4 points and 2 + 2 * 2 - 1 = 5 knots.
    return make_spline(2, 2, {0, 0, 0.5, 1.5, 1.5}, {{0, 0}, {1, 2}, {2, -1}, {3, 0}});
}

// Brings the results of the builders to one type, so that lambdas for different classes fit the
// same function pointer in a table.
template <class T> ks_ob *ob(T *p) { return static_cast<ks_ob *>(p); }

// -------------------------------------------------------------- round trips

struct KernelPackets : BalancedMemoryTest {};

TEST_F(KernelPackets, SplinesCurvesAndSurfacesComeBackEqual)
{
    struct Case {
        const char *what;
        ks_ob *(*make)();
        ks_class_id id;
    };
    const Case cases[] = {
        {"rational cubic", [] { return ob(rational_cubic()); }, KS_SPLINE_ID},
        {"periodic cubic", [] { return ob(periodic_cubic()); }, KS_SPLINE_ID},
        {"quadratic 2-D", [] { return ob(quadratic_2d()); }, KS_SPLINE_ID},
        {"curve", [] { return ob(topotest::curve(2, 0.0, 3.0, {{0, 0, 0}, {1, 2, 0}, {3, 1, 1}})); },
         KS_CURVE_ID},
        {"plane", [] { return ob(topotest::plane(0.0, 2.0, -1.0, 1.0)); }, KS_SURFACE_ID},
        {"tube", [] { return ob(topotest::smooth_tube()); }, KS_SURFACE_ID},
    };
    for (const Case &c : cases) {
        ks_ob *o = c.make();
        ASSERT_NE(o, nullptr) << c.what;
        // The class decides which writer is called, since the object is held here by an untyped
        // pointer.
        const Bytes bytes = write_with([&](zmKS::WriteInterface &w) {
            if (c.id == KS_SPLINE_ID)
                w.writeKSSpline(static_cast<ks_spline *>(o), true);
            else if (c.id == KS_CURVE_ID)
                w.writeKSCurve(static_cast<ks_curve *>(o));
            else
                w.writeKSSurface(static_cast<ks_surface *>(o), true);
        });
        ASSERT_FALSE(bytes.empty()) << c.what;
        {
            Read r;
            read_into(bytes, r);
            ASSERT_TRUE(r.ok) << c.what;
            ks_ob *back = r.only(c.id);
            ASSERT_NE(back, nullptr) << c.what;
            // Zero from ks_compare means equal. For splines the knots and points are compared once
            // more below without any tolerance, because a round trip must not change a single
            // double.
            EXPECT_EQ(ks_compare(o, back), 0) << c.what;
            // As sound as the original (the periodic fixture's form is
            // not the one the check works out).
            EXPECT_EQ(ks_check(back), ks_check(o)) << c.what;
            if (c.id == KS_SPLINE_ID) {
                EXPECT_EQ(spline_knots(static_cast<ks_spline *>(back)),
                          spline_knots(static_cast<ks_spline *>(o)))
                    << c.what;
                EXPECT_EQ(control_points(static_cast<ks_spline *>(back)),
                          control_points(static_cast<ks_spline *>(o)))
                    << c.what;
            }
        }
        ks_delete(&o);
    }
}

TEST_F(KernelPackets, ShellsComeBackEqualAndSound)
{
    for (int which = 0; which < 2; ++which) {
        shelltest::Box box({0, 0, 0}, {1, 2, 3});
        shelltest::Tetrahedron tet(2.0, {0.5, 0.5, 0.5});
        ks_shell *shell = which == 0 ? box.shell : tet.shell;
        ASSERT_EQ(ks_check(shell), 0);
        const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(shell); });
        ASSERT_FALSE(bytes.empty());
        Read r;
        read_into(bytes, r);
        ASSERT_TRUE(r.ok);
        // Faces, boundaries, edges and curves all hang below the shell, so a second root would
        // mean that the reader left a part without its owner.
        ASSERT_EQ(r.roots.size(), 1u);
        ks_ob *back = r.only(KS_SHELL_ID);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(ks_compare(shell, back), 0);
        EXPECT_EQ(ks_check(back), 0);
    }
}

TEST_F(KernelPackets, BooleanResultsComeBackEqualAndSound)
{
    for (int op = 0; op < 3; ++op) {
        // The boxes overlap in the cube from (1, 1, 1) to (2, 2, 2), so none of the three
        // operations has an empty result.
        shelltest::Box a({0, 0, 0}, {2, 2, 2});
        shelltest::Box b({1, 1, 1}, {3, 2.5, 3.5});
        int err = 0;
        ks_shell *s = op == 0   ? ks_sh_union(a.shell, b.shell, 1e-6, &err)
                      : op == 1 ? ks_sh_intsect(a.shell, b.shell, 1e-6, &err)
                                : ks_sh_diff(a.shell, b.shell, 1e-6, &err);
        ASSERT_NE(s, nullptr) << op;
        const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(s); });
        ASSERT_FALSE(bytes.empty()) << op;
        {
            Read r;
            read_into(bytes, r);
            ASSERT_TRUE(r.ok) << op;
            ks_ob *back = r.only(KS_SHELL_ID);
            ASSERT_NE(back, nullptr) << op;
            EXPECT_EQ(ks_compare(s, back), 0) << op;
            // Compared with the check of the original and not with 0: the round trip has to keep
            // the state of the shell, whatever the operation made of it.
            EXPECT_EQ(ks_check(back), ks_check(s)) << op;
        }
        ks_ob *o = s;
        ks_delete(&o);
    }
}

TEST_F(KernelPackets, FaceWithoutItsSurfaceReadsBackWithoutOne)
{
    ks_face *a = topotest::polygon_face(topotest::unit_square_ccw());
    ASSERT_NE(a, nullptr);
    RecordingContext io;
    {
        zmKS::WriteInterface w(io);
        // The last argument leaves the surface out of the stream. The face in memory keeps it, so
        // deleting the face at the end still frees it.
        w.writeKSFace(a, true, false);
    }
    ASSERT_TRUE(io.ok());
    for (const std::string &n : io.names)
        EXPECT_NE(n, "zm.ks.surface");
    // The face follows its parts, so its packet is the last one.
    EXPECT_EQ(io.names.back(), "zm.ks.face");
    {
        Read r;
        read_into(Bytes(io.data(), io.data() + io.size()), r);
        ASSERT_TRUE(r.ok);
        auto *back = static_cast<ks_face *>(r.only(KS_FACE_ID));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->srf, nullptr);
        ASSERT_NE(back->ob, nullptr);
        // The reader has to set the link back to the face itself.
        EXPECT_EQ(back->ob->owner, back);
    }
    ks_ob *o = a;
    ks_delete(&o);
}

// -------------------------------------------------------------- write order

TEST_F(KernelPackets, RationalCubicWritesItsValuesInOrder)
{
    ks_spline *bs = rational_cubic();
    ASSERT_NE(bs, nullptr);
    std::vector<std::string> log;
    {
        RecordingContext io;
        zmKS::WriteInterface w(io);
        Counter told;
        w.splineWritten.connect(told);
        // Passing true makes the writer tell splineWritten about this spline, once and after a
        // complete write.
        w.writeKSSpline(bs, true);
        EXPECT_TRUE(io.ok());
        EXPECT_EQ(told.seen, std::vector<void *>{bs});
        log = io.log;
    }
    // The ints are the type, dimension 3, degree 3, 2 spans, the rational flag and the form. Two
    // references follow, and then a flag that says whether points come.
    std::vector<std::string> expected = {"packet zm.ks.spline", "int " + std::to_string(bs->ctype),
                                         "int 3", "int 3", "int 2", "int 1",
                                         "int " + std::to_string(bs->form), "ref", "ref", "true", "sub"};
    // One array per control point, x, y, z and w together.
    for (int k = 0; k < 5; ++k)
        expected.push_back("array 4");
    expected.insert(expected.end(), {"endsub", "true", "sub"});
    // Nine knots for five points of degree 3, that is 5 + 3 + 1, although the spline was built
    // from seven.
    for (int k = 0; k < 9; ++k)
        expected.push_back("double");
    expected.insert(expected.end(), {"endsub", "end"});
    EXPECT_EQ(log, expected);
    ks_db_bs(&bs);
}

TEST_F(KernelPackets, IncompleteSplineWritesNoBodyAndReadsBackPlain)
{
    ks_spline *bs = rational_cubic();
    ASSERT_NE(bs, nullptr);
    // Cut the last node off the chain for the write.
    ks_cnode *last = bs->node0;
    while (last->next)
        last = last->next;
    // Only the forward link is cut. last->prev still leads back to the chain, which is how the
    // node is hooked on again after the write.
    last->prev->next = nullptr;
    RecordingContext io;
    {
        zmKS::WriteInterface w(io);
        Counter told;
        w.splineWritten.connect(told);
        w.writeKSSpline(bs, true);
        // An incomplete spline is not reported as written, even though the call asked for it and a
        // packet went out.
        EXPECT_TRUE(told.seen.empty());
    }
    // Has to happen before ks_db_bs, which could not reach the node through the chain otherwise.
    last->prev->next = last;
    // The header still says rational (the 1 after the 2 spans), but both flags are false: neither
    // points nor knots follow.
    const std::vector<std::string> expected = {"packet zm.ks.spline",
                                               "int " + std::to_string(bs->ctype), "int 3", "int 3",
                                               "int 2", "int 1", "int " + std::to_string(bs->form),
                                               "ref", "ref", "false", "false", "end"};
    EXPECT_EQ(io.log, expected);
    const Bytes bytes(io.data(), io.data() + io.size());
    {
        Read r;
        read_into(bytes, r);
        ASSERT_TRUE(r.ok);
        auto *back = static_cast<ks_spline *>(r.only(KS_SPLINE_ID));
        ASSERT_NE(back, nullptr);
        // Without a body the reader falls back to a polynomial spline with knots 0, 1, 2 and so on
        // and all points at the origin. Seven knots are 2 + 2 * 3 - 1.
        EXPECT_EQ(back->rat, 0);
        EXPECT_EQ(spline_knots(back), (std::vector<double>{0, 1, 2, 3, 4, 5, 6}));
        for (const std::vector<double> &P : control_points(back))
            EXPECT_EQ(P, (std::vector<double>{0, 0, 0}));
    }
    ks_db_bs(&bs);
}

// The packets of a shell: per face its surface, per edge the 3-D curve's
// splines, the 3-D curve, the pcurve's splines, the pcurve, the edge; the
// boundary; the face; last the shell.
std::vector<const void *> expected_shell_order(ks_shell *s)
{
    std::vector<const void *> order;
    // The splines of a curve come in ring order before the curve itself. A trimming edge may lack
    // one of its curves, and a null curve adds nothing.
    auto curve = [&](ks_curve *c) {
        if (!c)
            return;
        ks_spline *bs = c->bs0;
        do {
            order.push_back(bs);
            bs = bs->next;
        } while (bs != c->bs0);
        order.push_back(c);
    };
    ks_face *f = s->face0;
    // These loops test at the end because a ring returns to its first element; they rely on each
    // ring being closed and not empty.
    do {
        order.push_back(f->srf);
        ks_boundary *b = f->ob;
        do {
            ks_tedge *te = b->te0;
            do {
                curve(te->edge);
                curve(te->pedge);
                order.push_back(te);
                te = te->next;
            } while (te != b->te0);
            order.push_back(b);
            b = b->next;
        } while (b != f->ob);
        order.push_back(f);
        f = f->next;
    } while (f != s->face0);
    order.push_back(s);
    return order;
}

TEST_F(KernelPackets, ShellWritesChildrenFirstAndTellsEachFace)
{
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    RecordingContext io;
    zmKS::WriteInterface w(io);
    Counter splines, surfaces, faces;
    w.splineWritten.connect(splines);
    w.surfaceWritten.connect(surfaces);
    w.faceWritten.connect(faces);
    w.writeKSShell(box.shell);
    ASSERT_TRUE(io.ok());
    // Compares addresses, so it proves both the order and that no object got a second packet.
    EXPECT_EQ(io.packets, expected_shell_order(box.shell));
    // Splines and surfaces written as parts of a shell are not told separately; only the faces
    // are, in ring order.
    EXPECT_TRUE(splines.seen.empty());
    EXPECT_TRUE(surfaces.seen.empty());
    EXPECT_EQ(faces.seen.size(), box.faces.size());
    for (size_t k = 0; k < faces.seen.size(); ++k)
        EXPECT_EQ(faces.seen[k], box.faces[k]);
    for (size_t k = 0; k < io.names.size(); ++k) {
        if (io.names[k] == "zm.ks.tEdge") {
            EXPECT_EQ(io.lastInt[k], 0);
        }
    }
}

TEST_F(KernelPackets, SharedSurfaceIsWrittenOnceAndOmittedOnRequest)
{
    ks_face *a = topotest::polygon_face(topotest::unit_square_ccw());
    ks_face *b = topotest::polygon_face(topotest::unit_square_ccw());
    ASSERT_TRUE(a && b);
    // Kept so that b gets it back. Left as it is below, b would delete the surface of a, and its
    // own would be lost.
    ks_surface *own = b->srf;
    b->srf = a->srf; // shared for the write only
    RecordingContext io;
    {
        zmKS::WriteInterface w(io);
        w.writeKSFace(a, false, true);
        w.writeKSFace(b, false, true);
        // Asking for b again without its surface adds no packet, because an object already in the
        // stream is not written twice.
        w.writeKSFace(b, false, false); // dropped whole: b already has its packet
    }
    b->srf = own;
    ASSERT_TRUE(io.ok());
    int surfaces = 0;
    for (const std::string &n : io.names)
        surfaces += n == "zm.ks.surface";
    EXPECT_EQ(surfaces, 1);
    // The surface stays known to the context after its packet, which is what lets b refer to it.
    EXPECT_TRUE(io.isReferenceDefined(a->srf));
    ks_ob *oa = a, *obb = b;
    ks_delete(&oa);
    ks_delete(&obb);
}

// ------------------------------------------------------------------ repairs

// The knot values of the chain and which nodes share their predecessor's
// double.
struct Chain {
    std::vector<double> t;
    // Equal values are not enough here: two nodes share a knot when both point to the same double.
    std::vector<bool> shared;
};

Chain chain_of(const ks_spline *bs)
{
    Chain c;
    // node0 is where the domain starts, not the start of the chain. For degree 3 two more nodes
    // stand before it, so the walk first goes back.
    const ks_cnode *n = bs->node0;
    while (n->prev)
        n = n->prev;
    for (; n; n = n->next) {
        c.t.push_back(*n->t);
        c.shared.push_back(n->prev && n->prev->t == n->t);
    }
    return c;
}

TEST_F(KernelPackets, KnotsAreMergedUpToTheDegreeAndSpreadPastIt)
{
    struct Case {
        std::vector<double> knots; // as written
        int n;
        std::vector<double> t; // as read
        std::vector<bool> shared;
    };
    // Up to three equal knots, the degree, may share one double. In the second case the value 1
    // occurs four times, so the first stays at 1 and the end moves to 1 + 2e-9. In the third case
    // the fourth 0 moves to 2e-9, and the end, equal to the interior 1, moves to 1 + 3e-9.
    const Case cases[] = {
        // One span: two clamped ends.
        {{0, 0, 0, 1, 1, 1}, 1, {0, 0, 0, 1, 1, 1}, {false, true, true, false, true, true}},
        // The interior knot equal to the end: the end moves off it.
        {{0, 0, 0, 1, 1, 1, 1}, 2, {0, 0, 0, 1, 1 + 2e-9, 1 + 2e-9, 1 + 2e-9},
         {false, true, true, false, false, true, true}},
        // Four equal at the start, then the end knot merged into the interior.
        {{0, 0, 0, 0, 1, 1, 1, 1}, 3, {0, 0, 0, 2e-9, 1, 1 + 3e-9, 1 + 3e-9, 1 + 3e-9},
         {false, true, true, false, false, false, true, true}},
    };
    for (const Case &c : cases) {
        // Every knot in a double of its own, so that the packet holds the
        // values as they are and the reader alone decides the sharing.
        ks_spline *bs = ks_bld_bs(3, nullptr, nullptr, 0, 3, c.n, 0, 0);
        ASSERT_NE(bs, nullptr);
        ks_cnode *n = bs->node0;
        while (n->prev)
            n = n->prev;
        // The chain has n + 2 * 3 - 1 nodes, 6 for one span, and the knot list of the case has to
        // be just as long.
        for (size_t k = 0; n; n = n->next, ++k)
            ks_cnode_bld_t(n, c.knots[k]);
        // Points start at node0, so the nodes before it carry knots only.
        for (ks_cnode *p = bs->node0; p; p = p->next)
            ks_V_zero(p->Pw, 3);
        const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSSpline(bs, false); });
        ks_db_bs(&bs);
        Read r;
        read_into(bytes, r);
        ASSERT_TRUE(r.ok);
        auto *back = static_cast<ks_spline *>(r.only(KS_SPLINE_ID));
        ASSERT_NE(back, nullptr);
        const Chain got = chain_of(back);
        ASSERT_EQ(got.t.size(), c.t.size());
        for (size_t k = 0; k < c.t.size(); ++k)
            EXPECT_DOUBLE_EQ(got.t[k], c.t[k]) << k;
        EXPECT_EQ(got.shared, c.shared);
    }
}

// A cubic 3-D rational spline of one span whose first control point and
// knots are as given.
Bytes spline_stream(const double first[4], const std::vector<double> &knots)
{
    // One span of degree 3 has six nodes, so callers must pass six knots; the four points start at
    // the third node.
    ks_spline *bs = ks_bld_bs(3, nullptr, nullptr, 0, 3, 1, 1, 0);
    if (!bs)
        return {};
    ks_cnode *n = bs->node0;
    while (n->prev)
        n = n->prev;
    for (size_t k = 0; n; n = n->next, ++k)
        ks_cnode_bld_t(n, knots[k]);
    for (ks_cnode *p = bs->node0; p; p = p->next) {
        const double one[4] = {0, 0, 0, 1};
        std::memcpy(p->Pw, one, sizeof one);
    }
    // Comes after the loop, which would otherwise overwrite the given point.
    std::memcpy(bs->node0->Pw, first, 4 * sizeof(double));
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSSpline(bs, false); });
    ks_db_bs(&bs);
    return bytes;
}

TEST_F(KernelPackets, NonFiniteValuesReadAsOneAndFallingKnotsAreRefused)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    {
        // Both the NaN and the infinite coordinate are read as 1, while the 2 between them stays,
        // so the point comes back as (1, 2, 1, 1).
        const double P[4] = {nan, 2, inf, 1};
        Read r;
        read_into(spline_stream(P, {0, 0, 0, 1, 1, 1}), r);
        ASSERT_TRUE(r.ok);
        auto *back = static_cast<ks_spline *>(r.only(KS_SPLINE_ID));
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(control_points(back)[0], (std::vector<double>{1, 2, 1, 1}));
    }
    const double P[4] = {0, 0, 0, 1};
    // Each list falls by more than the merge tolerance at some place: from 1 to 0.5, from 1 to 1 -
    // 2e-9, and from 2 to 1.
    for (const std::vector<double> &knots :
         {std::vector<double>{0, 0, 0, 1, 0.5, 1}, std::vector<double>{0, 0, 0, 1, 1, 1 - 2e-9},
          std::vector<double>{0, 0, 0, 2, 1, 2}}) {
        Read r;
        read_into(spline_stream(P, knots), r);
        EXPECT_FALSE(r.ok) << knots[4];
        EXPECT_TRUE(r.roots.empty());
    }
    // Within the merge tolerance a small fall is one knot; an infinite knot
    // reads as 1.
    for (const std::vector<double> &knots :
         {std::vector<double>{0, 0, 0, 1, 1, 1 - 0.5e-9}, std::vector<double>{0, 0, 0, -inf, 1, 1}}) {
        Read r;
        read_into(spline_stream(P, knots), r);
        ASSERT_TRUE(r.ok);
        auto *back = static_cast<ks_spline *>(r.only(KS_SPLINE_ID));
        ASSERT_NE(back, nullptr);
        // 1 - 0.5e-9 is taken as another 1, and minus infinity becomes 1 as well, so both lists
        // end up the same.
        EXPECT_EQ(spline_knots(back), (std::vector<double>{0, 0, 0, 1, 1, 1}));
    }
}

// Writes the shell with its rings opened as open() says, restoring them
// afterwards.
template <class Open> Bytes opened_shell_stream(ks_shell *shell, Open open)
{
    // Holds the address of each changed field with its old value. Values go back in the order they
    // were saved, so open() should cut a field only once.
    std::vector<std::pair<void **, void *>> saved;
    open(saved);
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(shell); });
    // The shell has to be whole again before its owner frees it by walking the rings.
    for (auto &s : saved)
        *s.first = s.second;
    return bytes;
}

// Saves the old value before writing the new one. Fields of different types go into one list
// because their addresses are kept as void **.
template <class T> void cut(std::vector<std::pair<void **, void *>> &saved, T *&field, T *value)
{
    saved.push_back({reinterpret_cast<void **>(&field), field});
    field = value;
}

TEST_F(KernelPackets, OpenRingsOfAShellComeBackClosed)
{
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    const Bytes bytes = opened_shell_stream(box.shell, [&](std::vector<std::pair<void **, void *>> &saved) {
        ks_face *last = box.shell->face0->prev;
        // The cast gives the null a type; T could not be deduced from a bare nullptr.
        cut(saved, last->next, static_cast<ks_face *>(nullptr));
        ks_boundary *b = box.faces[2]->ob;
        // A box face has a single boundary, whose next is the boundary itself; read back, it has
        // to point to itself again.
        cut(saved, b->next, static_cast<ks_boundary *>(nullptr));
        ks_tedge *te = box.faces[3]->ob->te0->prev;
        cut(saved, te->next, static_cast<ks_tedge *>(nullptr));
    });
    ASSERT_FALSE(bytes.empty());
    Read r;
    read_into(bytes, r);
    ASSERT_TRUE(r.ok);
    auto *back = static_cast<ks_shell *>(r.only(KS_SHELL_ID));
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(ks_compare(box.shell, back), 0);
    EXPECT_EQ(ks_check(back), 0);
    size_t faces = 0;
    ks_face *f = back->face0;
    do {
        EXPECT_EQ(f->next->prev, f);
        EXPECT_EQ(f->ob->next, f->ob);
        EXPECT_EQ(f->ob->prev, f->ob);
        ks_tedge *te = f->ob->te0;
        do {
            // An open ring must end the test here, before the walk follows a null pointer.
            ASSERT_NE(te->next, nullptr);
            EXPECT_EQ(te->next->prev, te);
            te = te->next;
        } while (te != f->ob->te0);
        f = f->next;
        // The count also bounds the loop, so a ring that never returns to face0 stops after one
        // face too many and fails the check below.
        ++faces;
    } while (f != back->face0 && faces <= box.faces.size());
    EXPECT_EQ(faces, box.faces.size());
}

// ----------------------------------------------------------- hostile input

// A spline packet written value by value.
Bytes spline_packet(int dim, int m, int n, bool points, int arrays, int h)
{
    // Written straight to the context, past WriteInterface, so the number and length of the arrays
    // need not agree with what the header promises.
    zmKS::ioWriteContext io(ks_al_mem, ks_dal_mem);
    // A packet needs the address of an object to stand for it, and any fixed address will do.
    static int anchor;
    io.startPacket("zm.ks.spline", &anchor);
    // Type, dimension, degree, spans, rational flag and form, in the order the real writer uses.
    for (int v : {0, dim, m, n, 0, 0})
        io.writeInt(v);
    io.writeReference(nullptr);
    io.writeReference(nullptr);
    io.writeBool(points);
    std::vector<double> P(static_cast<size_t>(h), 0.0);
    if (points) {
        io.startSubPacket();
        for (int k = 0; k < arrays; ++k)
            io.writeDoubleArray(P.data(), P.size());
        io.endSubPacket();
    }
    io.writeBool(false);
    io.endPacket();
    return Bytes(io.data(), io.data() + io.size());
}

TEST_F(KernelPackets, HostileSplinePacketsAreRefused)
{
    // One span of degree 3 has 1 + 3 = 4 points of 3 doubles. This packet must be accepted first,
    // or the refusals below would prove nothing about the values changed in them.
    const Bytes good = spline_packet(3, 3, 1, true, 4, 3);
    {
        Read r;
        read_into(good, r);
        EXPECT_TRUE(r.ok);
    }
    // With INT_MAX - 3 spans of degree 3 the knots would number INT_MAX - 3 + 6 - 1, which is past
    // the range of an int; the reader has to refuse before it counts on or allocates such sizes.
    const Bytes cases[] = {
        spline_packet(3, 3, INT_MAX - 3, true, 4, 3),  // 2^31 points promised
        spline_packet(3, 3, INT_MAX - 3, false, 0, 3), // the same without points
        spline_packet(3, 1, 1 << 30, false, 0, 3),     // more nodes than bytes
        spline_packet(9, 3, 1, true, 4, 9),            // dimension 9
        spline_packet(3, 0, 1, true, 1, 3),            // degree 0
        spline_packet(3, 3, 0, true, 3, 3),            // no span
        spline_packet(3, 3, 1, true, 3, 3),            // a point short
        spline_packet(3, 3, 1, true, 5, 3),            // a point over
        spline_packet(3, 3, 1, true, 4, 2),            // points too short
        Bytes(good.begin(), good.end() - 1),           // cut
    };
    for (const Bytes &b : cases) {
        Read r;
        read_into(b, r);
        EXPECT_FALSE(r.ok);
        EXPECT_TRUE(r.roots.empty());
    }
}

TEST_F(KernelPackets, RingsThatCloseOnAMiddleElementAreRefused)
{
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    // The last face's next closes on the second face.
    const Bytes faces = opened_shell_stream(box.shell, [&](std::vector<std::pair<void **, void *>> &saved) {
        // A walk from face0 would then go round the other faces and never meet face0 again.
        cut(saved, box.shell->face0->prev->next, box.faces[1]);
    });
    // An edge ring closing on its second edge.
    const Bytes edges = opened_shell_stream(box.shell, [&](std::vector<std::pair<void **, void *>> &saved) {
        ks_tedge *te0 = box.faces[0]->ob->te0;
        cut(saved, te0->prev->next, te0->next);
    });
    // Two boundaries holding one edge ring.
    const Bytes shared = opened_shell_stream(box.shell, [&](std::vector<std::pair<void **, void *>> &saved) {
        // The ring itself is sound here, but one edge cannot belong to two boundaries.
        cut(saved, box.faces[1]->ob->te0, box.faces[0]->ob->te0);
    });
    for (const Bytes *b : {&faces, &edges, &shared}) {
        // The writer has to finish on such rings too, or there would be no stream for the reader
        // to judge.
        ASSERT_FALSE(b->empty());
        Read r;
        read_into(*b, r);
        EXPECT_FALSE(r.ok);
    }
}

TEST_F(KernelPackets, CutAndFlippedShellStreamsAreReadOrRefusedCleanly)
{
    shelltest::Tetrahedron tet(1.0, {0, 0, 0});
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(tet.shell); });
    ASSERT_FALSE(bytes.empty());
    // Tries each length from the empty stream to one byte short of the whole.
    for (size_t len = 0; len < bytes.size(); ++len) {
        const Bytes prefix(bytes.begin(), bytes.begin() + static_cast<long>(len));
        Read r;
        read_into(prefix, r);
        // A prefix ending between packets reads; any other is refused.
        if (r.ok) {
            for (ks_ob *o : r.roots) {
                EXPECT_NE(o, nullptr);
            }
        }
    }
    // The fixed seed gives the same damaged streams in each run, so a failure can be repeated.
    std::mt19937 rng(95);
    for (int k = 0; k < 3000; ++k) {
        Bytes b = bytes;
        // One, two or three flipped bits, taken in turn.
        const int flips = 1 + k % 3;
        for (int f = 0; f < flips; ++f)
            b[rng() % b.size()] ^= static_cast<unsigned char>(1u << (rng() % 8));
        Read r;
        // No result is expected, as a flipped bit may leave a stream readable. What counts is that
        // the read ends and that the fixture finds every block returned, whether the stream was
        // taken or not.
        read_into(b, r);
    }
}

// ------------------------------------------------------- refused allocations

TEST(KernelPacketsMemory, RefusedAllocationsFailTheWriteAndTheReadCleanly)
{
    // Built before any counting memory, so the box does not show in live().
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    Bytes bytes;
    {
        KsCountingMemory mem;
        bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(box.shell); });
        EXPECT_EQ(mem.live(), 0u);
    }
    ASSERT_FALSE(bytes.empty());
    {
        // The comparison leaves cached data on the original (and may settle
        // a form it works out): made here, it is not counted below, and the
        // stream is written again from the settled original.
        Read r;
        read_into(bytes, r);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(ks_compare(box.shell, r.only(KS_SHELL_ID)), 0);
    }
    bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(box.shell); });
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        // Each round refuses one allocation later than the round before, until a round gets
        // through without a refusal.
        mem.fail_once(k);
        const Bytes got = write_with([&](zmKS::WriteInterface &w) { w.writeKSShell(box.shell); });
        EXPECT_EQ(mem.live(), 0u) << k;
        if (mem.refusals() == 0) {
            // The round that met no refusal must give the same bytes as the undisturbed write.
            EXPECT_EQ(got, bytes);
            break;
        }
        // No partial stream may come out: one refused allocation makes the whole write fail.
        EXPECT_TRUE(got.empty()) << k;
    }
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        bool refused = false;
        {
            Read r;
            read_into(bytes, r);
            // Taken right after the read, before the comparison can allocate on its own account.
            refused = mem.refusals() != 0;
            // Comparing and freeing the result are not what is tried here.
            mem.fail_from(-1);
            if (!refused) {
                ASSERT_TRUE(r.ok);
                EXPECT_EQ(ks_compare(box.shell, r.only(KS_SHELL_ID)), 0);
            } else {
                EXPECT_FALSE(r.ok) << k;
            }
        }
        // Checked after r has freed its objects, so it covers both what a refused read left behind
        // and what a complete one handed over.
        EXPECT_EQ(mem.live(), 0u) << k;
        if (!refused)
            break;
    }
}

} // namespace

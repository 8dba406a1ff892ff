// The 32-bit edition's packets: ten packet types, the writer's reference
// switches, counted references to compact objects inside other packets,
// the shared record's packet, and the library as it is once loaded.

#include <gtest/gtest.h>

#include "object_layer/packets/kernel_packets_writer.h"

#ifdef PNKS_EDITION_32

#include <cstring>
#include <string>
#include <vector>

#include "../compact_spline_fixtures.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "core/tolerance.h"
#include "object/model/generic.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "object_layer/packets/kernel_packets_reader.h"
#include "object_layer/handles/shared_object_handles.h"
#include "packet_encoding.h"
#include "packet_read_context.h"
#include "packet_write_context.h"
#include "shell_fixtures.h"
#include "spline_fixtures.h"
#include "surface_fixtures.h"
#include "topology_fixtures.h"

using zmKS::ksCompactSpline;

namespace {

using Bytes = std::vector<unsigned char>;

// Runs fn on a writer made for this call, so a switch set in one call does not carry over to the
// next. The bytes are copied out before the context ends. A context that is not ok gives an empty
// vector, which packets_of turns into zero packets.
template <class Fn> Bytes write_with(Fn fn)
{
    zmKS::ioWriteContext io(ks_al_mem, ks_dal_mem);
    zmKS::WriteInterface w(io);
    fn(w, io);
    if (!io.ok())
        return {};
    return Bytes(io.data(), io.data() + io.size());
}

// One packet of a stream: its name and body.
struct Packet {
    std::string name;
    Bytes body;
};

// The packets of a well-formed stream, in order.
std::vector<Packet> packets_of(const Bytes &b)
{
    std::vector<Packet> out;
    // Each packet is walked as one tag byte, four bytes of name length n, the name, sixteen bytes
    // of which the last eight are the body length, then the body. For the name "test.host" n is 9,
    // so the body starts 5 + 9 + 16 = 30 bytes in; with a body of 18 bytes the next packet starts
    // at 48.
    size_t at = 0;
    while (at < b.size()) {
        EXPECT_EQ(b[at], zmKS::packet::tagPacket);
        const uint32_t n = zmKS::packet::get_u32(&b[at + 1]);
        Packet p;
        p.name.assign(reinterpret_cast<const char *>(&b[at + 5]), n);
        const size_t body = at + 5 + n + 16;
        const uint64_t length = zmKS::packet::get_u64(&b[at + 5 + n + 8]);
        p.body.assign(b.begin() + static_cast<long>(body), b.begin() + static_cast<long>(body + length));
        out.push_back(p);
        at = body + length;
    }
    return out;
}

size_t count_named(const std::vector<Packet> &ps, const char *name)
{
    size_t n = 0;
    for (const Packet &p : ps)
        n += p.name == name;
    return n;
}

// Reads with the ten types (and more types the caller enters); the records
// nothing holds are the caller's.
struct Read {
    bool ok = false;
    std::vector<void *> roots;
    std::vector<std::string> names;
};

// Enters the ten types, then lets extra add more to the same registry, then reads the whole
// stream. out.ok stays false when a registration fails or the stream is refused, and then no roots
// are collected, so the caller has nothing to free.
template <class Extra> void read_into(const Bytes &bytes, Read &out, Extra extra)
{
    zmKS::ioReadContext io(bytes.data(), bytes.size(), ks_al_mem, ks_dal_mem);
    zmKS::ReadInterface r(io);
    zmKS::ioPacketRegistry registry(ks_al_mem, ks_dal_mem);
    if (!zmKS::registerPackets(&r, registry) || !extra(r, registry))
        return;
    out.ok = io.readStream(registry);
    if (!out.ok)
        return;
    for (size_t k = 0; k < io.objectCount(); ++k)
        if (!io.isOwned(k)) {
            // roots and names run in parallel. The names are copied into strings because the
            // contexts and the registry end with this function, while the caller still has to pick
            // the right way to free each root.
            out.roots.push_back(io.object(k));
            out.names.push_back(io.objectType(k)->name());
        }
}

void read_into(const Bytes &bytes, Read &out)
{
    // The callback has to answer true: false would end the read before the stream is looked at.
    read_into(bytes, out, [](zmKS::ReadInterface &, zmKS::ioPacketRegistry &) { return true; });
}

// Frees kernel roots.
void free_kernel_roots(Read &r)
{
    // The rfind test accepts names that start with "zm.ks."; a host packet's name does not. The
    // two compact types and the shared record are left out and stay with the test, which for
    // instance ends a shared record with delete.
    for (size_t k = 0; k < r.roots.size(); ++k)
        if (r.names[k].rfind("zm.ks.", 0) == 0 && r.names[k] != zmKS::packetCompactSpline &&
            r.names[k] != zmKS::packetCompactSurface && r.names[k] != zmKS::packetShared) {
            ks_ob *o = r.roots[k];
            ks_delete(&o);
        }
}

// The order of the rows matters: the registration test expects the types entered so far to be the
// first rows of this table. A type added or moved in the registration has to be added or moved
// here too.
const char *const stated_order[10] = {"zm.ks.spline",   "zm.ks.curve",          "zm.ks.surface",
                                      "zm.ks.compact_surface", "zm.ks.compact_spline", "zm.ks.tEdge",
                                      "zm.ks.boundary", "zm.ks.face",           "zm.ks.shell",
                                      "zm.ks.shared"};

// A host record that holds two counted references to compact splines.
struct Holder {
    zm::Reference<ksCompactSpline> a, b;
};

const char *const hostPacket = "test.host";

// Reads the host packet of the handle test: two handles in the order they were written, put into a
// Holder that belongs to the test. With refuseAfter set it takes both references and then turns
// the stream down, which exercises the path where counts are already held at the failure.
struct HostType : zmKS::ioPacketType {
    zmKS::ReadInterface *reader;
    Holder *holder;
    bool refuseAfter;
    HostType(zmKS::ReadInterface *r, Holder *h, bool refuse)
        : zmKS::ioPacketType(hostPacket), reader(r), holder(h), refuseAfter(refuse)
    {
    }
    void read(zmKS::ioReadContext &io) override
    {
        holder->a = reader->readKSCompactSplineHandle();
        holder->b = reader->readKSCompactSplineHandle();
        if (refuseAfter) {
            // The holder outlives the read, so both counts are given back before the refusal; left
            // in place they would keep the object alive past the failed read.
            holder->a.reset();
            holder->b.reset();
            io.refuse();
            return;
        }
        io.defineObject(holder);
    }
    // Drops the two references but does not free the holder, which is a local variable of the
    // test.
    void memoryNotReferenced(void *object) override
    {
        static_cast<Holder *>(object)->a.reset();
        static_cast<Holder *>(object)->b.reset();
    }
};

} // namespace

// Blocks have to balance by the end of each test on this fixture, so whatever a test reads,
// creates or keeps a reference to must be released before it returns.
struct Edition32Packets : BalancedMemoryTest {};

TEST_F(Edition32Packets, TenTypesAreRegisteredInTheirOrder)
{
    // The context has no bytes because nothing is read here; it exists to give registerPackets a
    // reader.
    zmKS::ioReadContext io(nullptr, 0, ks_al_mem, ks_dal_mem);
    zmKS::ReadInterface r(io);
    {
        zmKS::ioPacketRegistry registry(ks_al_mem, ks_dal_mem);
        ASSERT_TRUE(zmKS::registerPackets(&r, registry));
        EXPECT_EQ(registry.count(), 10u);
        for (const char *name : stated_order)
            EXPECT_NE(registry.find(name, std::strlen(name)), nullptr) << name;
    }
    // Refusing each allocation in turn stops the registration part way:
    // the types entered by then are always the first ones of the order.
    for (long k = 0;; ++k) {
        // Declared before the registry so that it outlives it, and the registry's blocks are given
        // back while the counting is still in place. Each pass refuses one allocation, the next
        // one further on.
        KsCountingMemory counting;
        counting.fail_once(k);
        zmKS::ioPacketRegistry registry(ks_al_mem, ks_dal_mem);
        const bool ok = zmKS::registerPackets(&r, registry);
        const size_t n = registry.count();
        // Success must be reported exactly when all ten types are in. If a refusal stops the work
        // at n = 3, ok has to be false, and the lookups below must find spline, curve and surface
        // and none of the other seven.
        EXPECT_EQ(ok, n == 10u) << k;
        for (size_t i = 0; i < 10; ++i)
            EXPECT_EQ(registry.find(stated_order[i], std::strlen(stated_order[i])) != nullptr, i < n)
                << k << " " << stated_order[i];
        // No refusal means k lies beyond the last allocation, so this pass registered everything
        // undisturbed and larger values of k would only repeat it.
        if (counting.refusals() == 0)
            break;
    }
}

TEST_F(Edition32Packets, SwitchesLeaveTheChosenReferencesOut)
{
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    const std::vector<ks_tedge *> edges = topotest::edges_of(box.shell);
    // A trimming edge may have no 3-D curve of its own, so those that do are counted apart. The
    // count must not be zero, or leaving these curves out would prove nothing.
    size_t with_curve = 0;
    for (ks_tedge *te : edges)
        with_curve += te->edge != nullptr;
    ASSERT_GT(with_curve, 0u);
    ASSERT_EQ(box.faces.size(), 6u);

    // All on: the plain packets, read back whole.
    const Bytes plain = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) { w.writeKSShell(box.shell); });
    const std::vector<Packet> all = packets_of(plain);
    // Every trimming edge brings one parameter-space curve packet, and those counted in with_curve
    // bring one more. The next stream must lose exactly that second part.
    EXPECT_EQ(count_named(all, zmKS::packetCurve), edges.size() + with_curve);

    // No 3-D trimming curves: only the parameter-space curves are written,
    // and no edge refers to a curve.
    const Bytes no3d = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) {
        // The switch is set before the shell is written, since it governs the references written
        // after it.
        w.write3DTrimCurves(false);
        w.writeKSShell(box.shell);
    });
    EXPECT_EQ(count_named(packets_of(no3d), zmKS::packetCurve), edges.size());
    {
        Read r;
        read_into(no3d, r);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.roots.size(), 1u);
        auto *shell = static_cast<ks_shell *>(r.roots[0]);
        for (ks_tedge *te : topotest::edges_of(shell)) {
            EXPECT_EQ(te->edge, nullptr);
            // The parameter-space curve and the twin must survive: the switch may drop the 3-D
            // reference and nothing else.
            EXPECT_NE(te->pedge, nullptr);
            EXPECT_NE(te->twin, nullptr);
        }
        free_kernel_roots(r);
    }
    // No twins.
    const Bytes notwins = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) {
        w.writeTEdgeTwinReferences(false);
        w.writeKSShell(box.shell);
    });
    {
        Read r;
        read_into(notwins, r);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.roots.size(), 1u);
        size_t curves = 0;
        for (ks_tedge *te : topotest::edges_of(static_cast<ks_shell *>(r.roots[0]))) {
            EXPECT_EQ(te->twin, nullptr);
            curves += te->edge != nullptr;
        }
        // The 3-D curves must all still be there when only the twins are left out.
        EXPECT_EQ(curves, with_curve);
        free_kernel_roots(r);
    }
    // No owners: every face comes back without one, still in the ring.
    const Bytes noowner = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) {
        w.writeFaceOwnerReferences(false);
        w.writeKSShell(box.shell);
    });
    {
        Read r;
        read_into(noowner, r);
        ASSERT_TRUE(r.ok);
        ASSERT_EQ(r.roots.size(), 1u);
        auto *shell = static_cast<ks_shell *>(r.roots[0]);
        int faces = 0;
        // An intact ring leads back to face0 after six steps. The null test and the limit of ten
        // end the walk on a broken ring, and the count of six then fails instead of the test
        // hanging.
        ks_face *f = shell->face0;
        do {
            EXPECT_EQ(f->owner, nullptr);
            ++faces;
            f = f->next;
        } while (f && f != shell->face0 && faces < 10);
        EXPECT_EQ(faces, 6);
        free_kernel_roots(r);
    }
    // No face links: the shell holds its first face alone; the others come
    // back loose, owned by nobody.
    const Bytes nolist = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) {
        w.writeFaceListReferences(false);
        w.writeKSShell(box.shell);
    });
    {
        Read r;
        read_into(nolist, r);
        ASSERT_TRUE(r.ok);
        // The shell with its first face is one root and the five other faces are one each: 1 + 5 =
        // 6.
        ASSERT_EQ(r.roots.size(), 6u);
        for (size_t k = 0; k < r.roots.size(); ++k) {
            if (r.names[k] == zmKS::packetShell) {
                auto *shell = static_cast<ks_shell *>(r.roots[k]);
                // The face the shell holds comes back as a ring of one, linked to itself, whereas
                // a loose face has a null next.
                EXPECT_EQ(shell->face0->next, shell->face0);
            } else {
                ASSERT_EQ(r.names[k], zmKS::packetFace);
                auto *f = static_cast<ks_face *>(r.roots[k]);
                EXPECT_EQ(f->owner, nullptr);
                EXPECT_EQ(f->next, nullptr);
            }
        }
        free_kernel_roots(r);
    }
}

TEST_F(Edition32Packets, OneHandleWrittenTwiceIsOnePacketAndTwoReferences)
{
    SplinePtr bs = csptest::quarter_circle3();
    // The new object is handed straight to the reference, which holds the one count checked again
    // after the writing.
    zm::Reference<ksCompactSpline> handle(new ksCompactSpline(bs.get()));
    ASSERT_TRUE(handle && handle->block);
    int tag = 0;
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &io) {
        io.startPacket(hostPacket, &tag);
        w.writeKSCompactSplineHandle(handle);
        w.writeKSCompactSplineHandle(handle);
        io.endPacket();
    });
    // The writer took its handles and gave them back.
    EXPECT_EQ(handle->refCount(), 1);
    const std::vector<Packet> ps = packets_of(bytes);
    ASSERT_EQ(ps.size(), 2u);
    // The compact spline's packet comes first although the host packet was started before it: a
    // referenced object's packet precedes the one that refers to it.
    EXPECT_EQ(ps[0].name, zmKS::packetCompactSpline);
    EXPECT_EQ(ps[1].name, hostPacket);
    // The host's body: two references to one id.
    ASSERT_EQ(ps[1].body.size(), 18u);
    // A reference is one tag byte and an eight-byte id, so two take 2 x 9 = 18 bytes, with tags at
    // 0 and 9 and ids at 1 and 10.
    EXPECT_EQ(ps[1].body[0], zmKS::packet::tagReference);
    EXPECT_EQ(ps[1].body[9], zmKS::packet::tagReference);
    const uint64_t id = zmKS::packet::get_u64(&ps[1].body[1]);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(zmKS::packet::get_u64(&ps[1].body[10]), id);

    // Declared outside the block so that the references are examined after the read context and
    // registry are gone.
    Holder holder;
    {
        Read r;
        read_into(bytes, r, [&](zmKS::ReadInterface &reader, zmKS::ioPacketRegistry &registry) {
            // A failed allocation gives null, the callback then answers false, and read_into stops
            // with ok still false.
            HostType *t = zmKS::ioNewPacketType<HostType>(ks_al_mem, ks_dal_mem, &reader, &holder, false);
            return t && registry.supportedType(t);
        });
        ASSERT_TRUE(r.ok);
        // The compact spline belongs to the references, not to the caller.
        ASSERT_EQ(r.roots.size(), 1u);
        EXPECT_EQ(r.roots[0], &holder);
    }
    ASSERT_TRUE(holder.a);
    EXPECT_EQ(holder.a.get(), holder.b.get());
    // One count for each member of the holder; the finished read has kept none.
    EXPECT_EQ(holder.a->refCount(), 2);
    EXPECT_EQ(holder.a->span, handle->span);
    // The block is compared bit for bit as one run of doubles, knots and control values together.
    // With 6 knots and 3 points of 4 values, for instance, that would be 6 + 3 * 4 = 18 doubles.
    EXPECT_EQ(std::memcmp(holder.a->block, handle->block,
                          sizeof(double) * static_cast<size_t>(handle->getNumKnots() + handle->ncvs * handle->dimh)),
              0);
    holder.a.reset();
    holder.b.reset();

    // A stream refused after the references were taken frees the object
    // once (the fixture balances every block).
    Read refused;
    read_into(bytes, refused, [&](zmKS::ReadInterface &reader, zmKS::ioPacketRegistry &registry) {
        HostType *t = zmKS::ioNewPacketType<HostType>(ks_al_mem, ks_dal_mem, &reader, &holder, true);
        return t && registry.supportedType(t);
    });
    EXPECT_FALSE(refused.ok);
    // An empty handle writes a null reference and no packet.
    const Bytes none = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &io) {
        io.startPacket(hostPacket, &tag);
        w.writeKSCompactSplineHandle(zm::Reference<ksCompactSpline>());
        io.endPacket();
    });
    const std::vector<Packet> one = packets_of(none);
    ASSERT_EQ(one.size(), 1u);
    // Id 0 is the null reference, which is why the id of a real object was checked to be nonzero
    // above.
    EXPECT_EQ(zmKS::packet::get_u64(&one[0].body[1]), 0u);
}

TEST_F(Edition32Packets, SharedRecordsComeBackOwningTheirObject)
{
    // The count is compared with this starting value, not with zero, so entities that already
    // exist do not disturb the test.
    const int before = zmKS::number_of_active_ks_entities();
    // release() takes the spline out of its smart pointer, leaving the shared record as its one
    // owner; deleting the record ends the spline too, so bs must not be used after that.
    ks_spline *bs = csptest::full_circle().release();
    zmKS::KSShared *shared = new zmKS::KSShared(bs);
    ASSERT_TRUE(shared);
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) { zmKS::writePF(shared, w); });
    const std::vector<Packet> ps = packets_of(bytes);
    ASSERT_EQ(ps.size(), 2u);
    EXPECT_EQ(ps[0].name, zmKS::packetSpline);
    EXPECT_EQ(ps[1].name, zmKS::packetShared);
    {
        Read r;
        read_into(bytes, r);
        ASSERT_TRUE(r.ok);
        // Two packets but one root, because the spline belongs to the shared record that was read
        // with it.
        ASSERT_EQ(r.roots.size(), 1u);
        ASSERT_EQ(r.names[0], zmKS::packetShared);
        auto *back = static_cast<zmKS::KSShared *>(r.roots[0]);
        // The two are the record written and the one read back; deleting the second brings the
        // count to before + 1.
        EXPECT_EQ(zmKS::number_of_active_ks_entities(), before + 2);
        ASSERT_TRUE(back->isSpline());
        EXPECT_EQ(ks_compare(back->get(), bs), 0);
        delete back;
    }
    EXPECT_EQ(zmKS::number_of_active_ks_entities(), before + 1);

    // A face held by its shell and by a shared record has two owners: the
    // stream is refused and everything read is freed.
    shelltest::Box box({0, 0, 0}, {1, 1, 1});
    zmKS::KSShared *face = new zmKS::KSShared(box.shell->face0);
    const Bytes twice = write_with([&](zmKS::WriteInterface &w, zmKS::ioWriteContext &) {
        w.writeKSShell(box.shell);
        zmKS::writePF(face, w);
    });
    {
        Read r;
        read_into(twice, r);
        EXPECT_FALSE(r.ok);
    }
    // The record has to let go of the face before it is deleted, because the face still belongs to
    // the box's shell and would otherwise be freed by both.
    face->release();
    delete face;
    delete shared;
    // The box is still alive here, so its shell and faces are not part of this count.
    EXPECT_EQ(zmKS::number_of_active_ks_entities(), before);
}

// Run alone (its own ctest entry) in a process where no test started the
// library: loading it did.
TEST(PreInitEdition32, LoadingStartsTheLibraryWithLockHooksInForce)
{
    if (ks_test_started())
        GTEST_SKIP() << "needs a process where the tests did not start the library";
    EXPECT_EQ(KS_tol_dist, 1e-6);
    // The lookups find records for a plain kernel class and for a compact one, so both kinds were
    // registered without a call from the test.
    EXPECT_NE(ks_get_class_record(KS_SPLINE_ID), nullptr);
    EXPECT_NE(ks_get_class_record(KS_COMPACT_SPLINE_ID), nullptr);
    EXPECT_EQ(ks_lock, &ks_set_lock);
    EXPECT_EQ(ks_unlock, &ks_unset_lock);
}

#endif // PNKS_EDITION_32

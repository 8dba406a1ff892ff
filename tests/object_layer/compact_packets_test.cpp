// Compact splines and surfaces written as packets and read back: equal
// objects, repaired values, and headers that promise more than the packet
// holds or layouts no compact object takes.

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "compact_spline_fixtures.h"
#include "ks_test.h"
#include "core/hooks.h"
#include "object_layer/compact_spline/compact_spline.h"
#include "eval/compact/compact_surface.h"
#include "object_layer/packets/kernel_packets_reader.h"
#include "object_layer/packets/kernel_packets_writer.h"
#include "packet_encoding.h"
#include "packet_read_context.h"
#include "packet_write_context.h"
#include "surface_fixtures.h"

using zmKS::ksCompactSpline;
using zmKS::ksCompactSurface;

namespace {

using Bytes = std::vector<unsigned char>;

// Runs fn on a writer over a fresh in-memory context and returns the finished bytes. An empty
// result has two readings: the context failed, or fn succeeded without writing anything. Tests
// that must tell these apart build their own context and look at ok() and size().
template <class Fn> Bytes write_with(Fn fn)
{
    zmKS::ioWriteContext io(ks_al_mem, ks_dal_mem);
    zmKS::WriteInterface w(io);
    fn(w);
    if (!io.ok())
        return {};
    return Bytes(io.data(), io.data() + io.size());
}

// The compact objects of a stream read back, the caller's.
struct ReadBack {
    // Stays false unless the whole stream has been read, so an early return from read_into counts
    // as a failed read.
    bool ok = false;
    std::vector<ksCompactSpline *> splines;
    std::vector<ksCompactSurface *> surfaces;
    ReadBack() = default;
    // The destructor deletes the raw pointers in both vectors, so a copy would delete each object
    // twice. That is why read_into fills a ReadBack by reference instead of returning one.
    ReadBack(const ReadBack &) = delete;
    ReadBack &operator=(const ReadBack &) = delete;
    ~ReadBack()
    {
        for (auto *c : splines)
            delete c;
        for (auto *s : surfaces)
            delete s;
    }
};

// Registers a reader for each of the two compact packet types, reads the whole stream, then hands
// the objects to out. The vectors are filled only after a successful read. On failure they stay
// empty, and out has nothing to delete.
void read_into(const Bytes &bytes, ReadBack &out)
{
    typedef zmKS::ByMethod<zmKS::ReadInterface> Type;
    zmKS::ioReadContext io(bytes.data(), bytes.size(), ks_al_mem, ks_dal_mem);
    zmKS::ReadInterface r(io);
    zmKS::ioPacketRegistry registry(ks_al_mem, ks_dal_mem);
    Type *a = zmKS::ioNewPacketType<Type>(ks_al_mem, ks_dal_mem, zmKS::packetCompactSpline, &r,
                                          &zmKS::ReadInterface::readKSCompactSpline,
                                          &zmKS::ReadInterface::releaseCompactSpline);
    if (!a || !registry.supportedType(a))
        return;
    Type *b = zmKS::ioNewPacketType<Type>(ks_al_mem, ks_dal_mem, zmKS::packetCompactSurface, &r,
                                          &zmKS::ReadInterface::readKSCompactSurface,
                                          &zmKS::ReadInterface::releaseCompactSurface);
    if (!b || !registry.supportedType(b))
        return;
    out.ok = io.readStream(registry);
    if (!out.ok)
        return;
    for (size_t k = 0; k < io.objectCount(); ++k) {
        // Two types are registered, so whatever is not a compact spline must be a compact surface,
        // and the else branch may cast without a second name check. Registering a third type here
        // would make that cast wrong.
        if (std::strcmp(io.objectType(k)->name(), zmKS::packetCompactSpline) == 0)
            out.splines.push_back(static_cast<ksCompactSpline *>(io.object(k)));
        else
            out.surfaces.push_back(static_cast<ksCompactSurface *>(io.object(k)));
    }
}

// Copies the knots into a vector so that == compares them all at once. Knot indices start at
// -degree, not 0: a cubic's first stored knot is knot -3.
std::vector<double> knots_of(const ksCompactSpline &c)
{
    return std::vector<double>(c.knots(-c.degree), c.knots(-c.degree) + c.getNumKnots());
}
// The points lie one after another with dimh values each, so a rational spline's weights are
// compared along with its coordinates.
std::vector<double> points_of(const ksCompactSpline &c)
{
    return std::vector<double>(c.CV(0), c.CV(0) + c.ncvs * c.dimh);
}

// Offset of the first int of the header sub-packet in a stream of one
// packet: tag, name length, name, id, body length, sub-packet frame, tag.
size_t header_int(const std::string &name, int k) { return 1 + 4 + name.size() + 8 + 8 + 9 + 1 + 5 * k; }

// Overwrites the four value bytes of an int, low byte first, and leaves its tag alone, so the
// stream stays well formed and only the number is wrong. The unsigned cast gives negative values
// defined bytes: -4 becomes 252, 255, 255, 255.
void put_int(Bytes &b, size_t at, int v)
{
    for (int k = 0; k < 4; ++k)
        b[at + static_cast<size_t>(k)] = static_cast<unsigned char>(static_cast<unsigned>(v) >> (8 * k));
}

} // namespace

struct CompactPackets : BalancedMemoryTest {};

// Everything is compared with exact equality, without a tolerance: the packet must carry doubles
// unchanged, not merely closely.
TEST_F(CompactPackets, SplinesAndSurfacesComeBackEqual)
{
    SplinePtr plain = csptest::random_spline(3, 3, 5, false, 3, 0);
    SplinePtr arc = csptest::full_circle();
    SplinePtr ring = csptest::periodic_cubic();
    for (ks_spline *bs : {plain.get(), arc.get(), ring.get()}) {
        const ksCompactSpline c(bs);
        ASSERT_TRUE(c.block);
        const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSpline(&c); });
        ASSERT_FALSE(bytes.empty());
        ReadBack back;
        read_into(bytes, back);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.splines.size(), 1u);
        const ksCompactSpline &d = *back.splines[0];
        EXPECT_EQ(d.span, c.span);
        EXPECT_EQ(d.degree, c.degree);
        EXPECT_EQ(d.form, c.form);
        EXPECT_EQ(d.dim, c.dim);
        EXPECT_EQ(d.inputRat, c.inputRat);
        EXPECT_EQ(knots_of(d), knots_of(c));
        EXPECT_EQ(points_of(d), points_of(c));
    }
    std::vector<SurfacePtr> surfaces;
    surfaces.push_back(srftest::cylinder());
    surfaces.push_back(srftest::periodic_ring());
    surfaces.push_back(srftest::unit_grid(3, 2, 1.0));
    for (const SurfacePtr &s : surfaces) {
        const ksCompactSurface c(s.get());
        ASSERT_TRUE(c.block);
        const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSurface(&c); });
        ReadBack back;
        read_into(bytes, back);
        ASSERT_TRUE(back.ok);
        ASSERT_EQ(back.surfaces.size(), 1u);
        const ksCompactSurface &d = *back.surfaces[0];
        EXPECT_EQ(d.nu, c.nu);
        EXPECT_EQ(d.nv, c.nv);
        EXPECT_EQ(d.mu, c.mu);
        EXPECT_EQ(d.mv, c.mv);
        EXPECT_EQ(d.formu, c.formu);
        EXPECT_EQ(d.formv, c.formv);
        EXPECT_EQ(d.dimh, c.dimh);
        // Both ends are included: the indices -mu to nu + mu cover nu + 2 * mu + 1 knots in the u
        // direction, and the next loop does the same for v.
        for (int i = -c.mu; i <= c.nu + c.mu; ++i)
            EXPECT_EQ(d.knotU(i), c.knotU(i));
        for (int j = -c.mv; j <= c.nv + c.mv; ++j)
            EXPECT_EQ(d.knotV(j), c.knotV(j));
        for (int j = 0; j < c.vcvs; ++j)
            for (int i = 0; i < c.ucvs; ++i)
                for (int e = 0; e < c.dimh; ++e)
                    EXPECT_EQ(d.CV(i, j)[e], c.CV(i, j)[e]);
    }
}

// The packet writer lets NaN and infinities through, and the values come back as 1.0. The repair
// works on single values, not whole points: CV(1)[1] sits between two repaired values and must
// return as it was.
TEST_F(CompactPackets, NonFiniteControlValuesReadAsOne)
{
    SplinePtr bs = csptest::quarter_circle2();
    ksCompactSpline c(bs.get());
    c.CV(1)[0] = std::numeric_limits<double>::quiet_NaN();
    // Index 3 is the weight of this rational point, so the replacement covers weights as well as
    // coordinates.
    c.CV(1)[3] = std::numeric_limits<double>::infinity();
    c.CV(2)[1] = -std::numeric_limits<double>::infinity();
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSpline(&c); });
    ReadBack back;
    read_into(bytes, back);
    ASSERT_TRUE(back.ok);
    const ksCompactSpline &d = *back.splines[0];
    EXPECT_EQ(d.CV(1)[0], 1.0);
    EXPECT_EQ(d.CV(1)[1], c.CV(1)[1]);
    EXPECT_EQ(d.CV(1)[3], 1.0);
    EXPECT_EQ(d.CV(2)[1], 1.0);
    EXPECT_EQ(d.CV(0)[0], 1.0); // as written

    SurfacePtr s = srftest::unit_grid(1, 1);
    ksCompactSurface cs(s.get());
    cs.CV(1, 1)[2] = std::numeric_limits<double>::quiet_NaN();
    const Bytes sb = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSurface(&cs); });
    ReadBack sback;
    read_into(sb, sback);
    ASSERT_TRUE(sback.ok);
    EXPECT_EQ(sback.surfaces[0]->CV(1, 1)[2], 1.0);
    EXPECT_EQ(sback.surfaces[0]->CV(1, 1)[0], 1.0);
}

// Starts from packets that read well and changes header numbers in place. The frame lengths and
// the arrays still describe the original object, so the reader has to notice the mismatch from the
// header and the size of the packet.
TEST_F(CompactPackets, HeadersPromisingMoreOrOtherLayoutsAreRefused)
{
    SplinePtr bs = csptest::random_spline(3, 2, 3, true, 5);
    const ksCompactSpline c(bs.get());
    const Bytes good = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSpline(&c); });
    ASSERT_FALSE(good.empty());
    const std::string name = zmKS::packetCompactSpline;
    // Header ints: span, degree, form, dim.
    const struct {
        // The spline written above has degree 2, and the knot count is span + 2 * degree + 1. A
        // span of INT_MAX - 2 then needs 2^31 + 2 knots, which overflows an int. A span of 2^30 -
        // 1 needs 2^30 + 4, which still fits, so there the refusal must come from the data being
        // too short.
        int index, value;
    } spline_cases[] = {
        {0, INT_MAX - 2},        // more knots than an int counts
        {0, (1 << 30) - 1},      // far more points than the packet holds
        {1, 1 << 30},            // a degree past any stream
        {0, 0},                  {1, 0},  {0, -4}, // no spans, no degree, negative
        {2, 3},                  {2, -1}, // forms other than open, closed, periodic
        {3, 5},                  {3, 0},  // dimensions past 4 or none
        {0, c.span + 1},         // one span more than the arrays hold
    };
    for (const auto &k : spline_cases) {
        // Each case damages its own copy of the good stream, so a refusal can be traced to one
        // changed field.
        Bytes bad = good;
        put_int(bad, header_int(name, k.index), k.value);
        ReadBack back;
        read_into(bad, back);
        EXPECT_FALSE(back.ok) << k.index << " " << k.value;
    }
    {
        // Degree 1 and 2^31 - 3 spans: exactly 2^31 knots.
        Bytes bad = good;
        // This needs two changes at once: with the original degree 2 the sum would overshoot the
        // limit. With degree 1 it is (2^31 - 3) + 2 + 1 = 2^31, one more than INT_MAX, which
        // catches a bound that is off by one.
        put_int(bad, header_int(name, 0), INT_MAX - 2);
        put_int(bad, header_int(name, 1), 1);
        ReadBack back;
        read_into(bad, back);
        EXPECT_FALSE(back.ok);
    }
    {
        // Falling knots.
        ksCompactSpline d(c);
        // Raising knot 1 above knot 2 breaks the non-decreasing order. The change is made on a
        // copy, because c and the bytes made from it are used again below.
        d.knot(1) = d.knot(2) + 1.0;
        const Bytes bad = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSpline(&d); });
        EXPECT_TRUE(bad.empty()) << "the writer refuses what no reader takes";
    }

    // Surfaces: only dimension 3 (with or without weights) and 4 without.
    SurfacePtr s = srftest::unit_grid(2, 1);
    const ksCompactSurface cs(s.get());
    const Bytes sgood = write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSurface(&cs); });
    const std::string sname = zmKS::packetCompactSurface;
    // Header: dim, mu, mv, nu, nv (ints 0 to 4), then the flag.
    const struct {
        // The first three cases try dimensions 2, 5 and 1. The others give a huge degree in u,
        // span counts far beyond the data in u and then v, no spans in u, and a negative degree in
        // v.
        int index, value;
    } surface_cases[] = {{0, 2}, {0, 5}, {0, 1}, {1, 1 << 30}, {3, INT_MAX - 1}, {4, 1 << 20},
                         {3, 0}, {2, -1}};
    for (const auto &k : surface_cases) {
        Bytes bad = sgood;
        put_int(bad, header_int(sname, k.index), k.value);
        ReadBack back;
        read_into(bad, back);
        EXPECT_FALSE(back.ok) << k.index << " " << k.value;
    }
    // The stream cut anywhere is refused too.
    for (size_t n = 1; n < good.size(); n += 7) {
        ReadBack back;
        read_into(Bytes(good.begin(), good.begin() + static_cast<long>(n)), back);
        EXPECT_FALSE(back.ok) << n;
    }
}

TEST_F(CompactPackets, WritersRefuseObjectsNoReaderTakes)
{
    const ksCompactSpline empty;
    EXPECT_TRUE(write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSpline(&empty); }).empty());
    const ksCompactSurface none;
    EXPECT_TRUE(write_with([&](zmKS::WriteInterface &w) { w.writeKSCompactSurface(&none); }).empty());
    // A null object writes nothing and fails nothing.
    zmKS::ioWriteContext io(ks_al_mem, ks_dal_mem);
    zmKS::WriteInterface w(io);
    w.writeKSCompactSpline(nullptr);
    w.writeKSCompactSurface(nullptr);
    EXPECT_TRUE(io.ok());
    EXPECT_EQ(io.size(), 0u);
    // A five-dimensional spline is held but not written.
    ksCompactSpline wide(1, 1, 0, 5, false);
    // One span of degree 1 has four knots, -1 to 2, set here to 0, 0, 1, 1. They are in order, so
    // the dimension is left as the reason for the refusal.
    for (int i = -1; i <= 2; ++i)
        wide.knot(i) = i < 1 ? 0.0 : 1.0;
    EXPECT_TRUE(write_with([&](zmKS::WriteInterface &x) { x.writeKSCompactSpline(&wide); }).empty());
}

// Has a suite name of its own because GoogleTest does not let TEST and TEST_F share one suite. It
// refuses one allocation per round, the first, then the second and so on, until a read gets
// through without meeting a refusal.
TEST(CompactPacketsMemory, RefusedAllocationsFailTheReadCleanly)
{
    SplinePtr bs = csptest::random_spline(2, 3, 4, true, 9);
    const ksCompactSpline c(bs.get());
    SurfacePtr s = srftest::cylinder();
    const ksCompactSurface cs(s.get());
    const Bytes bytes = write_with([&](zmKS::WriteInterface &w) {
        w.writeKSCompactSpline(&c);
        w.writeKSCompactSurface(&cs);
    });
    ASSERT_FALSE(bytes.empty());
    for (long k = 0;; ++k) {
        KsCountingMemory mem;
        mem.fail_once(k);
        bool refused = false;
        {
            ReadBack back;
            read_into(bytes, back);
            refused = mem.refusals() != 0;
            EXPECT_EQ(back.ok, !refused) << k;
            if (back.ok) {
                ASSERT_EQ(back.splines.size(), 1u);
                EXPECT_EQ(points_of(*back.splines[0]), points_of(c));
            }
        }
        EXPECT_EQ(mem.live(), 0u) << k;
        EXPECT_EQ(mem.wrong_sizes(), 0) << k;
        // When k has passed the last allocation of the read, nothing is refused and the read
        // succeeded. Every allocation has then had its turn.
        if (!refused)
            break;
    }
}

// The writer has to hold back the host's unfinished packet, put the compact spline's packet ahead
// of it, and still close the host's sub-packet and body with the right lengths. The test checks
// this byte by byte.
TEST_F(CompactPackets, APacketStartedInsideAnotherGoesInFrontOfIt)
{
    SplinePtr bs = csptest::random_spline(3, 2, 2, true, 13);
    const ksCompactSpline c(bs.get());
    int host = 0, other = 0;
    zmKS::ioWriteContext io(ks_al_mem, ks_dal_mem);
    zmKS::WriteInterface w(io);
    io.startPacket("test.host", &host);
    io.writeInt(7);
    io.startSubPacket();
    w.writeKSCompactSpline(&c); // inside the host's open sub-packet
    io.writeReference(&c);
    io.endSubPacket();
    io.writeInt(8);
    io.endPacket();
    // A second packet for the host is dropped whole, with what is started
    // inside it.
    io.startPacket("test.host", &host);
    io.startPacket("test.other", &other);
    io.endPacket();
    io.endPacket();
    ASSERT_TRUE(io.ok());
    const Bytes bytes(io.data(), io.data() + io.size());
    // The compact packet first, then the host's packet whole and intact.
    const std::string first(zmKS::packetCompactSpline);
    ASSERT_GT(bytes.size(), 5 + first.size());
    // The name starts at byte 5, after the one-byte packet tag and the four-byte name length.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(&bytes[5]), first.size()), first);
    ReadBack back;
    read_into(bytes, back); // the host's packet has no reader: skipped
    ASSERT_TRUE(back.ok);
    ASSERT_EQ(back.splines.size(), 1u);
    EXPECT_EQ(points_of(*back.splines[0]), points_of(c));
    // Size of the first packet, and so the offset of the second: tag, name length, name, then 16
    // bytes for id and body length, then the body. The body length is read from just behind the
    // eight-byte id.
    const size_t compact = 1 + 4 + first.size() + 16 +
                           static_cast<size_t>(zmKS::packet::get_u64(&bytes[5 + first.size() + 8]));
    const std::string host_name = "test.host";
    ASSERT_EQ(std::string(reinterpret_cast<const char *>(&bytes[compact + 5]), host_name.size()), host_name);
    const size_t body = compact + 5 + host_name.size() + 16;
    // int 7, sub-packet (reference), int 8: the frame lengths still fit.
    EXPECT_EQ(zmKS::packet::get_u64(&bytes[compact + 5 + host_name.size() + 8]), 5u + 9u + 9u + 5u);
    // The body takes 28 bytes: int 7 at 0 (tag and 4 bytes), the sub-packet frame at 5 (tag and
    // 8-byte length), the reference at 14 (tag and 8-byte id), int 8 at 23, end at 28. Bytes of
    // the compact packet left inside would move all later offsets.
    EXPECT_EQ(bytes[body], zmKS::packet::tagInt);
    EXPECT_EQ(bytes[body + 5], zmKS::packet::tagSubPacket);
    EXPECT_EQ(zmKS::packet::get_u64(&bytes[body + 6]), 9u);
    EXPECT_EQ(bytes[body + 14], zmKS::packet::tagReference);
    EXPECT_EQ(bytes[body + 23], zmKS::packet::tagInt);
    EXPECT_EQ(body + 28, bytes.size());

    // Only one level: a third packet inside the inner one fails the stream.
    zmKS::ioWriteContext deep(ks_al_mem, ks_dal_mem);
    deep.startPacket("test.host", &host);
    deep.startPacket("test.other", &other);
    deep.startPacket("test.third", &c);
    EXPECT_FALSE(deep.ok());
}

// The span table of the spline closest point (its layout and the helpers
// that every form of its kernels shares), and the kernels of the 256-bit
// road.  C++ only, not exported.
#ifndef KS_QUERY_SPLINE_CLOSEST_POINT_TABLE_INTERNAL_H
#define KS_QUERY_SPLINE_CLOSEST_POINT_TABLE_INTERNAL_H

#include <cstdint>
#include <cstring>

#include "object/spline/spline_record.h"

// The 256-bit (AVX2) road is built by GCC on x86-64 (beside the 128-bit
// one), and taken where the processor runs it.
#if defined(__x86_64__) && defined(__SSE2__) && defined(__GNUC__) && !defined(__clang__)
#define KS_CLS_WIDE 1
#endif

namespace ks::cls {

// A spline's spans as kept per thread for repeated queries (see the reuse
// section of spline_closest_point.cpp).

constexpr int kTabMaxDeg = 5;
constexpr int kTabMaxSpans = 32;
constexpr int kTabMaxNodes = kTabMaxSpans + 4 * kTabMaxDeg + 8;
constexpr int kTabCoef = (kTabMaxDeg + 1) * 4;
constexpr int kTabSamples = 2;
constexpr int kSplitLanes = 16;

struct SpanTable {
    const ks_spline *key;
    const ks_cnode *node0, *noden, *first;
    int m, dim, rat, nnodes, nspans;
    const ks_cnode *node[kTabMaxNodes];
    const double *tp[kTabMaxNodes];
    const double *pw[kTabMaxNodes];
    double tv[kTabMaxNodes];
    // The knots once each, in chain order (the nodes of a multiple knot
    // share its value), and their values: what the proofs compare once the
    // links have proved every node's knot pointer.
    int ntk;
    const double *tkl[kTabMaxNodes];
    double tkv[kTabMaxNodes];
    // The nodes' control points that are there, in chain order, and their
    // coordinates packed (dimh doubles each).
    int npw;
    const double *pwl[kTabMaxNodes];
    double pv[kTabMaxNodes * 4];
#if KS_CLS_WIDE
    // For the 256-bit proof: per node the links it must have (next, an
    // unused slot, Pw, t, as the node lays them out), and the control
    // points of a table of three doubles each in four (the fourth 0).
    alignas(32) std::uintptr_t links[kTabMaxNodes][4];
    alignas(32) double pv4[kTabMaxNodes][4];
#endif
    // Per span: its node, the centroid of its control points, the box of
    // its Bezier points (coordinate after coordinate, so that one query
    // bounds all spans in one sweep), and those points (homogeneous when
    // rational) and their power form.
    ks_cnode *span[kTabMaxSpans];
    // The knots that end each span, as copied: the same bits as the live
    // ones once the table is proved current.
    double st0[kTabMaxSpans], st1[kTabMaxSpans];
    // Set when the last proof of this table failed: the next query proves it
    // before anything else, so that a spline edited between every query
    // costs what it did without the search started ahead of its proof.
    bool edited;
    double cen[3][kTabMaxSpans];
    alignas(32) double blo[3][kTabMaxSpans];
    alignas(32) double bhi[3][kTabMaxSpans];
    double bez[kTabMaxSpans][kTabCoef];
    double pow[kTabMaxSpans][kTabCoef];
    // Cubic 3-D spans without weights whose power coefficients are all
    // finite (c3 set): the terms of the distance derivative's coefficients
    // that do not involve the point -- each product c_i . c_j+1 (j + 1) of
    // i >= 1 and its magnitude, i = 1 .. 3 after j = 0 .. 2 -- and the
    // span's end point, each formed exactly as the span solver forms it, so
    // that a query only adds them in the same order.
    bool c3;
    double fdot[kTabMaxSpans][9], fmag[kTabMaxSpans][9];
    double end1[kTabMaxSpans][3];
    // Points of the c3 spans at u = 0 and 1/2 (slots 2k, 2k + 1; the slots
    // past the last span at infinity), coordinate after coordinate: the
    // span of the one nearest P is solved first.  Mostly it holds the
    // answer, which a nearest box does less often when P lies outside the
    // curve's hull.
    alignas(32) double samp[3][kTabSamples * kTabMaxSpans];
    // Cubic 3-D spans (c3 and cb set): the lower bound bezier_lower_bound
    // forms -- the least Bernstein coefficient of the squared distance over
    // either half of the span -- in a form where P enters only through its
    // offset Q from a point Z of the span: coefficient x is
    //   sg[x] - Q . se[x] + Q . Q,
    // sg and se (twice the degree-elevated Bezier points, halved) formed
    // once from the Bezier points relative to Z.  The 13 coefficients sit
    // in lanes 0 .. 12 of 16 (the rest +inf and 0), and sslack bounds the
    // rounding of the sums against the span's own size.
    bool cb;
    alignas(32) double sg[kTabMaxSpans][kSplitLanes];
    alignas(32) double se[kTabMaxSpans][3][kSplitLanes];
    double sz[kTabMaxSpans][3];
    double sslack[kTabMaxSpans];
};

// What the register proofs of a table of three doubles a point read beside
// the plain copies, kept as node i (c) is copied, before its point is
// counted: the node's links and its point in four lanes.
inline void keep_register_copies(SpanTable &T, int i, const ks_cnode *c, int dimh)
{
#if KS_CLS_WIDE
    T.links[i][0] = 0;
    if (i > 0)
        T.links[i - 1][0] = reinterpret_cast<std::uintptr_t>(c);
    T.links[i][1] = 0;
    T.links[i][2] = reinterpret_cast<std::uintptr_t>(c->Pw);
    T.links[i][3] = reinterpret_cast<std::uintptr_t>(c->t);
    if (c->Pw && dimh == 3) {
        std::memcpy(T.pv4[T.npw], c->Pw, sizeof(double) * 3);
        T.pv4[T.npw][3] = 0.0;
    }
#else
    (void)T, (void)i, (void)c, (void)dimh;
#endif
}

// The bits of spans 0 .. n - 1.
inline std::uint32_t span_bits(int n)
{
    return n >= 32 ? ~static_cast<std::uint32_t>(0)
                   : (static_cast<std::uint32_t>(1) << n) - 1;
}

// The split bound of c3 span k (see SpanTable::cb) from the least of its
// coefficients without Q . Q: never above the squared distance from P to a
// point of the span (0 when it comes out negative or not a number).
inline double split_bound3_finish(double least, double q0, double q1, double q2, double slack)
{
    const double qq = q0 * q0 + q1 * q1 + q2 * q2;
    const double lb = (least + qq) - (slack + 2e-13 * qq);
    return lb > 0.0 ? lb : 0.0;
}

#if KS_CLS_WIDE
// The 256-bit road (spline_closest_point_avx2.cpp), callable only where the
// processor runs AVX2.  Each gives the bits of the portable kernel of the
// same name with the suffix _portable (spline_closest_point.cpp).
bool table_same3_avx2(const SpanTable &T);
double split_bound3_avx2(const SpanTable &T, int k, const double *P);
std::uint32_t box_sweep3_avx2(const SpanTable &T, const double *P, double *tight);
std::uint32_t kept_spans3_avx2(const double *tight, int n, int probe, double best);
#endif

} // namespace ks::cls

#endif

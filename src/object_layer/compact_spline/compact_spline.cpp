/*
 * Builds, copies, converts and prints a compact spline held in one block of doubles: knots, then
 * control points, then the box minimum and maximum. initialize sizes the block and sets the
 * pointers into it, fromKS fills it from the linked nodes of a kernel spline, and toKS builds such
 * nodes again. The box and the answer whether the weights really differ are worked out on request
 * and cached until modified() is called. When initialisation, assignment or fromKS fails, the
 * object is left empty, without a block.
 */
#include "object_layer/compact_spline/compact_spline.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>

#include "core/hooks.h"
#include "object/spline/spline_record.h"
#include "task_api/knots/knot_nodes.h"

namespace zmKS {

namespace {

// Kept far below what size_t and the int offsets can count.
constexpr std::int64_t kMaxDoubles = std::int64_t(1) << 30;

} // namespace

ksCompactSpline::ksCompactSpline(int span_, int degree_, int form_, int dim_, bool rational)
{
    // A constructor cannot report failure, so a refused size or allocation shows only as a null
    // block.
    initialize(span_, degree_, form_, dim_, rational);
}

ksCompactSpline::ksCompactSpline(const ks_spline *bs) { fromKS(bs); }

// The members get their default values first, because the assignment frees whatever block they
// name.
ksCompactSpline::ksCompactSpline(const ksCompactSpline &other) : ksCompactSpline() { *this = other; }

ksCompactSpline::~ksCompactSpline() { freeContents(); }

// Being noexcept, a null from the hook makes the new expression yield null without running the
// constructor.
void *ksCompactSpline::operator new(std::size_t bytes) noexcept { return ks_al_mem(bytes); }

void ksCompactSpline::operator delete(void *block, std::size_t bytes) noexcept
{
    if (block)
        ks_dal_mem(&block, bytes);
}

void ksCompactSpline::freeContents()
{
    if (block) {
        void *p = block;
        ks_dal_mem(&p, blockDoubles * sizeof(double));
    }
    block = knotArray = cvs = boxMin = boxMax = nullptr;
    blockDoubles = 0;
    span = degree = form = dim = 0;
    inputRat = reallyRat = reallyRatKnown = false;
    modified();
}

// An empty object with every derived count cleared too, so that a refused
// initialisation leaves nothing that looks like a size.
void ksCompactSpline::clearAll()
{
    freeContents();
    dimh = ncvs = order = knotFirst = knotLast = 0;
    spanHint = 0;
}

// Needed after every direct change to the control points, or getBoundingBox goes on answering the
// old box. Until the weights are compared again, reallyRat simply follows inputRat.
void ksCompactSpline::modified()
{
    reallyRatKnown = false;
    boxValid = false;
    reallyRat = inputRat;
}

bool ksCompactSpline::initialize(int span_, int degree_, int form_, int dim_, bool rational)
{
    if (block && span_ == span && degree_ == degree && dim_ == dim && rational == inputRat) {
        // Same sizes: the storage and what it holds stay.
        form = form_;
        modified();
        spanHint = 0;
        return true;
    }
    clearAll();
    if (span_ < 1 || degree_ < 1 || dim_ < 1)
        return false;
    const std::int64_t dh = rational ? std::int64_t(dim_) + 1 : dim_;
    const std::int64_t nk = std::int64_t(span_) + 2 * std::int64_t(degree_) + 1;
    const std::int64_t nc = std::int64_t(span_) + degree_;
    // Dividing the limit by dh tests the size of the point array before the product is formed.
    if (nk > kMaxDoubles || dh > kMaxDoubles || nc > kMaxDoubles / dh)
        return false;
    // Span 2, degree 3, dimension 3 and rational gives 9 knots, 5 points of 4 doubles and 6 box
    // values, 35 in all.
    const std::int64_t total = nk + dh * nc + 2 * std::int64_t(dim_);
    if (total > kMaxDoubles)
        return false;
    auto *b = static_cast<double *>(ks_al_mem(static_cast<std::size_t>(total) * sizeof(double)));
    if (!b)
        return false;

    // Members are set only once the block is there, so a refusal above leaves the cleared state.
    span = span_;
    degree = degree_;
    form = form_;
    dim = dim_;
    dimh = static_cast<int>(dh);
    inputRat = reallyRat = rational;
    reallyRatKnown = false;
    boxValid = false;
    ncvs = static_cast<int>(nc);
    order = degree + 1;
    knotFirst = -degree;
    knotLast = span + degree;
    block = b;
    blockDoubles = static_cast<std::size_t>(total);
    // Shifted so that index 0 is the start of the domain and index span its end. With degree 3 and
    // span 2 the valid indices run from -3 to 5.
    knotArray = block + degree;
    cvs = block + nk;
    boxMin = cvs + dh * nc;
    boxMax = boxMin + dim;
    spanHint = 0;
    return true;
}

ksCompactSpline &ksCompactSpline::operator=(const ksCompactSpline &other)
{
    if (&other == this)
        return *this;
    if (!other.block) {
        clearAll();
        return *this;
    }
    clearAll();
    if (!initialize(other.span, other.degree, other.form, other.dim, other.inputRat))
        return *this;
    // initialize has just reset these answers; they can be taken over because the block copied
    // below includes the box.
    reallyRat = other.reallyRat;
    reallyRatKnown = other.reallyRatKnown;
    boxValid = other.boxValid;
    // Knots, points and the box sit in the same order in both blocks.
    std::memcpy(block, other.block, blockDoubles * sizeof(double));
    spanHint = 0;
    return *this;
}

ksCompactSpline &ksCompactSpline::operator=(const ks_spline *bs)
{
    if (bs)
        fromKS(bs);
    else
        clearAll();
    return *this;
}

bool ksCompactSpline::fromKS(const ks_spline *bs)
{
    clearAll();
    if (!bs || !bs->node0 || bs->dim < 1 || bs->m < 1 || bs->n < 1)
        return false;
    bool rational = false;
    int d = bs->dim;
    // For a kernel dimension of 3, rat 1 gives dim 3 with a separate weight, a negative rat gives
    // dim 4 without one, and both store 4 doubles per point.
    if (bs->rat == 1)
        rational = true;
    else if (bs->rat < 0)
        d = bs->dim + 1; // weight multiplied in: a plain extra coordinate
    else if (bs->rat != 0)
        return false;
    const int m = bs->m, n = bs->n;
    if (!initialize(n, m, bs->form, d, rational))
        return false;

    // The chain starts m - 1 nodes before node0.
    const ks_cnode *c = bs->node0;
    for (int k = 0; k < m - 1; ++k) {
        c = c->prev;
        if (!c) {
            clearAll();
            return false;
        }
    }
    // A node still further back means that the chain does not fit the degree, and each knot would
    // land at the wrong index.
    if (c->prev) {
        clearAll();
        return false;
    }
    // Reads n + 2m - 1 knots, for degree 3 and span 2 the indices -2 to 4. Equal neighbours are
    // accepted, decreasing ones refused; the first has no predecessor to compare with.
    for (int i = 1 - m; i <= n + m - 1; ++i, c = c->next) {
        if (!c || !c->t || !std::isfinite(*c->t) || (i > 1 - m && *c->t < knotArray[i - 1])) {
            clearAll();
            return false;
        }
        knotArray[i] = *c->t;
    }
    // Repeated knots are fine, but the domain itself must have a positive length.
    if (!(knotArray[0] < knotArray[n])) {
        clearAll();
        return false;
    }
    // One knot more at each end: the first (last) interval again beyond an
    // unclamped end, the end knot again at a clamped one.
    const double e = m == 1 ? 0.0 : knotArray[2 - m] - knotArray[1 - m];
    knotArray[-m] = knotArray[1 - m] - e;
    const double f = m == 1 ? 0.0 : knotArray[n + m - 1] - knotArray[n + m - 2];
    knotArray[n + m] = knotArray[n + m - 1] + f;

    c = bs->node0;
    for (int i = 0; i < ncvs; ++i, c = c->next) {
        if (!c || !c->Pw) {
            clearAll();
            return false;
        }
        double *P = CV(i);
        for (int e2 = 0; e2 < dimh; ++e2) {
            if (!std::isfinite(c->Pw[e2])) {
                clearAll();
                return false;
            }
            P[e2] = c->Pw[e2];
        }
    }
    return true;
}

ks_spline *ksCompactSpline::toKS() const
{
    if (!block)
        return nullptr;
    // Only dim and inputRat are passed on, so a spline read with a negative rat comes back
    // non-rational with one dimension more.
    ks_spline *bs = ks_bld_bs(dim, nullptr, nullptr, 0, degree, span, inputRat ? 1 : 0, form);
    if (!bs)
        return nullptr;
    ks_cnode *c = KSI_getFirstSplineNode(bs);
    // The outermost knot at each end exists only in the compact form and is left out, matching the
    // range fromKS reads.
    for (int i = 1 - degree; i <= span + degree - 1; ++i, c = c->next) {
        double *k = ks_al_dbl(1);
        if (!k) {
            ks_db_bs(&bs);
            return nullptr;
        }
        *k = knotArray[i];
        c->t = k;
    }
    c = bs->node0;
    for (int i = 0; i < ncvs; ++i, c = c->next)
        std::memcpy(c->Pw, CV(i), static_cast<std::size_t>(dimh) * sizeof(double));
    // Equal neighbouring knots share one value.
    KSI_joinSplineKnotPointers(bs);
    return bs;
}

void ksCompactSpline::getBoundingBox(double *min, double *max) const
{
    if (!block)
        return;
    // The box covers the first dim values of each control point, so a separate weight never enters
    // it. The storage lies in the block, which is why a const method can fill it.
    if (!boxValid) {
        for (int e = 0; e < dim; ++e) {
            boxMin[e] = 1e200;
            boxMax[e] = -1e200;
        }
        for (int i = 0; i < ncvs; ++i) {
            const double *P = CV(i);
            for (int e = 0; e < dim; ++e) {
                if (P[e] < boxMin[e])
                    boxMin[e] = P[e];
                if (P[e] > boxMax[e])
                    boxMax[e] = P[e];
            }
        }
        boxValid = true;
    }
    for (int e = 0; e < dim; ++e) {
        min[e] = boxMin[e];
        max[e] = boxMax[e];
    }
}

void ksCompactSpline::setReallyRational(double tol) const
{
    // An answer already cached stands, whatever tol is passed now, until modified() clears it.
    if (reallyRatKnown)
        return;
    reallyRatKnown = true;
    if (!inputRat || !block) {
        reallyRat = false;
        return;
    }
    // The weight follows the dim coordinates. Each is compared with the first, so weights 2, 2, 2
    // count as not really rational.
    const double w0 = CV(0)[dim];
    for (int i = 0; i < ncvs; ++i)
        // Written so that a NaN weight or tolerance counts as different.
        if (!(std::fabs(w0 - CV(i)[dim]) < tol)) {
            reallyRat = true;
            return;
        }
    reallyRat = false;
}

namespace {

constexpr std::size_t kLineBuffer = 1024;

// Formats one line to its full length: in a buffer of kLineBuffer
// characters when it fits, else in a block from the memory hooks; when that
// is refused the line is cut to the buffer rather than lost.
void emit(void (*sink)(const char *, void *), void *data, const char *fmt, ...)
{
    char small[kLineBuffer];
    va_list ap;
    va_start(ap, fmt);
    const int need = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (need < 0)
        return;
    // need leaves out the terminating zero, so 1023 characters still fit and 1024 do not.
    if (static_cast<std::size_t>(need) < sizeof small) {
        sink(small, data);
        return;
    }
    const std::size_t bytes = static_cast<std::size_t>(need) + 1;
    void *big = ks_al_mem(bytes);
    if (!big) {
        sink(small, data);
        return;
    }
    // The first formatting used up the argument list, so it has to be started again.
    va_start(ap, fmt);
    std::vsnprintf(static_cast<char *>(big), bytes, fmt, ap);
    va_end(ap);
    sink(static_cast<const char *>(big), data);
    ks_dal_mem(&big, bytes);
}

// "  cv: " and "%f " per value, measured first and written whole (cut to
// the buffer when a larger block is refused).
void emit_point(void (*sink)(const char *, void *), void *data, const double *P, int count)
{
    static const char head[] = "  cv: ";
    std::size_t need = sizeof head - 1;
    for (int e = 0; e < count; ++e) {
        const int w = std::snprintf(nullptr, 0, "%f ", P[e]);
        if (w < 0)
            return;
        need += static_cast<std::size_t>(w);
    }
    char small[kLineBuffer];
    char *line = small;
    std::size_t room = sizeof small;
    void *big = nullptr;
    // A value such as 1e300 takes over 300 characters with %f, so a few coordinates can outgrow
    // the local buffer.
    if (need + 1 > sizeof small) {
        big = ks_al_mem(need + 1);
        if (big) {
            line = static_cast<char *>(big);
            room = need + 1;
        }
    }
    std::size_t at = 0;
    const int h = std::snprintf(line, room, "%s", head);
    at = static_cast<std::size_t>(h);
    // snprintf returns the length it wanted, so a cut line can push at beyond room; the loop test
    // then stops before room - at wraps round.
    for (int e = 0; e < count && at + 1 < room; ++e) {
        const int w = std::snprintf(line + at, room - at, "%f ", P[e]);
        if (w < 0)
            break;
        at += static_cast<std::size_t>(w);
    }
    sink(line, data);
    if (big)
        ks_dal_mem(&big, need + 1);
}

void to_callback(const char *text, void *data)
{
    (*reinterpret_cast<void (**)(const char *)>(data))(text);
}

// The lines come without a line break, which is added for a stream, while a callback receives the
// bare text.
void to_stream(const char *text, void *data) { std::fprintf(static_cast<FILE *>(data), "%s\n", text); }

} // namespace

void ksCompactSpline::printLines(void (*sink)(const char *, void *), void *data) const
{
    emit(sink, data, "--------------------");
    emit(sink, data, "ksCompactSpline: degree: %d", degree);
    emit(sink, data, "                 span: %d", span);
    emit(sink, data, "                 form: %d", form);
    emit(sink, data, "                 dim dimh: %d %d", dim, dimh);
    // Prints the cached answer without comparing weights, so before setReallyRational has run it
    // just repeats the input flag.
    emit(sink, data, "                  input rat: %d really rat: %d", inputRat ? 1 : 0,
         reallyRat ? 1 : 0);
    emit(sink, data, "knots: ");
    if (block)
        for (int i = -degree; i <= span + degree; ++i)
            emit(sink, data, "       : %f", knotArray[i]);
    emit(sink, data, "CVs:");
    if (block)
        for (int i = 0; i < ncvs; ++i)
            emit_point(sink, data, CV(i), dimh);
}

void ksCompactSpline::print(void (*line)(const char *)) const
{
    if (!line)
        return;
    // The address of the parameter is passed, not the function pointer itself, since converting a
    // function pointer to void * is not portable. It stays valid because printLines finishes
    // before this call returns.
    printLines(to_callback, reinterpret_cast<void *>(&line));
}

void ksCompactSpline::print(FILE *stream) const
{
    if (!stream)
        return;
    printLines(to_stream, stream);
}

} // namespace zmKS

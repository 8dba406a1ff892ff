/*
 * Builds, copies, measures and dumps the flat surface copy. Filling an object goes through
 * initialize, which drops the old content, checks the sizes and cuts one allocation into u knots,
 * v knots and points; fromKS then walks the kernel surface's linked nodes, while assignment copies
 * from another object. A failure on the way leaves the object empty with a null block, which the
 * box, the weight test and the dump check before they read. Box and weight test keep their results
 * in mutable caches, so code that changes knots or points through the pointers has to call
 * modified() afterwards.
 */
#include "eval/compact/compact_surface.h"

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstring>
#include <new>

#include "core/hooks.h"
#include "object/surface/surface_record.h"

namespace zmKS {

namespace {

// Kept far below what size_t and the int strides can count.
constexpr std::int64_t kMaxDoubles = std::int64_t(1) << 30;

// The layouts evaluation holds: three coordinates with or without weights,
// or four plain coordinates.
bool layout_held(int dim, bool rational) { return dim == 3 || (dim == 4 && !rational); }

} // namespace

ksCompactSurface::ksCompactSurface(int nu_, int nv_, int mu_, int mv_, int formu_, int formv_,
                                   int dim_, bool rational)
{
    initialize(nu_, nv_, mu_, mv_, formu_, formv_, dim_, rational);
}

ksCompactSurface::ksCompactSurface(const ks_surface *s) { fromKS(s); }

// The default constructor runs first because the assignment releases whatever block points to,
// which must be null by then.
ksCompactSurface::ksCompactSurface(const ksCompactSurface &other) : ksCompactSurface() { *this = other; }

ksCompactSurface::~ksCompactSurface() { freeContents(); }

void *ksCompactSurface::operator new(std::size_t bytes) noexcept { return ks_al_mem(bytes); }

// The virtual destructor makes bytes the size of the object's real class, even when it is deleted
// through a base pointer; the hook needs that size.
void ksCompactSurface::operator delete(void *block, std::size_t bytes) noexcept
{
    if (block)
        ks_dal_mem(&block, bytes);
}

void ksCompactSurface::freeContents()
{
    if (block) {
        void *p = block;
        ks_dal_mem(&p, blockDoubles * sizeof(double));
    }
    block = uknots = vknots = cvs = nullptr;
    blockDoubles = 0;
    nu = nv = mu = mv = formu = formv = dim = 0;
    inputRat = reallyRat = reallyRatKnown = false;
    poleu = polev = 0;
    // Comes after inputRat is cleared, since modified() copies that flag into reallyRat.
    modified();
}

// An empty object with every derived count cleared too, so that a refused
// initialisation leaves nothing that looks like a size.
void ksCompactSurface::clearAll()
{
    freeContents();
    dimh = ucvs = vcvs = vstride = orderu = orderv = 0;
    uknotFirst = uknotLast = vknotFirst = vknotLast = 0;
    uspanHint = vspanHint = 0;
}

// A weighted surface counts as truly rational again until setReallyRational proves its weights
// equal. The pole flags go too, including those fromKS took from the kernel surface.
void ksCompactSurface::modified()
{
    reallyRatKnown = false;
    reallyRat = inputRat;
    poleu = polev = 0;
    singularKnown = false;
    boxValid = false;
}

bool ksCompactSurface::initialize(int nu_, int nv_, int mu_, int mv_, int formu_, int formv_,
                                  int dim_, bool rational)
{
    clearAll();
    if (nu_ < 1 || nv_ < 1 || mu_ < 1 || mv_ < 1 || !layout_held(dim_, rational))
        return false;
    const std::int64_t dh = rational ? dim_ + 1 : dim_;
    // Each direction stores n + 2m + 1 knots and n + m control points. Degrees 3 with 2 by 1 spans
    // and weights give 9 and 8 knots and 5 by 4 points of 4 doubles, 97 doubles in all.
    const std::int64_t nuk = std::int64_t(nu_) + 2 * std::int64_t(mu_) + 1;
    const std::int64_t nvk = std::int64_t(nv_) + 2 * std::int64_t(mv_) + 1;
    const std::int64_t uc = std::int64_t(nu_) + mu_;
    const std::int64_t vc = std::int64_t(nv_) + mv_;
    // The point count is tested by division, so the triple product is formed only once it is known
    // to fit. The limit also keeps the later casts to int and the v stride in range.
    if (nuk > kMaxDoubles || nvk > kMaxDoubles || uc * dh > kMaxDoubles ||
        vc > kMaxDoubles / (uc * dh))
        return false;
    const std::int64_t total = nuk + nvk + dh * uc * vc;
    if (total > kMaxDoubles)
        return false;
    auto *b = static_cast<double *>(ks_al_mem(static_cast<std::size_t>(total) * sizeof(double)));
    if (!b)
        return false;

    nu = nu_;
    nv = nv_;
    mu = mu_;
    mv = mv_;
    formu = formu_;
    formv = formv_;
    dim = dim_;
    inputRat = reallyRat = rational;
    reallyRatKnown = false;
    dimh = static_cast<int>(dh);
    ucvs = static_cast<int>(uc);
    vcvs = static_cast<int>(vc);
    vstride = dimh * ucvs;
    orderu = mu + 1;
    orderv = mv + 1;
    uknotFirst = -mu;
    uknotLast = nu + mu;
    vknotFirst = -mv;
    vknotLast = nv + mv;
    block = b;
    blockDoubles = static_cast<std::size_t>(total);
    // The knot pointers are shifted by the degree so that index 0 is the domain start and -mu the
    // first stored knot. In the example above uknots is block + 3, vknots block + 12 and cvs block
    // + 17.
    uknots = block + mu;
    vknots = block + nuk + mv;
    cvs = block + nuk + nvk;
    uspanHint = vspanHint = 0;
    return true;
}

ksCompactSurface &ksCompactSurface::operator=(const ksCompactSurface &other)
{
    if (&other == this)
        return *this;
    if (!other.block) {
        clearAll();
        return *this;
    }
    // The old content is already gone when this fails, so a refused allocation leaves the target
    // empty, not unchanged.
    if (!initialize(other.nu, other.nv, other.mu, other.mv, other.formu,
                                    other.formv, other.dim, other.inputRat))
        return *this;
    // initialize has reset the caches, so they are carried over by hand; they hold for the copy
    // because its knots and points are the same.
    reallyRat = other.reallyRat;
    reallyRatKnown = other.reallyRatKnown;
    poleu = other.poleu;
    polev = other.polev;
    singularKnown = other.singularKnown;
    uMinSingular = other.uMinSingular;
    uMaxSingular = other.uMaxSingular;
    vMinSingular = other.vMinSingular;
    vMaxSingular = other.vMaxSingular;
    boxValid = other.boxValid;
    std::memcpy(boxMin, other.boxMin, sizeof boxMin);
    std::memcpy(boxMax, other.boxMax, sizeof boxMax);
    for (int i = -mu; i <= nu + mu; ++i)
        uknots[i] = other.uknots[i];
    for (int j = -mv; j <= nv + mv; ++j)
        vknots[j] = other.vknots[j];
    for (int j = 0; j < vcvs; ++j)
        for (int i = 0; i < ucvs; ++i)
            std::memcpy(CV(i, j), other.CV(i, j), static_cast<std::size_t>(dimh) * sizeof(double));
    return *this;
}

ksCompactSurface &ksCompactSurface::operator=(const ks_surface *s)
{
    if (s)
        fromKS(s);
    else
        clearAll();
    return *this;
}

namespace {

// Fills the knots -m and n + m from their neighbours: one interval beyond
// an unclamped end, the end knot again at a clamped one.
void extra_end_knots(double *k, int m, int n)
{
    // With degree 3, first knots -2, -1, 0 give an interval of 1 and an extra knot -3, while 0, 0,
    // 0 give 0 again. Degree 1 has no knot interval outside the domain to repeat, so the end knot
    // is doubled.
    const double d = m == 1 ? 0.0 : k[2 - m] - k[1 - m];
    k[-m] = k[1 - m] - d;
    const double e = m == 1 ? 0.0 : k[n + m - 1] - k[n + m - 2];
    k[n + m] = k[n + m - 1] + e;
}

} // namespace

bool ksCompactSurface::fromKS(const ks_surface *s)
{
    clearAll();
    if (!s || !s->node0)
        return false;
    bool rational = false;
    int d = s->dim;
    // A flag of 1 in either direction wins over a negative one in the other. With negative flags
    // alone dimension 3 becomes 4, while 4 becomes 5 and is refused by initialize.
    if (s->ratu == 1 || s->ratv == 1)
        rational = true;
    else if (s->ratu < 0 || s->ratv < 0)
        d = s->dim + 1; // weight multiplied in: a plain fourth coordinate
    else if (s->ratu != 0 || s->ratv != 0)
        return false;
    if (!initialize(s->nu, s->nv, s->mu, s->mv, s->formu, s->formv, d, rational))
        return false;

    // u knots along the row of node0, v knots along its column.
    const ks_snode *n = s->node0;
    // node0 carries control point (0, 0) but need not carry the first knot, so the walk starts by
    // going back to the beginning of the row.
    while (n->uprev)
        n = n->uprev;
    // The nodes supply two knots fewer than the copy holds: degree 3 with 2 spans reads indices -2
    // to 4, and extra_end_knots adds -3 and 5. A chain that ends early meets the null test and
    // empties the object.
    for (int i = 1 - mu; i <= nu + mu - 1; ++i, n = n->unext) {
        if (!n || !n->u || !std::isfinite(*n->u)) {
            clearAll();
            return false;
        }
        uknots[i] = *n->u;
    }
    n = s->node0;
    while (n->vprev)
        n = n->vprev;
    for (int j = 1 - mv; j <= nv + mv - 1; ++j, n = n->vnext) {
        if (!n || !n->v || !std::isfinite(*n->v)) {
            clearAll();
            return false;
        }
        vknots[j] = *n->v;
    }
    // Equal neighbours pass, as multiple knots are legal; only a decrease is refused. The bound
    // stops short of the two outer knots, which are not filled yet.
    for (int i = 1 - mu; i < nu + mu - 1; ++i)
        if (uknots[i + 1] < uknots[i]) {
            clearAll();
            return false;
        }
    for (int j = 1 - mv; j < nv + mv - 1; ++j)
        if (vknots[j + 1] < vknots[j]) {
            clearAll();
            return false;
        }
    extra_end_knots(uknots, mu, nu);
    extra_end_knots(vknots, mv, nv);

    // Control points start at node0 itself, not at the rewound end of the row. The outer walk
    // follows unext and the inner one vnext, and CV puts each point in its place although storage
    // runs fastest in u.
    const ks_snode *column = s->node0;
    for (int i = 0; i < ucvs; ++i, column = column->unext) {
        if (!column) {
            clearAll();
            return false;
        }
        const ks_snode *c = column;
        for (int j = 0; j < vcvs; ++j, c = c->vnext) {
            if (!c || !c->Pw) {
                clearAll();
                return false;
            }
            std::memcpy(CV(i, j), c->Pw, static_cast<std::size_t>(dimh) * sizeof(double));
        }
    }
    // The kernel's flags are taken as they are; determineSingularities
    // replaces them once it runs.
    poleu = s->poleu;
    polev = s->polev;
    return true;
}

void ksCompactSurface::getBoundingBox(double *min, double *max) const
{
    // The box starts inverted so that the first point replaces both ends. A NaN coordinate fails
    // both comparisons and leaves the box as it was. An empty object has dim 0, so min and max are
    // not written at all.
    if (!boxValid) {
        for (int e = 0; e < 4; ++e) {
            boxMin[e] = 1e200;
            boxMax[e] = -1e200;
        }
        if (block)
            for (int j = 0; j < vcvs; ++j)
                for (int i = 0; i < ucvs; ++i) {
                    const double *P = CV(i, j);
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

void ksCompactSurface::setReallyRational(double tol) const
{
    // The first call's tol decides; later calls return at once, whatever their tol, until
    // modified() clears the flag.
    if (reallyRatKnown)
        return;
    reallyRatKnown = true;
    if (!inputRat || !block) {
        reallyRat = false;
        return;
    }
    // Each weight is compared with that of point (0, 0), not with the others: 1, 1.5 and 0.5 pass
    // as equal under a tol of 0.6. A tol of 0 makes a weighted surface count as rational even when
    // its weights are identical.
    const double w0 = CV(0, 0)[3];
    for (int j = 0; j < vcvs; ++j)
        for (int i = 0; i < ucvs; ++i)
            // Written so that a NaN weight counts as different.
            if (!(std::fabs(w0 - CV(i, j)[3]) < tol)) {
                reallyRat = true;
                return;
            }
    reallyRat = false;
}

namespace {

// Formats one line to its full length: on the stack when it fits, else in
// a block from the memory hooks; when that is refused the line is cut to
// the stack buffer rather than lost.
void emit(void (*sink)(const char *, void *), void *data, const char *fmt, ...)
{
    char small[256];
    va_list ap;
    va_start(ap, fmt);
    const int need = std::vsnprintf(small, sizeof small, fmt, ap);
    va_end(ap);
    if (need < 0)
        return;
    // vsnprintf reports the full length without the terminator, so 255 characters still fit. Large
    // coordinates can exceed that: 1e300 alone takes over 300 characters with %f.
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
    // The first pass has used up the argument list, so it has to be started again before the
    // second.
    va_start(ap, fmt);
    std::vsnprintf(static_cast<char *>(big), bytes, fmt, ap);
    va_end(ap);
    sink(static_cast<const char *>(big), data);
    ks_dal_mem(&big, bytes);
}

void to_callback(const char *text, void *data)
{
    (*reinterpret_cast<void (**)(const char *)>(data))(text);
}

void to_stream(const char *text, void *data) { std::fprintf(static_cast<FILE *>(data), "%s\n", text); }

} // namespace

void ksCompactSurface::printLines(void (*sink)(const char *, void *), void *data) const
{
    emit(sink, data, "--------------------");
    emit(sink, data, "ksCompactSurface: mu mv: %d %d", mu, mv);
    emit(sink, data, "                  nu nv: %d %d", nu, nv);
    emit(sink, data, "                  formu, formv: %d %d", formu, formv);
    emit(sink, data, "                  poleu, polev: %d %d", poleu, polev);
    emit(sink, data, "                  dim dimh: %d %d", dim, dimh);
    // The second flag is printed as cached; the dump does not settle it, so it may merely repeat
    // the first.
    emit(sink, data, "                  input rat: %d really rat: %d", inputRat ? 1 : 0,
         reallyRat ? 1 : 0);
    emit(sink, data, "U-knots: ");
    if (block)
        for (int i = -mu; i <= nu + mu; ++i)
            emit(sink, data, "       : %f", uknots[i]);
    emit(sink, data, "V-knots: ");
    if (block)
        for (int j = -mv; j <= nv + mv; ++j)
            emit(sink, data, "       : %f", vknots[j]);
    emit(sink, data, "CVs:");
    if (block)
        for (int i = 0; i < ucvs; ++i)
            for (int j = 0; j < vcvs; ++j) {
                const double *P = CV(i, j);
                if (dimh == 4)
                    emit(sink, data, "  cv %3d %3d: %f %f %f %f", i, j, P[0], P[1], P[2], P[3]);
                else
                    emit(sink, data, "  cv %3d %3d: %f %f %f", i, j, P[0], P[1], P[2]);
            }
}

void ksCompactSurface::print(void (*line)(const char *)) const
{
    if (!line)
        return;
    // The address of the parameter is passed because a function pointer does not portably fit a
    // void pointer. It stays valid since printLines finishes before this call returns.
    printLines(to_callback, reinterpret_cast<void *>(&line));
}

void ksCompactSurface::print(FILE *stream) const
{
    if (!stream)
        return;
    printLines(to_stream, stream);
}

} // namespace zmKS

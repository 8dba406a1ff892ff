"""A NURBS curve and its Cox-de Boor basis, which the data generators use
to check what they write (their surfaces' own evaluations build on the
basis)."""


def basis(knots, deg, i, t):
    """Cox-de Boor basis N_{i,deg}(t); the last span is closed at its end."""
    if deg == 0:
        lo, hi = knots[i], knots[i + 1]
        if lo <= t < hi:
            return 1.0
        # t at the very end of the domain belongs to the last non-empty span.
        if t == knots[-1] and hi == knots[-1] and lo < hi:
            return 1.0
        return 0.0
    a = 0.0
    d1 = knots[i + deg] - knots[i]
    if d1 > 0:
        a = (t - knots[i]) / d1 * basis(knots, deg - 1, i, t)
    d2 = knots[i + deg + 1] - knots[i + 1]
    if d2 > 0:
        a += (knots[i + deg + 1] - t) / d2 * basis(knots, deg - 1, i + 1, t)
    return a


class Nurbs:
    """A curve: degree, knots, control points (tuples) and weights."""

    def __init__(self, deg, knots, pts, wts=None):
        self.deg, self.knots, self.pts = deg, list(knots), [tuple(p) for p in pts]
        self.wts = list(wts) if wts else [1.0] * len(pts)
        assert len(self.knots) == len(self.pts) + deg + 1

    def domain(self):
        return self.knots[self.deg], self.knots[-self.deg - 1]

    def at(self, t):
        num = [0.0] * len(self.pts[0])
        den = 0.0
        for i, (p, w) in enumerate(zip(self.pts, self.wts)):
            b = basis(self.knots, self.deg, i, t) * w
            den += b
            for k in range(len(p)):
                num[k] += b * p[k]
        return tuple(x / den for x in num)

    def reversed(self):
        a, b = self.knots[0], self.knots[-1]
        return Nurbs(self.deg, [a + b - k for k in reversed(self.knots)], reversed(self.pts),
                     reversed(self.wts))

    def rational(self):
        return any(w != 1.0 for w in self.wts)

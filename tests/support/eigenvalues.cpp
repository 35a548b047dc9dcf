/*
 * Computes the eigenvalues of a real matrix by similarity transforms on one working copy, which
 * the stages overwrite in turn. Their order matters: balancing evens out the scales, the
 * elimination leaves zeros below the first subdiagonal, and the QR iteration relies on those
 * zeros. The iteration works upwards from the last row and splits off one real eigenvalue or one
 * pair at a time. Eigenvectors are not formed, so the transforms are not kept.
 */
#include "eigenvalues.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kvntest {

namespace {

class Matrix {
  public:
    Matrix(std::vector<double> values, int n) : v_(std::move(values)), n_(n) {}
    double& operator()(int i, int j) { return v_[static_cast<size_t>(i) * n_ + j]; }
    int size() const { return n_; }

  private:
    std::vector<double> v_;
    int n_;
};

// A sign of zero counts as positive.
double withSign(double magnitude, double sign) {
    return sign >= 0.0 ? std::fabs(magnitude) : -std::fabs(magnitude);
}

// Scales rows and columns by powers of two until their norms are of one size, which keeps
// the rounding of the QR steps in proportion to the eigenvalues of widely scaled models.
void balance(Matrix& a) {
    const int n = a.size();
    const double radix = 2.0;
    bool done = false;
    while (!done) {
        done = true;
        for (int i = 0; i < n; ++i) {
            double r = 0.0, c = 0.0;
            for (int j = 0; j < n; ++j) {
                if (j == i) continue;
                c += std::fabs(a(j, i));
                r += std::fabs(a(i, j));
            }
            // With c at zero the first loop below would not end, since 0 * 4 stays below g.
            if (c == 0.0 || r == 0.0) continue;
            double g = r / radix, f = 1.0;
            const double s = c + r;
            // c is carried as the column sum times f squared, to be compared with an unchanged r.
            // With c = 1 and r = 16, f becomes 4 and c 16; the test then compares 32 / 4 = 8 with
            // 0.95 * 17, and scaling leaves both sums at 4.
            while (c < g) {
                f *= radix;
                c *= radix * radix;
            }
            g = r * radix;
            while (c > g) {
                f /= radix;
                c /= radix * radix;
            }
            if ((c + r) / f < 0.95 * s) {
                done = false;
                // Dividing the row and multiplying the column by the same f keeps the eigenvalues
                // and the diagonal element. A change asks for another pass, since it alters the
                // sums of other rows.
                for (int j = 0; j < n; ++j) a(i, j) /= f;
                for (int j = 0; j < n; ++j) a(j, i) *= f;
            }
        }
    }
}

// Gaussian elimination with pivoting, as similarity transforms, to upper Hessenberg form.
void reduceToHessenberg(Matrix& a) {
    const int n = a.size();
    for (int m = 1; m < n - 1; ++m) {
        // x keeps the signed element of largest magnitude, so no multiplier below exceeds 1 in
        // magnitude.
        double x = 0.0;
        int pivot = m;
        for (int j = m; j < n; ++j) {
            if (std::fabs(a(j, m - 1)) > std::fabs(x)) {
                x = a(j, m - 1);
                pivot = j;
            }
        }
        if (pivot != m) {
            // The same exchange on rows and columns keeps the eigenvalues. Rows start at column m
            // - 1 because earlier columns are already zero here.
            for (int j = m - 1; j < n; ++j) std::swap(a(pivot, j), a(m, j));
            for (int j = 0; j < n; ++j) std::swap(a(j, pivot), a(j, m));
        }
        if (x == 0.0) continue;
        for (int i = m + 1; i < n; ++i) {
            double y = a(i, m - 1);
            if (y == 0.0) continue;
            y /= x;
            a(i, m - 1) = 0.0;
            for (int j = m; j < n; ++j) a(i, j) -= y * a(m, j);
            // The inverse of the row operation, applied to the columns; without it the eigenvalues
            // would change.
            for (int j = 0; j < n; ++j) a(j, m) += y * a(j, i);
        }
    }
}

// The Francis double-shift QR iteration on an upper Hessenberg matrix.
bool hessenbergEigenvalues(Matrix& a, std::vector<double>& wr, std::vector<double>& wi) {
    const int n = a.size();
    double anorm = 0.0;
    for (int i = 0; i < n; ++i)
        for (int j = std::max(i - 1, 0); j < n; ++j) anorm += std::fabs(a(i, j));
    // nn is the last row of the part still to be solved, t the sum of the shifts already taken off
    // the diagonal.
    int nn = n - 1;
    double t = 0.0;
    double p = 0.0, q = 0.0, r = 0.0, s = 0.0, w = 0.0, x = 0.0, y = 0.0, z = 0.0;
    while (nn >= 0) {
        // Restarts for each eigenvalue or pair: after a split l exceeds the reduced nn, which ends
        // the inner loop.
        int its = 0;
        int l = 0;
        do {
            for (l = nn; l >= 1; --l) {
                s = std::fabs(a(l - 1, l - 1)) + std::fabs(a(l, l));
                if (s == 0.0) s = anorm;
                // Negligible means lost in rounding when added to the neighbouring diagonal
                // elements. Without such an element l ends at 0.
                if (std::fabs(a(l, l - 1)) + s == s) {
                    a(l, l - 1) = 0.0;
                    break;
                }
            }
            x = a(nn, nn);
            if (l == nn) {
                wr[nn] = x + t;
                wi[nn] = 0.0;
                --nn;
            } else {
                y = a(nn - 1, nn - 1);
                w = a(nn, nn - 1) * a(nn - 1, nn);
                if (l == nn - 1) {
                    // Roots of the trailing 2 x 2 block. For rows (2, 1) and (1, 2): p = 0, q = 1,
                    // z = 1, giving 3 and 2 - 1 / 1 = 1.
                    p = 0.5 * (y - x);
                    q = p * p + w;
                    z = std::sqrt(std::fabs(q));
                    x += t;
                    if (q >= 0.0) {
                        // Adding with equal signs avoids cancellation; the other root follows from
                        // the product of the two, -w.
                        z = p + withSign(z, p);
                        wr[nn - 1] = wr[nn] = x + z;
                        if (z != 0.0) wr[nn] = x - w / z;
                        wi[nn - 1] = wi[nn] = 0.0;
                    } else {
                        wr[nn - 1] = wr[nn] = x + p;
                        wi[nn - 1] = -z;
                        wi[nn] = z;
                    }
                    nn -= 2;
                } else {
                    if (its == 60) return false;
                    if (its == 10 || its == 20) {
                        // Exceptional shift, against cycling.
                        t += x;
                        // t has taken x over, so eigenvalues found later get it back.
                        for (int i = 0; i <= nn; ++i) a(i, i) -= x;
                        s = std::fabs(a(nn, nn - 1)) + std::fabs(a(nn - 1, nn - 2));
                        y = x = 0.75 * s;
                        w = -0.4375 * s * s;
                    }
                    ++its;
                    int m = nn - 2;
                    // Searches upwards for a row where the sweep can start because the elements to
                    // its left hardly matter; row l always serves. p, q and r are the scaled first
                    // column of the doubly shifted product.
                    for (; m >= l; --m) {
                        z = a(m, m);
                        r = x - z;
                        s = y - z;
                        p = (r * s - w) / a(m + 1, m) + a(m, m + 1);
                        q = a(m + 1, m + 1) - z - r - s;
                        r = a(m + 2, m + 1);
                        s = std::fabs(p) + std::fabs(q) + std::fabs(r);
                        p /= s;
                        q /= s;
                        r /= s;
                        if (m == l) break;
                        const double u = std::fabs(a(m, m - 1)) * (std::fabs(q) + std::fabs(r));
                        const double v = std::fabs(p) * (std::fabs(a(m - 1, m - 1)) + std::fabs(z) +
                                                         std::fabs(a(m + 1, m + 1)));
                        if (u + v == v) break;
                    }
                    // Clears what the previous sweep left below the subdiagonal, which the
                    // reflections do not zero themselves.
                    for (int i = m + 2; i <= nn; ++i) {
                        a(i, i - 2) = 0.0;
                        if (i != m + 2) a(i, i - 3) = 0.0;
                    }
                    for (int k = m; k <= nn - 1; ++k) {
                        if (k != m) {
                            p = a(k, k - 1);
                            q = a(k + 1, k - 1);
                            r = k != nn - 1 ? a(k + 2, k - 1) : 0.0;
                            x = std::fabs(p) + std::fabs(q) + std::fabs(r);
                            if (x != 0.0) {
                                p /= x;
                                q /= x;
                                r /= x;
                            }
                        }
                        s = withSign(std::sqrt(p * p + q * q + r * r), p);
                        if (s == 0.0) continue;
                        if (k == m) {
                            // Rows are updated from column k on, so the element to their left is
                            // set by hand.
                            if (l != m) a(k, k - 1) = -a(k, k - 1);
                        } else {
                            a(k, k - 1) = -s * x;
                        }
                        p += s;
                        x = p / s;
                        y = q / s;
                        z = r / s;
                        q /= p;
                        r /= p;
                        // Columns after nn and rows before l are left alone, since only
                        // eigenvalues are wanted.
                        for (int j = k; j <= nn; ++j) {
                            p = a(k, j) + q * a(k + 1, j);
                            if (k != nn - 1) {
                                p += r * a(k + 2, j);
                                a(k + 2, j) -= p * z;
                            }
                            a(k + 1, j) -= p * y;
                            a(k, j) -= p * x;
                        }
                        const int last = std::min(nn, k + 3);
                        for (int i = l; i <= last; ++i) {
                            p = x * a(i, k) + y * a(i, k + 1);
                            if (k != nn - 1) {
                                p += z * a(i, k + 2);
                                a(i, k + 2) -= p * r;
                            }
                            a(i, k + 1) -= p * q;
                            a(i, k) -= p;
                        }
                    }
                }
            }
        } while (l < nn - 1);
    }
    return true;
}

} // namespace

std::vector<std::complex<double>> eigenvalues(std::vector<double> values, int n) {
    if (n <= 0 || values.size() != static_cast<size_t>(n) * n) return {};
    Matrix a(std::move(values), n);
    balance(a);
    reduceToHessenberg(a);
    std::vector<double> wr(n, 0.0), wi(n, 0.0);
    if (!hessenbergEigenvalues(a, wr, wi)) return {};
    std::vector<std::complex<double>> result;
    for (int i = 0; i < n; ++i) result.emplace_back(wr[i], wi[i]);
    // Of a conjugate pair with equal real parts, the negative imaginary part comes first.
    std::sort(result.begin(), result.end(), [](const auto& u, const auto& v) {
        return u.real() != v.real() ? u.real() < v.real() : u.imag() < v.imag();
    });
    return result;
}

} // namespace kvntest

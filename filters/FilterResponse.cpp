// The response display math: the filters' magnitude curves on the GUI thread.
#include <complex>
#include <numbers>

#include "filters/Filters.h"

void CascadeToPolynomials(const BiquadCoefficients* sections, int32_t order, double* num, double* den)
{
    double n[9] = {1.0};
    double d[9] = {1.0};
    const int32_t count = order / 2;
    for (int32_t s = 0; s < count; ++s) {
        const BiquadCoefficients& c = sections[s];
        for (int k = 8; k >= 0; --k) {
            const double n1 = k >= 1 ? n[k - 1] : 0.0;
            const double n2 = k >= 2 ? n[k - 2] : 0.0;
            const double d1 = k >= 1 ? d[k - 1] : 0.0;
            const double d2 = k >= 2 ? d[k - 2] : 0.0;
            n[k] = n[k] * c.A0 + n1 * c.A1 + n2 * c.A2;
            d[k] = d[k] - d1 * c.B1 - d2 * c.B2;
        }
    }
    for (int32_t k = 0; k <= order && k < 9; ++k) {
        num[k] = n[k];
        den[k] = -d[k];
    }
}

void ParallelPairToPolynomials(const BiquadCoefficients* sections, double* num, double* den)
{
    const BiquadCoefficients& a = sections[0];
    const BiquadCoefficients& b = sections[1];
    const double A0a = a.A0, A1a = a.A1, A2a = a.A2, B1a = a.B1, B2a = a.B2;
    const double A0b = b.A0, A1b = b.A1, A2b = b.A2, B1b = b.B1, B2b = b.B2;
    num[0] = -(A0a + A0b);
    num[1] = A0a * B1b + A0b * B1a - A1a - A1b;
    num[2] = A0b * B2a + A1a * B1b + A1b * B1a + A0a * B2b - A2a - A2b;
    num[3] = A2a * B1b + A1a * B2b + A2b * B1a + A1b * B2a;
    num[4] = A2a * B2b + A2b * B2a;
    den[0] = -1.0;
    den[1] = B1a + B1b;
    den[2] = B2a - B1a * B1b + B2b;
    den[3] = -B2a * B1b - B1a * B2b;
    den[4] = -B2a * B2b;
}

void EvaluateMagnitudeResponse(const double* num, const double* den, int32_t order, float* out,
                               int32_t count, double scale, bool overwrite)
{
    if (order < 1 || order > 8)
        return;
    std::complex<double> p[9];
    std::complex<double> q[9];
    for (int32_t k = 0; k <= order; ++k) {
        p[k] = num[order - k];
        q[k] = -den[order - k];
    }
    q[order] = 1.0;
    if (count < 1)
        return;
    for (int32_t i = 0; i < count; ++i) {
        const double frequency = std::exp2(1.0 / count * i * 10.0 + 4.4285);
        const double omega = frequency * 4.535119211723932e-05 * std::numbers::pi;
        const std::complex<double> z = std::polar(1.0, omega);
        std::complex<double> pn = 0.0;
        std::complex<double> qn = 0.0;
        for (int32_t k = order; k >= 0; --k) {
            pn = pn * z + p[k];
            qn = qn * z + q[k];
        }
        const double m = std::abs(pn / qn);
        out[i] = overwrite ? float(m * scale) : float(double(out[i]) + m * scale);
    }
}

#include "samples/analysis/RealFft.h"

#include <srfftw.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace {

// The planner of this FFT library shares global tables: plans are made and destroyed under one
// lock. Running a plan touches no shared state.
std::mutex& PlannerMutex()
{
    static std::mutex mutex;
    return mutex;
}

static_assert(sizeof(fftw_real) == sizeof(float), "the single-precision library is needed");

} // namespace

struct RealFft::Plans
{
    rfftw_plan forward = nullptr;
    rfftw_plan inverse = nullptr;
};

RealFft::RealFft(int32_t n) : m_n(n)
{
    if (n < 2 || !std::has_single_bit(static_cast<uint32_t>(n)))
        throw std::invalid_argument("RealFft: the size must be a power of two");
    m_temp = std::make_unique<float[]>(size_t(n));
    m_plans = std::make_unique<Plans>();
    std::lock_guard<std::mutex> lock(PlannerMutex());
    m_plans->forward = rfftw_create_plan(n, FFTW_REAL_TO_COMPLEX, FFTW_ESTIMATE);
    m_plans->inverse = rfftw_create_plan(n, FFTW_COMPLEX_TO_REAL, FFTW_ESTIMATE);
    if (m_plans->forward == nullptr || m_plans->inverse == nullptr) {
        if (m_plans->forward != nullptr)
            rfftw_destroy_plan(m_plans->forward);
        if (m_plans->inverse != nullptr)
            rfftw_destroy_plan(m_plans->inverse);
        throw std::bad_alloc();
    }
}

RealFft::~RealFft()
{
    std::lock_guard<std::mutex> lock(PlannerMutex());
    rfftw_destroy_plan(m_plans->forward);
    rfftw_destroy_plan(m_plans->inverse);
}

void RealFft::Forward(float* data)
{
    rfftw_one(m_plans->forward, data, m_temp.get());
    std::memcpy(data, m_temp.get(), sizeof(float) * size_t(m_n));
}

void RealFft::Inverse(float* data)
{
    // The inverse transform may overwrite its input; the result is copied back over it.
    rfftw_one(m_plans->inverse, data, m_temp.get());
    std::memcpy(data, m_temp.get(), sizeof(float) * size_t(m_n));
}

void RealFft::Magnitude(float* spectrum) const
{
    const int32_t n = m_n;
    spectrum[0] = std::fabs(spectrum[0]);
    for (int32_t k = 1; k < n / 2; ++k) {
        const float re = spectrum[k];
        const float im = spectrum[n - k];
        spectrum[k] = std::sqrt(re * re + im * im);
        spectrum[n - k] = 0.0f;
    }
}

void RealFft::CrossSpectrum(const float* a, const float* b, float* c) const
{
    const int32_t n = m_n;
    c[0] = a[0] * b[0];
    float sign = -1.0f;
    for (int32_t k = 1; k < n / 2; ++k) {
        const float ar = a[k], ai = a[n - k], br = b[k], bi = b[n - k];
        c[k] = sign * (ar * br + ai * bi);
        c[n - k] = sign * (ai * br - ar * bi);
        sign = -sign;
    }
    c[n / 2] = a[n / 2] * b[n / 2];
}

#include "stream/HDStreamingHost.h"

HDStreamingHost::HDStreamingHost() : m_impl(m_state) {}

HDStreamingHost::~HDStreamingHost() = default;

void HDStreamingHost::AddJob(const VT::PXL::FilePath& path, int32_t bits, int32_t channels, int32_t rate,
                             uint8_t)
{
    m_impl.BeginHDRecordingJob(path, bits, channels, rate);
}

void HDStreamingHost::ProcessAudio(int32_t count, float* left, float* right, int32_t first)
{
    m_impl.ProcessAudio(count, left, right, first);
}

void HDStreamingHost::Stop(uint8_t)
{
    m_impl.EndHDRecordingJob();
}

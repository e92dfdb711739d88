#include "samples/StreamingClient.h"

#include "samples/SamplePool.h"

constinit QbsStreamThread qbsStreamThread;

namespace {
constinit const StreamingClientHooks* g_hooks = nullptr;
} // namespace

void StreamingClient::SetHooks(const StreamingClientHooks* hooks)
{
    g_hooks = hooks;
}

bool StreamingClient::Initialize(SamplePool& pool)
{
    if (g_hooks == nullptr || g_hooks->initialize == nullptr)
        return false;
    const int32_t index = g_hooks->initialize(g_hooks->context);
    if (index < 0)
        return false;
    pool.streamClient = index;
    return true;
}

void StreamingClient::SetBufferSize(SamplePool& pool, int32_t bytes)
{
    if (g_hooks != nullptr && g_hooks->setBufferSize != nullptr && pool.streamClient >= 0)
        g_hooks->setBufferSize(g_hooks->context, pool.streamClient, bytes);
}

void StreamingClient::Terminate(SamplePool& pool)
{
    if (g_hooks != nullptr && g_hooks->terminate != nullptr && pool.streamClient >= 0)
        g_hooks->terminate(g_hooks->context, pool.streamClient);
    pool.streamClient = -1;
}

void StreamingClient::AddToStreamThread(void*) {}

void StreamingClient::RemoveFromStreamThread(void*) {}

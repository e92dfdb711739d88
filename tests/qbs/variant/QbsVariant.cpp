// Stand-in extension libraries for the loader's tests, one source built in several variants:
// QBS_VARIANT_TABLE and QBS_VARIANT_VERSION word the version record, QBS_VARIANT_NO_VERSION
// leaves it out, QBS_VARIANT_NO_GET_SEGMENT leaves out one entry point.

#include <cstdint>

#define VARIANT_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef QBS_VARIANT_NO_VERSION
VARIANT_EXPORT const char VT_QBS_VersionInfo[] =
    "\\StringFileInfo\\" QBS_VARIANT_TABLE "\\FileVersion=" QBS_VARIANT_VERSION "\0"
    "\\FixedFileVersion=1.2.9.0\0";
#endif

VARIANT_EXPORT int32_t Initialize()
{
    return 0;
}

VARIANT_EXPORT void SetBufferSize(int32_t, int32_t, int32_t)
{
}

VARIANT_EXPORT const uint8_t* LoadSegment(int32_t, int, int64_t, int32_t, int32_t)
{
    return nullptr;
}

#ifndef QBS_VARIANT_NO_GET_SEGMENT
VARIANT_EXPORT void GetSegment(int32_t, int32_t, int32_t, uint8_t*, uint8_t*, int32_t, int32_t,
                               const uint8_t*, int64_t, int32_t, int64_t, const uint8_t*)
{
}
#endif

VARIANT_EXPORT void Terminate(int32_t)
{
}

VARIANT_EXPORT int32_t GetNumClients()
{
    return 0;
}

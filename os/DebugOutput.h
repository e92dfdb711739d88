#pragma once

namespace os {

// Receives every debug output text. context is the pointer given with the sink.
using DebugOutputSink = void (*)(const char* text, void* context);

// Sends one text to the debug output. Without an installed sink it is discarded, unless the
// environment variable NOTARA_DEBUG_OUTPUT is "1" (read once), when it goes to stderr as it is.
void WriteDebugOutput(const char* text);

// Installs a sink for every later text (tests capture output this way); null restores the
// default. Not meant to be changed while other threads write.
void SetDebugOutputSink(DebugOutputSink sink, void* context);

} // namespace os

// Linked into every fuzz target: the runtime's defaults, which ASAN_OPTIONS still overrides.
//
// A quarantine of 16 MB in place of 256 MB: the patch readers build and free whole instruments
// for every input, and a quarantine that never hands their memory back makes every input fault
// in fresh pages (twice the time). Use after free of recent blocks is still caught.
extern "C" const char* __asan_default_options()
{
    return "quarantine_size_mb=16";
}

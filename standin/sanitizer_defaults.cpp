// Sanitizer settings for every program that runs the plug-in on the stand-in host; compiled into
// them only in the sanitizer build.

// A host's malloc answers null for a size it cannot give, and the plug-in is tested on that answer.
extern "C" const char* __asan_default_options() { return "allocator_may_return_null=1"; }

// The plug-in's only allocations are the old-layout method tables ConvertCurrentMethodsToV6 makes,
// the host's to keep while the plug-in is loaded and never freed. A private copy's file is gone by
// the time leaks are reported, so they are known by the plug-in's file name alone.
extern "C" const char* __lsan_default_suppressions() { return "leak:libquorvane.so\n"; }

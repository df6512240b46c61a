// A loadable 32-bit shared object that exports something, but not MIVOPluginMain.
extern "C" __attribute__((visibility("default"))) int NotAnEntryPoint() { return 0; }

// Linked into every program of a sanitizer build, so that LeakSanitizer names only leaks of
// ours.

// Libraries stay loaded until the process ends. The Vulkan loader unloads its driver with
// the last instance; the blocks the driver still holds from its globals then look leaked,
// since only loaded modules are scanned, and their stacks name no module.
extern "C" int dlclose(void*) { return 0; }

// Leaks inside system libraries that no call of ours can free. fontconfig loses a block of
// its own while FcInit parses the configuration; its frames stop the stack walk (no frame
// pointers), so the library as a whole is what can be named.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so.1\n"; }

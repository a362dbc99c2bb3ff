// The start of the fully static binary. Before main, the C library of a
// static binary asks the kernel for the running program's path (a readlink
// of /proc/self/exe), to expand $ORIGIN in the paths of libraries it might
// load later; in a new process that lookup builds the process's entries in
// /proc, and it is the dearest single call of a small run. No library this
// program may load is found through $ORIGIN, so the origin is given as
// unknown, the C library's own answer where /proc is missing.
//
// Linked into the fully static binary alone, and only where the build has
// seen it link: the C library's own definition is an archive member of its
// own, which this one then keeps out.
extern "C" const char* _dl_get_origin();

extern "C" const char* _dl_get_origin() { return reinterpret_cast<const char*>(-1); }

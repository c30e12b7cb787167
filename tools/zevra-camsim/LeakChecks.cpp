// The leak checker's standing exception for the programs that load GLib (the
// simulator and its tests). GLib keeps no pointer to some blocks it takes
// while it loads (its first quark table, replaced when it grows), and its
// frames carry no frame pointers, so its allocations unwind no further than
// GLib itself: they are left out of the report as a whole. Allocations of
// this project's own code are checked as everywhere else.
extern "C" const char* __lsan_default_suppressions() { return "leak:libglib-2.0.so\n"; }

#pragma once

// File descriptors as the process's limit allows them. A web view needs a handful of them when
// it is built and, when it starts a web process, several more while that process is spawned;
// GLib's subprocess spawn aborts the whole program when it runs out in the middle of that. The
// shell therefore builds a web view only with this many descriptors to spare.

#include <optional>

namespace tandemo_helper {

// What building one web view, with the web process it may start, needs at most (measured: about
// ten for the first web view with its web and network processes, four more while spawning).
inline constexpr long kWebViewDescriptorReserve = 12;

// Raises the soft limit on open files to the hard limit, as the many descriptors of web views
// and their processes need: a low soft limit is often only a default left from the days of
// select(), which the program does not use. Called once at start.
void raise_descriptor_limit();

// How many more descriptors the process may open now; nullopt when it cannot tell.
std::optional<long> free_descriptors();

}  // namespace tandemo_helper

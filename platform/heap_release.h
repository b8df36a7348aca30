#pragma once

namespace quendal::platform {

// Gives the system back the pages of the heap that hold nothing any more. The heap keeps what the
// program freed for its own reuse, and a popup that animates while it rings sends the host a new
// frame many times a second: without this, what those frames took stays with the process long after
// the popup closed. Returns whether any memory went back.
bool release_free_heap();

}  // namespace quendal::platform

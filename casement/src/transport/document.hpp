#pragma once
// Document tokens as a backend mints them (platform::DocumentId): 16 bytes of the operating
// system's random source in unpadded base64url, 22 characters.
#include "platform.hpp"

namespace casement::transport {

// A new, unguessable document identity; never the same twice in a run.
platform::DocumentId mint_document();

}  // namespace casement::transport

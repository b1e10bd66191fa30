#pragma once
// Veskora CRM's compiled-in configuration and the context builder that assembles it.
#include <cstddef>
#include <string_view>
#include <vector>

#include "casement/context.hpp"
#include "casement/result.hpp"

namespace veskora {

// The main window's settings, in the order of the product's settings table.
casement::WindowConfig main_window();

// The release and development addresses, as text; parsed when the context is built.
std::string release_address();
inline constexpr std::string_view kDevelopmentAddress = "http://localhost:3000/";

casement::SecurityConfig security_settings();
casement::BundleConfig bundle_settings();

// The permission grant of the main window and the permission catalogues it comes from.
casement::Grant permission_grant();
std::vector<casement::PermissionCatalogue> permission_catalogues();

casement::PackagingMarker packaging_marker();

// Assembles the whole start-up context. Runs on the start-up context thread.
casement::Result<casement::Context> build_context(casement::EmbeddedAssets assets);

// The same, from addresses given as text: what a failing address does is testable.
casement::Result<casement::Context> build_context_from(casement::EmbeddedAssets assets,
                                                       std::string_view release,
                                                       std::string_view development);

}  // namespace veskora

#pragma once
// The page side of the bridge as a backend puts it into its engine: the bridge script of
// the core, in the page's world, given its config and the carrier the backend makes for
// its engine (casement/js/bridge.js says what a carrier is).
#include <cstdint>
#include <string>
#include <string_view>

#include "platform.hpp"

namespace casement::transport {

// `(function (config, carrier) {<bridge script>})(<config>, <carrier>);`, where `carrier`
// is a script expression that yields the carrier in the page's world.
std::string page_world_script(const platform::WebviewSpec& desc, std::string_view carrier);

// An expression yielding the custom-scheme carrier (casement/js/scheme_carrier.js) in the
// world where it is evaluated; `config` is an expression of its { bridgeAddress, invokeKey }.
std::string scheme_carrier(std::string_view config);
// That config for the web view, as JSON: it holds the run's key.
std::string scheme_carrier_config(const platform::WebviewSpec& desc);

// An expression yielding casement/js/base64.js's { encode, decode } of ArrayBuffers, as the
// message transport carries bytes.
std::string base64_helper();

// The script that hands a delivery's payload (JSON text) to the page callback `callback` of
// the document it runs in, for engines that deliver by running a script in a document the
// backend has checked is the delivery's own.
std::string callback_script(std::uint32_t callback, std::string_view payload);

// `(function (<parameters>) {\n<body>\n})(<arguments>)`: a script file that is the body of
// a function, called; no statement terminator.
std::string call_script(std::string_view parameters, std::string_view body,
                        std::string_view arguments);

}  // namespace casement::transport

#include "transport/page_script.hpp"

#include <nlohmann/json.hpp>

namespace casement {
extern const char scheme_carrier_js[];
extern const char base64_js[];
}  // namespace casement

namespace casement::transport {

std::string call_script(std::string_view parameters, std::string_view body,
                        std::string_view arguments) {
  std::string script = "(function (";
  script += parameters;
  script += ") {\n";
  script += body;
  script += "\n})(";
  script += arguments;
  script += ")";
  return script;
}

std::string page_world_script(const platform::WebviewSpec& desc, std::string_view carrier) {
  std::string arguments = desc.bridge_config;
  arguments += ", ";
  arguments += carrier;
  return call_script("config, carrier", desc.bridge_script, arguments) + ";";
}

std::string scheme_carrier(std::string_view config) {
  return call_script("config", scheme_carrier_js, config);
}

std::string callback_script(std::uint32_t callback, std::string_view payload) {
  std::string script =
      "window.__CASEMENT_INTERNALS__&&window.__CASEMENT_INTERNALS__.runCallback(";
  script += std::to_string(callback);
  script += ",";
  script += payload;
  script += ")";
  return script;
}

std::string base64_helper() { return call_script("", base64_js, ""); }

std::string scheme_carrier_config(const platform::WebviewSpec& desc) {
  return nlohmann::json{{"bridgeAddress", desc.bridge_address}, {"invokeKey", desc.invoke_key}}
      .dump();
}

}  // namespace casement::transport

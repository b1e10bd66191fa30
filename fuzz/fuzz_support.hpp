#pragma once
// What the bridge's fuzz targets share: the real core on the headless backend with the
// product's configuration and grant, and the reader that splits an input into fields.
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "lib/run.hpp"
#include "memory/backend.hpp"
#include "shell.hpp"
#include "veskora_config.hpp"

namespace fuzz_support {

inline constexpr const char* kKey = "0123456789abcdefghij";

// Made once: `data_home` keeps the core's folders out of the user's.
inline casement::detail::AppCore& core(const char* data_home) {
  static std::unique_ptr<casement::detail::AppCore> instance = [&] {
    setenv("XDG_DATA_HOME", data_home, 1);
    auto context = veskora::build_context({});
    auto made =
        casement::make_core(std::move(context).value(), kKey,
                            std::make_unique<casement::memory::MemoryPlatform>(), veskora::setup);
    made->on_ready();
    return made;
  }();
  return *instance;
}

// The next field of the input: the bytes up to the next 0xFF, which is passed over.
inline std::string take(const std::uint8_t*& data, std::size_t& size) {
  std::string field;
  while (size > 0 && *data != 0xFF) {
    field.push_back(static_cast<char>(*data));
    ++data;
    --size;
  }
  if (size > 0) {
    ++data;
    --size;
  }
  return field;
}

}  // namespace fuzz_support

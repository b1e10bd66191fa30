#pragma once
// A small application of the library's own, for the library's tests: one window `main` at
// the development address, and a grant that admits the application's own pages in that
// window to the commands the tests name. Nothing of any product's configuration.
#include <string>
#include <vector>

#include "casement/context.hpp"

namespace small_app {

inline constexpr const char* kOrigin = "http://localhost:3000";

// `granted`: whole command keys, e.g. "plugin:menu|new".
inline casement::Context context(const std::vector<std::string>& granted = {}) {
  casement::Context c;
  c.config.identity = {"Small App", "2.3.4", "org.casement.small"};
  casement::WindowConfig main;
  main.title = "Small App";
  main.width = 640;
  main.height = 480;
  main.incognito = true;  // no profile folder: the tests touch no file system
  c.config.windows = {main};
  c.config.build = {casement::Url::parse("https://small.example.test/").value(),
                    casement::Url::parse(std::string(kOrigin) + "/").value(), true};
  c.package = {"small-app", casement::SemVer::parse("2.3.4").value(), "", "", "small-app"};
  for (const auto& key : granted)
    c.grant.allowed[key] = {casement::GrantEntry{casement::LocalOrigin{}, {"main"}, {}, {}}};
  return c;
}

}  // namespace small_app

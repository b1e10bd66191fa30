// Checks our WebView2 declarations against the published binary interface recorded in
// shared/platform/webview2-abi.md: for every interface we declare, its IID, its base, the vtable
// slot of each method and the method's parameter types; plus the loader exports, enumerator
// values and structure layouts.
//
// A mistake in any of these compiles cleanly and passes every test against our own fakes; it
// only shows on a real runtime, as a call into the wrong method. So slots come from the compiled
// declarations (see webview2_reflect.hpp: each method is called through a probe vtable, and the
// member pointer's Itanium-ABI encoding is read as a cross-check), and expectations come only
// from the file.
//
// The file is found through --abi-file=PATH, then CASEMENT_WEBVIEW2_ABI_FILE in the environment,
// then the path compiled in by CMake. When it is missing, the comparisons are skipped.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "win32/webview2/webview2_reflect.hpp"

namespace {

namespace wv2 = casement::wv2;
namespace reflect = casement::wv2::reflect;

// ---------------------------------------------------------------------------------------------
// Reading the file.

struct FactMethod {
  std::string name;
  std::vector<std::string> param_types;  // canonical spellings, see canonical_type()
};

// One "### name" entry of the Interfaces section, with its methods kept in the file's numbered
// order, so the method at index i sits in vtable slot first_slot() + i.
struct FactInterface {
  std::string name;
  std::string iid;  // lower case, with braces
  // The base's name exactly as written on the IID line; first_slot() follows these names through
  // find_interface() to add up the bases' method counts.
  std::string base;
  std::vector<FactMethod> methods;
};

// A loader export from the file, or a runtime entry point read by runtime_entry_points(); its
// parameter types are canonical spellings, like FactMethod's.
struct FactFunction {
  std::string name;
  std::vector<std::string> param_types;
};

struct FactEnum {
  std::string name;
  // Enumerators in the order they appear on the line; values go through std::stoll, so negative
  // values are kept.
  std::vector<std::pair<std::string, long long>> values;
};

struct FactStruct {
  std::string name;
  std::vector<std::pair<std::string, std::string>> fields;  // canonical type, name
};

// Everything parse_facts() read from one file; FileReadsCleanly fails when problems is not empty,
// so a malformed fact line cannot go unnoticed.
struct Facts {
  std::vector<FactInterface> interfaces;
  std::vector<FactFunction> loader;
  std::vector<FactEnum> enums;
  std::vector<FactStruct> structs;
  std::vector<std::string> problems;  // lines that look like facts but could not be read

  // Linear search by exact name. With duplicate names the first entry wins, and nullptr means the
  // name is not described, which first_slot() treats as an incomplete chain of bases.
  const FactInterface* find_interface(std::string_view name) const {
    for (const auto& i : interfaces)
      if (i.name == name) return &i;
    return nullptr;
  }
};

// The casts to unsigned char are needed because std::isspace on a negative char value is
// undefined.
std::string trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return std::string(s);
}

// Used on IIDs so the file's hex digits compare equal to guid_text()'s lower-case output.
std::string lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

// Maps a published declaration ("LPCWSTR const uri", "ICoreWebView2Frame * sender", "BYTE A")
// to the spelling reflect::spell() gives the same C++ type, and returns it with the name.
// Typedef names become their underlying types, top-level const (meaningless in a parameter) is
// dropped. Returns nullopt for anything that is not "type name".
std::optional<std::pair<std::string, std::string>> canonical_declaration(std::string_view decl) {
  // Only a whole base spelling found here is replaced; names not listed, such as interface, enum
  // or struct names, pass through unchanged, so "KIND" stays "KIND".
  static const std::map<std::string, std::string> kTypedefs = {
      {"LPCWSTR", "const wchar_t*"},
      {"PCWSTR", "const wchar_t*"},
      {"LPWSTR", "wchar_t*"},
      {"PWSTR", "wchar_t*"},
      {"BOOL", "int"},
      {"INT", "int"},
      {"UINT", "unsigned int"},
      {"UINT32", "unsigned int"},
      {"INT64", "long long"},
      {"UINT64", "unsigned long long"},
      {"HRESULT", "long"},
      {"BYTE", "unsigned char"},
  };
  // Every '*' is padded with spaces, so "UINT64* id", "IFrame * sender" and "LPWSTR *v" all split
  // into the same tokens.
  std::string spaced;
  for (char c : decl) {
    if (c == '*') {
      spaced += " * ";
    } else {
      spaced += c;
    }
  }
  std::istringstream in(spaced);
  std::vector<std::string> tokens;
  for (std::string t; in >> t;) tokens.push_back(t);
  // A declaration needs at least a type and a name, so a lone "LPCWSTR" gives one token and
  // returns nullopt; this is how a missing parameter name gets reported.
  if (tokens.size() < 2) return std::nullopt;
  const std::string name = tokens.back();
  // The last token must be an identifier; for "LPCWSTR *" it is "*", and the declaration is
  // rejected.
  if (!std::regex_match(name, std::regex(R"([A-Za-z_]\w*)"))) return std::nullopt;
  tokens.pop_back();

  // pointee_const is set only by a const that comes before any type word.
  bool pointee_const = false;
  std::string base;
  int stars = 0;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    const std::string& t = tokens[i];
    if (t == "*") {
      ++stars;
    } else if (t == "const") {
      if (base.empty()) pointee_const = true;  // a const after the type is top-level: dropped
    } else if (stars == 0) {
      base += base.empty() ? t : " " + t;
    } else {
      return std::nullopt;  // an identifier after a '*'
    }
  }
  // A declaration made only of qualifiers and stars, such as "const * x", has no type and is
  // rejected.
  if (base.empty()) return std::nullopt;
  if (auto it = kTypedefs.find(base); it != kTypedefs.end()) base = it->second;
  // Example: "LPCWSTR * origins" gives the base LPCWSTR, which maps to "const wchar_t*", and one
  // star, giving "const wchar_t**" with the name "origins".
  std::string type = (pointee_const ? "const " : "") + base + std::string(stars, '*');
  return std::make_pair(type, name);
}

// An empty or blank list gives an empty vector (a method like "Stop()"). Any unreadable parameter
// makes the whole list nullopt, so a parameter is never silently dropped.
std::optional<std::vector<std::string>> canonical_params(std::string_view list) {
  std::vector<std::string> types;
  if (trim(list).empty()) return types;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = list.find(',', start);
    // On the last piece, comma is npos, so comma - start is huge and substr takes the rest of the
    // list.
    auto decl = canonical_declaration(list.substr(start, comma - start));
    if (!decl) return std::nullopt;
    types.push_back(decl->first);
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return types;
}

Facts parse_facts(std::istream& in) {
  // This matches only level-two headings: in "### IThing" the third character is '#', not a space,
  // so interface headings fall through to the section handling below.
  static const std::regex kHeading(R"(^## (.*)$)");
  static const std::regex kInterface(R"(^### (\w+)\s*$)");
  // The IID needs the full 8-4-4-4-12 hex groups inside braces, so a shortened last group fails
  // the match and the line is reported.
  static const std::regex kIid(
      R"(^IID `(\{[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}\})`, base `(\w+)`)");
  // Method lines look like "N. `Name(params)`"; parameters cannot contain parentheses, so the
  // first ')' ends the list.
  static const std::regex kMethod(R"(^(\d+)\. `(\w+)\(([^()]*)\)`)");
  static const std::regex kLoader(R"(^- `(\w+)\(([^()]*)\)`)");
  static const std::regex kEnum(R"(^- `(\w+)`: (.*)$)");
  // Searched repeatedly over the rest of an enum line, one match per "`NAME` = value".
  static const std::regex kEnumerator(R"(`(\w+)` = (-?\d+))");
  static const std::regex kStruct(R"(^- struct `(\w+)`: (.*)$)");
  // On a structure line, each backticked span is one field declaration "type name", whatever
  // separates the spans.
  static const std::regex kField(R"(`([^`]+)`)");

  // The section comes from the most recent "##" heading; lines under any other heading are
  // ignored.
  enum class Section { other, loader, interfaces, enums };
  Facts facts;
  Section section = Section::other;
  // Points into facts.interfaces. It is set again to back() after each push_back, since push_back
  // may move the elements.
  FactInterface* current = nullptr;
  int line_no = 0;
  auto problem = [&](const std::string& what, const std::string& line) {
    facts.problems.push_back("line " + std::to_string(line_no) + ": " + what + ": " + line);
  };

  for (std::string line; std::getline(in, line);) {
    ++line_no;
    // The file is opened in binary mode, so CRLF endings leave a '\r' that would break the
    // patterns anchored at '$'.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::smatch m;
    // A new section also clears current, so IID or method lines cannot attach to an interface from
    // an earlier section.
    if (std::regex_match(line, m, kHeading)) {
      const std::string title = m[1];
      // "Loader exports (x)" and "Enumerations (32-bit) and structures" match by prefix;
      // "Interfaces" must match exactly.
      section = title.starts_with("Loader exports") ? Section::loader
                : title == "Interfaces"             ? Section::interfaces
                : title.starts_with("Enumerations") ? Section::enums
                                                    : Section::other;
      current = nullptr;
      continue;
    }
    switch (section) {
      case Section::other:
        break;
      case Section::loader:
        // Loader lines that do not start with "- `Name(" are prose and are skipped without a
        // problem.
        if (std::regex_search(line, m, kLoader)) {
          auto params = canonical_params(m[2].str());
          if (!params) {
            problem("unreadable parameters", line);
          } else {
            facts.loader.push_back({m[1], *params});
          }
        }
        break;
      case Section::interfaces:
        if (std::regex_match(line, m, kInterface)) {
          facts.interfaces.push_back({m[1], "", "", {}});
          current = &facts.interfaces.back();
        } else if (line.starts_with("IID")) {
          // An IID is rejected when no interface heading precedes it, when the interface already
          // has an IID (a duplicate), or when the format is wrong.
          if (!current || !current->iid.empty() || !std::regex_search(line, m, kIid)) {
            problem("unreadable IID line", line);
          } else {
            current->iid = lower(m[1]);
            current->base = m[2];
          }
        } else if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0]))) {
          // When the pattern fails, params stays empty, and the line is reported the same way as
          // one with unreadable parameters; m is read below only when the pattern matched.
          auto params = std::regex_search(line, m, kMethod)
                            ? canonical_params(m[3].str())
                            : std::optional<std::vector<std::string>>{};
          if (!current || !params) {
            problem("unreadable method line", line);
          } else if (std::stoul(m[1]) != current->methods.size() + 1) {
            problem("method numbered out of sequence", line);
          } else {
            current->methods.push_back({m[2], *params});
          }
        } else if (!trim(line).empty() && line.starts_with("#")) {
          problem("unexpected heading", line);
        }
        break;
      case Section::enums:
        if (std::regex_match(line, m, kStruct)) {
          FactStruct s{m[1], {}};
          const std::string rest = m[2];
          // Each field is canonicalized by itself; an unreadable field is reported while the
          // others are still kept.
          for (std::sregex_iterator it(rest.begin(), rest.end(), kField), end; it != end; ++it) {
            auto decl = canonical_declaration((*it)[1].str());
            if (!decl) {
              problem("unreadable field", line);
            } else {
              s.fields.push_back(*decl);
            }
          }
          // A structure with no readable field is reported but still recorded, so its comparison
          // can still find it by name.
          if (s.fields.empty()) problem("structure without fields", line);
          facts.structs.push_back(std::move(s));
        } else if (std::regex_match(line, m, kEnum)) {
          FactEnum e{m[1], {}};
          const std::string rest = m[2];
          for (std::sregex_iterator it(rest.begin(), rest.end(), kEnumerator), end; it != end;
               ++it) {
            e.values.emplace_back((*it)[1], std::stoll((*it)[2]));
          }
          if (e.values.empty()) problem("enumeration without values", line);
          facts.enums.push_back(std::move(e));
        } else if (line.starts_with("- ")) {
          problem("unreadable enumeration or structure", line);
        }
        break;
    }
  }
  // After the whole file is read, each interface must have gained an IID and at least one method.
  for (const auto& i : facts.interfaces) {
    if (i.iid.empty()) facts.problems.push_back(i.name + ": no IID line");
    if (i.methods.empty()) facts.problems.push_back(i.name + ": no methods");
  }
  return facts;
}

// The slot of an interface's first own method: IUnknown's three, then every base's methods.
std::optional<std::size_t> first_slot(const Facts& facts, const FactInterface& iface) {
  // Example: IThing2 with base IThing (2 methods), whose base is IUnknown, adds 2, then returns 2
  // + 3 = 5.
  std::size_t slot = 0;
  const FactInterface* at = &iface;
  // The depth is bounded by the number of interfaces; a chain longer than that must revisit an
  // interface.
  for (std::size_t depth = 0; depth < facts.interfaces.size(); ++depth) {
    if (at->base == "IUnknown") return slot + 3;
    at = facts.find_interface(at->base);
    if (!at) return std::nullopt;  // base not described
    slot += at->methods.size();
  }
  return std::nullopt;  // a cycle of bases
}

// ---------------------------------------------------------------------------------------------
// Finding the file.

std::string g_abi_file_argument;

// Precedence: the command-line argument, then a non-empty environment variable, then the
// compiled-in path. Returns an empty list when none is set.
std::vector<std::string> candidate_paths() {
  std::string path;
  if (!g_abi_file_argument.empty()) {
    path = g_abi_file_argument;
  } else if (const char* env = std::getenv("CASEMENT_WEBVIEW2_ABI_FILE"); env && *env) {
    path = env;
  } else {
#ifdef CASEMENT_WEBVIEW2_ABI_FILE
    path = CASEMENT_WEBVIEW2_ABI_FILE;
#endif
  }
  if (path.empty()) return {};
  std::vector<std::string> paths = {path};
#ifdef _WIN32
  // Under Wine a Unix path from the build is reachable through the Z: drive.
  if (path.front() == '/') paths.push_back("Z:" + path);
#endif
  return paths;
}

struct LoadedFacts {
  std::optional<Facts> facts;
  std::string where;
};

// Parsed once per process in a function-local static, so every test shares one Facts object and
// one 'where'. The first path that opens wins.
const LoadedFacts& loaded() {
  static const LoadedFacts result = [] {
    LoadedFacts r;
    const auto paths = candidate_paths();
    for (const auto& path : paths) {
      std::ifstream in(path, std::ios::binary);
      if (in) {
        r.facts = parse_facts(in);
        r.where = path;
        return r;
      }
    }
    // On failure, 'where' still names the first path tried, for skip_reason() and for later
    // messages.
    r.where = paths.empty() ? std::string("(no path given)") : paths.front();
    return r;
  }();
  return result;
}

std::string skip_reason() {
  return "webview2-abi.md not found at " + loaded().where +
         "; pass --abi-file=PATH or set CASEMENT_WEBVIEW2_ABI_FILE to check the declarations";
}

// Prints lower-case hex in the same brace layout as the file's IIDs after lower(). The 38
// characters plus the terminating NUL fit in buf.
std::string guid_text(const GUID& g) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "{%08lx-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x}",
                static_cast<unsigned long>(g.Data1), g.Data2, g.Data3, g.Data4[0], g.Data4[1],
                g.Data4[2], g.Data4[3], g.Data4[4], g.Data4[5], g.Data4[6], g.Data4[7]);
  return buf;
}

// Joins the strings as "(a, b)", or "()" when empty. Tests compare these strings, so a mismatch
// prints whole lists.
std::string joined(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& x : v) s += (s.empty() ? "" : ", ") + x;
  return "(" + s + ")";
}

// A fixture for tests that need the file; they are skipped, not failed, when it could not be
// opened.
class FactsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!loaded().facts) GTEST_SKIP() << skip_reason();
  }
  static const Facts& facts() { return *loaded().facts; }
};

// ---------------------------------------------------------------------------------------------
// The slot and type derivation itself, on layouts fixed by the language rules. If these fail,
// nothing the interface comparisons say can be trusted.

struct KnownBase : IUnknown {
  // The layout is fixed by the language: IUnknown's QueryInterface, AddRef and Release take slots
  // 0 to 2, then First is 3, Second 4, and KnownDerived's Third 5.
  virtual HRESULT STDMETHODCALLTYPE First(int value) = 0;
  virtual HRESULT STDMETHODCALLTYPE Second(RECT bounds, double zoom) = 0;
};
struct KnownDerived : KnownBase {
  virtual HRESULT STDMETHODCALLTYPE Third(wv2::EventRegistrationToken token, LPCWSTR text) = 0;
};

TEST(SlotDerivation, FindsSlotsOfAKnownLayout) {
  struct Case {
    const char* method;
    std::size_t (*dispatch)();
    std::ptrdiff_t (*encoded)();
    std::size_t slot;
  };
  const Case cases[] = {
      {"AddRef", &reflect::dispatch_slot<&IUnknown::AddRef>,
       &reflect::encoded_slot<&IUnknown::AddRef>, 1},
      {"Release", &reflect::dispatch_slot<&IUnknown::Release>,
       &reflect::encoded_slot<&IUnknown::Release>, 2},
      {"First", &reflect::dispatch_slot<&KnownBase::First>,
       &reflect::encoded_slot<&KnownBase::First>, 3},
      {"Second", &reflect::dispatch_slot<&KnownBase::Second>,
       &reflect::encoded_slot<&KnownBase::Second>, 4},
      {"Third", &reflect::dispatch_slot<&KnownDerived::Third>,
       &reflect::encoded_slot<&KnownDerived::Third>, 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method);
    // The dispatch check runs everywhere; the member-pointer encoding is checked only where
    // __GXX_ABI_VERSION marks an Itanium-ABI compiler.
    EXPECT_EQ(c.dispatch(), c.slot);
#if defined(__GXX_ABI_VERSION)
    EXPECT_EQ(c.encoded(), static_cast<std::ptrdiff_t>(c.slot));
#endif
  }
}

// Struct names such as RECT and EventRegistrationToken stay as written, while LPCWSTR and HRESULT
// must come out as kTypedefs maps them.
TEST(SlotDerivation, SpellsParameterTypesAsThePublishedNamesMapTo) {
  EXPECT_EQ(reflect::param_types<&KnownBase::Second>(),
            (std::vector<std::string>{"RECT", "double"}));
  EXPECT_EQ(reflect::param_types<&KnownDerived::Third>(),
            (std::vector<std::string>{"EventRegistrationToken", "const wchar_t*"}));
  EXPECT_EQ(reflect::result_type<&KnownDerived::Third>(), "long");
}

// ---------------------------------------------------------------------------------------------
// The reader, on a small sample: if it misread the file, the comparisons below would compare
// against the wrong expectations.

TEST(FactsReader, ReadsEachKindOfEntry) {
  // The sample mixes '*' spacing, a top-level const, typedefs, an empty parameter list, a blank
  // line and a two-level base chain.
  std::istringstream in(
      "# Title\n"
      "## Loader exports (x)\n"
      "- `Load(PCWSTR folder, LPWSTR* version)`: text\n"
      "## Interfaces\n"
      "### IThing\n"
      "IID `{0102ABCD-0001-0002-0a0b-0c0d0e0f1011}`, base `IUnknown`\n"
      "\n"
      "1. `Go(LPCWSTR const uri, KIND const kind)`\n"
      "2. `Stop()`\n"
      "### IThing2\n"
      "IID `{00000000-0000-0000-0000-000000000001}`, base `IThing`\n"
      "1. `Frames(IFrame * sender, LPCWSTR * origins, UINT64* id)`\n"
      "## Enumerations (32-bit) and structures\n"
      "- `KIND`: `KIND_A` = 0, `KIND_B` = 7\n"
      "- struct `PAIR`: `BYTE A`; `BOOL B`\n");
  const Facts f = parse_facts(in);
  EXPECT_TRUE(f.problems.empty()) << joined(f.problems);

  ASSERT_EQ(f.loader.size(), 1u);
  EXPECT_EQ(f.loader[0].name, "Load");
  EXPECT_EQ(f.loader[0].param_types, (std::vector<std::string>{"const wchar_t*", "wchar_t**"}));

  ASSERT_EQ(f.interfaces.size(), 2u);
  EXPECT_EQ(f.interfaces[0].iid, "{0102abcd-0001-0002-0a0b-0c0d0e0f1011}");
  ASSERT_EQ(f.interfaces[0].methods.size(), 2u);
  EXPECT_EQ(f.interfaces[0].methods[0].param_types,
            (std::vector<std::string>{"const wchar_t*", "KIND"}));
  EXPECT_TRUE(f.interfaces[0].methods[1].param_types.empty());
  EXPECT_EQ(f.interfaces[1].methods[0].param_types,
            (std::vector<std::string>{"IFrame*", "const wchar_t**", "unsigned long long*"}));
  // IThing starts right after IUnknown at 3; IThing2 starts at 3 plus IThing's two methods, which
  // is 5.
  EXPECT_EQ(first_slot(f, f.interfaces[0]), 3u);
  EXPECT_EQ(first_slot(f, f.interfaces[1]), 5u);

  ASSERT_EQ(f.enums.size(), 1u);
  EXPECT_EQ(f.enums[0].values,
            (std::vector<std::pair<std::string, long long>>{{"KIND_A", 0}, {"KIND_B", 7}}));
  ASSERT_EQ(f.structs.size(), 1u);
  EXPECT_EQ(f.structs[0].fields, (std::vector<std::pair<std::string, std::string>>{
                                     {"unsigned char", "A"}, {"int", "B"}}));
}

TEST(FactsReader, ReportsLinesItCannotRead) {
  // Each text must give at least one problem: a last IID group of 10 hex digits, a "3." after
  // "1.", a parameter with no name, and an enum line with no backticked values.
  const char* const broken[] = {
      "## Interfaces\n### IThing\nIID `{0102abcd-0001-0002-0a0b-0c0d0e0f10}`, base `IUnknown`\n"
      "1. `Go()`\n",  // short IID
      "## Interfaces\n### IThing\nIID `{0102abcd-0001-0002-0a0b-0c0d0e0f1011}`, base `IUnknown`\n"
      "1. `Go()`\n3. `Stop()`\n",  // numbering gap
      "## Interfaces\n### IThing\nIID `{0102abcd-0001-0002-0a0b-0c0d0e0f1011}`, base `IUnknown`\n"
      "1. `Go(LPCWSTR)`\n",                           // no parameter name
      "## Enumerations\n- `KIND`: KIND_A is zero\n",  // no values
  };
  for (const char* text : broken) {
    std::istringstream in(text);
    EXPECT_FALSE(parse_facts(in).problems.empty()) << text;
  }
}

// ---------------------------------------------------------------------------------------------
// Our declarations against the file.

TEST_F(FactsTest, FileReadsCleanly) {
  EXPECT_TRUE(facts().problems.empty()) << joined(facts().problems);
  EXPECT_FALSE(facts().interfaces.empty());
  EXPECT_FALSE(facts().loader.empty());
}

// One declared interface; printed by name in test output.
struct Declared {
  const reflect::Interface* iface;
};
// Googletest finds PrintTo by argument-dependent lookup, so failing parameters are shown by
// interface name instead of as raw bytes.
void PrintTo(const Declared& d, std::ostream* os) { *os << d.iface->name; }

class DeclaredInterface : public ::testing::TestWithParam<Declared> {
 protected:
  // A fatal assertion in SetUp stops the test before its body runs, so fact() is never used on a
  // null fact_.
  void SetUp() override {
    if (!loaded().facts) GTEST_SKIP() << skip_reason();
    fact_ = loaded().facts->find_interface(ours().name);
    ASSERT_NE(fact_, nullptr) << ours().name << " is declared but not described in "
                              << loaded().where;
  }
  const reflect::Interface& ours() const { return *GetParam().iface; }
  const FactInterface& fact() const { return *fact_; }
  // The index returned is the method's position in the published list, which
  // PutsEachMethodInItsPublishedSlot adds to the first slot.
  const FactMethod* fact_method(std::string_view name, std::size_t* index) const {
    for (std::size_t i = 0; i < fact().methods.size(); ++i) {
      if (fact().methods[i].name == name) {
        *index = i;
        return &fact().methods[i];
      }
    }
    return nullptr;
  }

 private:
  const FactInterface* fact_ = nullptr;
};

TEST_P(DeclaredInterface, HasThePublishedIid) { EXPECT_EQ(guid_text(*ours().iid), fact().iid); }

TEST_P(DeclaredInterface, DerivesFromThePublishedBase) { EXPECT_EQ(ours().base, fact().base); }

// Only names are compared, as sets, so duplicates collapse and order is not checked here; slot
// order is checked by PutsEachMethodInItsPublishedSlot.
TEST_P(DeclaredInterface, DeclaresExactlyThePublishedMethods) {
  std::set<std::string> declared, published;
  for (const auto& m : ours().methods) declared.insert(m.name);
  for (const auto& m : fact().methods) published.insert(m.name);
  for (const auto& name : published) EXPECT_TRUE(declared.count(name)) << "missing: " << name;
  for (const auto& name : declared) EXPECT_TRUE(published.count(name)) << "not published: " << name;
}

TEST_P(DeclaredInterface, PutsEachMethodInItsPublishedSlot) {
  const auto first = first_slot(*loaded().facts, fact());
  ASSERT_TRUE(first.has_value()) << "the chain of bases of " << fact().name
                                 << " is not fully described";
  for (const auto& m : ours().methods) {
    std::size_t index = 0;
    if (!fact_method(m.name, &index)) continue;  // reported by DeclaresExactlyThePublishedMethods
    // Example: the second published method of an interface whose bases add up to slot 5 is
    // expected in slot 6.
    const std::size_t expected = *first + index;
    SCOPED_TRACE(std::string(ours().name) + "::" + m.name);
    const std::ptrdiff_t encoded = m.encoded_slot();
    // A negative encoded value skips the member-pointer cross-check; the dispatch check below
    // always runs.
    if (encoded >= 0) {
      EXPECT_EQ(encoded, static_cast<std::ptrdiff_t>(expected));
      ASSERT_LT(static_cast<std::size_t>(encoded), reflect::kProbeSlots)
          << "raise reflect::kProbeSlots";
    }
    EXPECT_EQ(m.dispatch_slot(), expected);
  }
}

// The joined strings are compared, so parameter order and parameter count are both checked.
TEST_P(DeclaredInterface, UsesThePublishedParameterTypes) {
  for (const auto& m : ours().methods) {
    std::size_t index = 0;
    const FactMethod* published = fact_method(m.name, &index);
    if (!published) continue;
    SCOPED_TRACE(std::string(ours().name) + "::" + m.name);
    // "long" is how HRESULT is spelled after canonicalization.
    EXPECT_EQ(m.result_type(), "long") << "every method returns HRESULT";
    EXPECT_EQ(joined(m.param_types()), joined(published->param_types));
  }
}

// One test parameter per entry of reflect::kInterfaces.
std::vector<Declared> declared_interfaces() {
  std::vector<Declared> v;
  for (const auto& i : reflect::kInterfaces) v.push_back({&i});
  return v;
}

// The generator names each instance after the interface, so a failure shows which interface broke.
INSTANTIATE_TEST_SUITE_P(WebView2, DeclaredInterface, ::testing::ValuesIn(declared_interfaces()),
                         [](const auto& info) { return std::string(info.param.iface->name); });

// An interface the facts do not describe is declared from Microsoft's reference alone: the
// host reaches it only through QueryInterface and has a fallback. Once the facts describe it,
// it must move to the checked list.
TEST_F(FactsTest, UndescribedInterfacesAreNotInTheFacts) {
  for (const auto& i : reflect::kUndescribedInterfaces)
    EXPECT_EQ(facts().find_interface(i.name), nullptr)
        << i.name << " is described now: move it to CASEMENT_WV2_INTERFACES";
}

// Their slots follow their declaration, after IUnknown's, with HRESULT results.
TEST(UndescribedInterface, SlotsFollowTheDeclaration) {
  // Checked without the file: each undescribed interface must derive directly from IUnknown, and
  // its nth declared method must sit in slot 3 + n.
  for (const auto& i : reflect::kUndescribedInterfaces) {
    SCOPED_TRACE(i.name);
    EXPECT_EQ(std::string(i.base), "IUnknown");
    for (std::size_t n = 0; n < i.methods.size(); ++n) {
      EXPECT_EQ(i.methods[n].dispatch_slot(), 3 + n) << i.methods[n].name;
      EXPECT_EQ(i.methods[n].result_type(), "long") << i.methods[n].name;
    }
  }
}

// Checked both ways: each published export needs a declared function-pointer type, and each
// declared type must name a published export.
TEST_F(FactsTest, LoaderFunctionTypesMatchThePublishedExports) {
  for (const auto& published : facts().loader) {
    SCOPED_TRACE(published.name);
    const reflect::LoaderFunction* ours = nullptr;
    for (const auto& f : reflect::kLoaderFunctions)
      if (published.name == f.export_name) ours = &f;
    if (!ours) {
      ADD_FAILURE() << "no function pointer type for this export";
      continue;
    }
    EXPECT_EQ(ours->result_type(), "long");
    const auto params = ours->param_types();
    EXPECT_EQ(params.size(), published.param_types.size()) << "parameter count";
    EXPECT_EQ(joined(params), joined(published.param_types));
  }
  for (const auto& f : reflect::kLoaderFunctions) {
    bool found = false;
    for (const auto& published : facts().loader) found = found || published.name == f.export_name;
    EXPECT_TRUE(found) << f.export_name << " is not a published loader export";
  }
}

// The runtime's own entry point is documented beside the interface facts, in
// webview2-loader.md, as a line "`STDAPI Name(parameters)`".
std::vector<FactFunction> runtime_entry_points() {
  // Unreadable parameters become "(unreadable)", so the comparison fails visibly instead of
  // skipping the function. A missing file reads no lines and gives an empty list.
  std::vector<FactFunction> found;
  static const std::regex kEntry(R"(`STDAPI (\w+)\(([^()]*)\)`)");
  // Keeps everything up to the last '/' or '\'. With no separator, npos + 1 is 0, the folder is
  // empty, and the file is opened relative to the working directory.
  std::string folder = loaded().where.substr(0, loaded().where.find_last_of("/\\") + 1);
  std::ifstream in(folder + "webview2-loader.md", std::ios::binary);
  for (std::string line; std::getline(in, line);) {
    std::smatch m;
    if (!std::regex_search(line, m, kEntry)) continue;
    auto params = canonical_params(m[2].str());
    found.push_back({m[1], params ? *params : std::vector<std::string>{"(unreadable)"}});
  }
  return found;
}

TEST_F(FactsTest, RuntimeEntryPointMatchesTheDocumentedSignature) {
  const auto documented = runtime_entry_points();
  ASSERT_FALSE(documented.empty())
      << "no entry point read from webview2-loader.md beside " << loaded().where;
  for (const auto& ours : reflect::kRuntimeFunctions) {
    SCOPED_TRACE(ours.export_name);
    const FactFunction* published = nullptr;
    for (const auto& f : documented)
      if (f.name == ours.export_name) published = &f;
    ASSERT_NE(published, nullptr) << "not documented";
    EXPECT_EQ(ours.result_type(), "long");
    EXPECT_EQ(joined(ours.param_types()), joined(published->param_types));
  }
  // The documented bool is C++'s one-byte bool, not the four-byte BOOL of the interfaces.
  EXPECT_EQ(sizeof(bool), 1u);
}

TEST_F(FactsTest, EnumerationsHaveThePublishedValues) {
  for (const auto& ours : reflect::kEnums) {
    SCOPED_TRACE(ours.name);
    // Each declared enumeration must be four bytes wide, matching the 32-bit enumerations the file
    // describes.
    EXPECT_EQ(ours.size, 4u);
    const FactEnum* published = nullptr;
    for (const auto& e : facts().enums)
      if (e.name == ours.name) published = &e;
    if (!published) {
      ADD_FAILURE() << "not described in the file";
      continue;
    }
    // Keyed by name, so the count comparison below also catches declared enumerators the file
    // lacks.
    std::map<std::string, long long> declared;
    for (const auto& v : ours.values) declared[v.name] = v.value;
    EXPECT_EQ(declared.size(), published->values.size()) << "number of enumerators";
    for (const auto& [name, value] : published->values) {
      auto it = declared.find(name);
      if (it == declared.end()) {
        ADD_FAILURE() << "missing enumerator " << name;
      } else {
        EXPECT_EQ(it->second, value) << name;
      }
    }
  }
}

TEST_F(FactsTest, StructuresHaveThePublishedFieldsInOrder) {
  for (const auto& ours : reflect::kStructs) {
    SCOPED_TRACE(ours.name);
    const FactStruct* published = nullptr;
    for (const auto& s : facts().structs)
      if (s.name == ours.name) published = &s;
    if (!published) {
      ADD_FAILURE() << "not described in the file";
      continue;
    }
    // Order by where the compiler put the fields, not by how the reflection lists them.
    std::vector<const reflect::Field*> fields;
    // The field sizes add up to the struct's size only if no field is missing and there is no
    // padding.
    std::size_t total = 0;
    for (const auto& f : ours.fields) {
      fields.push_back(&f);
      total += f.size;
    }
    std::sort(fields.begin(), fields.end(),
              [](const auto* a, const auto* b) { return a->offset < b->offset; });
    EXPECT_EQ(total, ours.size) << "fields missing from the reflection, or padding";
    // A fatal assertion here keeps the loop below from indexing past either list.
    ASSERT_EQ(fields.size(), published->fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
      EXPECT_EQ(fields[i]->name, published->fields[i].second) << "field " << i;
      EXPECT_EQ(fields[i]->type(), published->fields[i].first) << fields[i]->name;
    }
  }
}

}  // namespace

// InitGoogleTest removes the flags it recognizes and leaves --abi-file= in argv. The path must be
// stored before RUN_ALL_TESTS, because loaded() caches its first result.
int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // 11 is the length of "--abi-file="; if the flag appears more than once, the last one wins.
    if (arg.starts_with("--abi-file=")) g_abi_file_argument = arg.substr(11);
  }
  return RUN_ALL_TESTS();
}

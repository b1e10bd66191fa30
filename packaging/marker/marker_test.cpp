// Runs the real casement-marker program on real files and checks its exit status, its
// output and the bytes it leaves behind.
#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "marker_prefix.hpp"

namespace {

namespace fs = std::filesystem;

// The prefix the tool searches for. `marker(code)` appends a code to it to form one complete
// marker, so `marker("UNP")` is the prefix immediately followed by `UNP`.
const std::string kPrefix = casement::kPackagingMarkerPrefix;

std::string marker(const std::string& code) { return kPrefix + code; }

std::string read_bytes(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

// The temporary stream truncates any earlier contents and closes at the end of the statement, so
// each table row starts from exactly its own bytes.
void write_bytes(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// An ELF-looking file: the magic, then filler around the given body.
std::string elf_file(const std::string& body) {
  // The literal is split after "\x7f" because otherwise the hex escape would swallow the following
  // `E`. The 7 magic bytes plus 57 zero bytes make 64 bytes before the readable text. The 16
  // trailing 0xff bytes keep the body away from the end of the file.
  return std::string(
             "\x7f"
             "ELF\x02\x01\x01",
             7) +
         std::string(57, '\0') + "text before " + body + " text after" + std::string(16, '\xff');
}

// A PE-looking file: "MZ", the PE header offset at 0x3c, the PE signature, then the body.
std::string pe_file(const std::string& body) {
  // 0x80 zero bytes. Byte 0x3c holds 0x40, the offset where the "PE\0\0" signature is written. The
  // explicit length 4 is needed because the literal holds NUL bytes. The body is appended at 0x80,
  // past this header.
  std::string bytes(0x80, '\0');
  bytes[0] = 'M';
  bytes[1] = 'Z';
  bytes[0x3c] = 0x40;
  bytes.replace(0x40, 4, std::string("PE\0\0", 4));
  return bytes + body;
}

// One tool run: the exit status, or 128 plus the signal number if the tool was killed, and
// everything it wrote to stdout and stderr.
struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

// Restrictions applied in the child before exec. The defaults run the built tool with no limits
// and as the current user.
struct Limits {
  rlim_t file_size = 0;       // when not 0, every write past this many bytes fails
  bool unprivileged = false;  // run as "nobody" when the tests run as root
  fs::path tool = CASEMENT_MARKER_TOOL;
};

// The "nobody" id, used as both the group id and the user id of an unprivileged run.
constexpr uid_t kNobody = 65534;

// Forks; the child sends stdout and stderr to two files in `scratch`, applies `limits`, then execs
// the tool with `args`. The parent waits and reads both files back, so the captured output is
// complete once waitpid returns.
ToolRun run_tool(const std::vector<std::string>& args, const fs::path& scratch,
                 Limits limits = {}) {
  fs::path out_file = scratch / "tool.out";
  fs::path err_file = scratch / "tool.err";
  pid_t pid = ::fork();
  if (pid == 0) {
    // O_TRUNC makes each capture hold only this run's output. The files live in `scratch`, which
    // the tests set to root_ and not work_, so they never show up in folder_entries(work_).
    int out = ::open(out_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = ::open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    if (limits.file_size != 0) {
      std::signal(SIGXFSZ, SIG_IGN);  // so the write fails with EFBIG instead of killing
      // Soft and hard limit are the same, so the tool cannot raise the limit again.
      rlimit limit{limits.file_size, limits.file_size};
      // Exit 126 marks a failure to set up the child, which is kept apart from 127, a failed
      // execv.
      if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(126);
    }
    // Root ignores folder permissions; a plain user does not.
    if (limits.unprivileged && ::geteuid() == 0) {
      // setgroups drops the supplementary groups first. setgid must come before setuid, because
      // once the user id is "nobody" the process may no longer change its group.
      if (::setgroups(0, nullptr) != 0 || ::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) {
        ::_exit(126);
      }
    }
    // execv needs a writable, nullptr-terminated char* array. `tool` and `copies` keep the strings
    // alive until exec, and argv[0] is the tool path.
    std::vector<char*> argv;
    std::string tool = limits.tool;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (auto& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    ::execv(tool.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ToolRun run;
  // A tool killed by a signal gets 128 plus the signal number, for example 139 for SIGSEGV, so it
  // never passes as exit 0, 1 or 2.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = read_bytes(out_file);
  run.err = read_bytes(err_file);
  return run;
}

// The sorted names in the folder. The tests compare them with {"app"} to prove that no temporary
// file was left behind.
std::vector<std::string> folder_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Every test gets a fresh folder from mkdtemp under the gtest temp dir. The tool's output files go
// to root_, so work_ holds nothing but the file under test.
class MarkerTool : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string pattern = (fs::path(::testing::TempDir()) / "marker-test-XXXXXX").string();
    // mkdtemp replaces the XXXXXX inside `pattern` itself, so `pattern` holds the created path
    // afterwards.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    root_ = pattern;
    work_ = root_ / "work";  // holds only the file under test
    fs::create_directory(work_);
  }
  void TearDown() override {
    // Gives the owner access to work_ again first: the read-only-folder test leaves it at 0555,
    // and remove_all could not delete its entries otherwise.
    fs::permissions(work_, fs::perms::owner_all, fs::perm_options::add);
    fs::remove_all(root_);
  }

  fs::path root_;
  fs::path work_;
};

struct GetCase {
  const char* name;
  std::string contents;
  int status;
  std::string output;  // stdout when it succeeds, a piece of stderr when it fails
};

TEST_F(MarkerTool, GetReportsTheOneCodeOrRefuses) {
  // Rows run in order against the same file. The fourth row puts lowercase letters, a NUL and a
  // prefix with only two letters after it around the one real marker, so only "RPM" counts.
  const std::vector<GetCase> cases = {
      {"elf with one marker", elf_file(marker("UNP")), 0, "UNP\n"},
      {"pe with one marker", pe_file(marker("DEB") + std::string(3, '\0')), 0, "DEB\n"},
      {"marker at the very end", elf_file("") + marker("NSS"), 0, "NSS\n"},
      {"prefix not followed by uppercase letters is no marker",
       elf_file(kPrefix + "ms1 " + kPrefix + std::string("\0", 1) + marker("RPM") + kPrefix + "AB"),
       0, "RPM\n"},
      {"no marker", elf_file("nothing here"), 1, "no packaging-kind marker"},
      {"prefix cut short at the end", elf_file("") + kPrefix + "AP", 1, "no packaging-kind marker"},
      {"two markers", elf_file(marker("UNP") + "xx" + marker("UNP")), 1,
       "more than one packaging-kind marker found (2,"},
      {"not an executable", "plain text " + marker("UNP"), 1, "not an ELF or PE executable"},
      {"MZ without a PE header", std::string("MZ") + std::string(100, 'x') + marker("UNP"), 1,
       "not an ELF or PE executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = work_ / "app";
    write_bytes(file, c.contents);
    // root_ is the scratch folder, so the captured output files stay out of work_.
    ToolRun run = run_tool({"get", file}, root_);
    EXPECT_EQ(run.status, c.status) << run.err;
    if (c.status == 0) {
      EXPECT_EQ(run.out, c.output);
    } else {
      // On failure only a piece of stderr is matched, and stdout must stay empty.
      EXPECT_NE(run.err.find(c.output), std::string::npos) << run.err;
      EXPECT_EQ(run.out, "");
    }
  }
}

TEST_F(MarkerTool, SetRewritesOnlyTheCodeAndKeepsTheMode) {
  // NUL bytes and other bytes surround the marker. The length 5 is needed so "\0tail" keeps its
  // leading NUL.
  const std::string before =
      elf_file(std::string("\x01\x02") + marker("UNP") + std::string("\0tail", 5));
  fs::path file = work_ / "app";
  write_bytes(file, before);
  // An unusual mode, 0751, so the later check proves the mode survives the rewrite through a
  // temporary file.
  fs::permissions(file, fs::perms(0751));

  ToolRun run = run_tool({"set", file, "MSI"}, root_);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "");

  const std::string after = read_bytes(file);
  ASSERT_EQ(after.size(), before.size());
  // The code starts right after the first prefix. Only the three bytes from there may differ
  // between before and after.
  const std::size_t code_at = before.find(kPrefix) + kPrefix.size();
  for (std::size_t i = 0; i < before.size(); ++i) {
    if (i >= code_at && i < code_at + 3) continue;
    ASSERT_EQ(after[i], before[i]) << "byte " << i << " changed";
  }
  EXPECT_EQ(after.substr(code_at, 3), "MSI");
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0751));
  // Only "app" remains, so the temporary file was renamed over it and no copy was left.
  EXPECT_EQ(folder_entries(work_), std::vector<std::string>{"app"});
  EXPECT_EQ(run_tool({"get", file}, root_).out, "MSI\n");
}

// Every refusal must exit 1 with the expected message, leave the bytes unchanged and leave no
// temporary file.
TEST_F(MarkerTool, SetRefusesAndLeavesTheFileAlone) {
  struct SetCase {
    const char* name;
    std::string contents;
    std::string code;
    std::string error;
  };
  const std::vector<SetCase> cases = {
      {"no marker", elf_file("none"), "MSI", "no packaging-kind marker"},
      {"two markers", elf_file(marker("UNP") + marker("MSI")), "DEB", "more than one"},
      {"lowercase code", elf_file(marker("UNP")), "msi", "not three uppercase ASCII letters"},
      {"short code", elf_file(marker("UNP")), "MS", "not three uppercase ASCII letters"},
      {"long code", elf_file(marker("UNP")), "MSIX", "not three uppercase ASCII letters"},
      {"digit in code", elf_file(marker("UNP")), "M5I", "not three uppercase ASCII letters"},
      {"empty code", elf_file(marker("UNP")), "", "not three uppercase ASCII letters"},
      {"not an executable", "#!/bin/sh\n" + marker("UNP"), "MSI", "not an ELF or PE executable"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::path file = work_ / "app";
    write_bytes(file, c.contents);
    ToolRun run = run_tool({"set", file, c.code}, root_);
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
    EXPECT_EQ(read_bytes(file), c.contents);
    EXPECT_EQ(folder_entries(work_), std::vector<std::string>{"app"});
  }
}

TEST_F(MarkerTool, MissingFileAndWrongArgumentsFail) {
  ToolRun missing = run_tool({"get", work_ / "absent"}, root_);
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.err.find("cannot open"), std::string::npos) << missing.err;

  // The argument lists are: no arguments, a missing path, a missing code, an unknown command and
  // one argument too many. Each is a usage error with exit status 2.
  for (const auto& args : std::vector<std::vector<std::string>>{
           {}, {"get"}, {"set", "file"}, {"put", "file", "MSI"}, {"get", "a", "b"}}) {
    ToolRun run = run_tool(args, root_);
    EXPECT_EQ(run.status, 2);
    EXPECT_NE(run.err.find("usage:"), std::string::npos);
  }
}

TEST_F(MarkerTool, FailedWriteLeavesTheOriginalIntact) {
  // Larger than the write limit below, so the temporary copy cannot be completed.
  const std::string before = elf_file(std::string(64 * 1024, 'a') + marker("UNP"));
  fs::path file = work_ / "app";
  write_bytes(file, before);
  fs::permissions(file, fs::perms(0755));

  // With a 4096-byte RLIMIT_FSIZE, writing the temporary copy of the file, about 64 KiB, fails
  // with EFBIG. The original's bytes and mode must survive, and the partly written copy must be
  // gone.
  ToolRun run = run_tool({"set", file, "MSI"}, root_, {.file_size = 4096});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot write"), std::string::npos) << run.err;
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_EQ(fs::status(file).permissions(), fs::perms(0755));
  EXPECT_EQ(folder_entries(work_), std::vector<std::string>{"app"});
}

TEST_F(MarkerTool, ReadOnlyFolderLeavesTheOriginalIntact) {
  const std::string before = elf_file(marker("UNP"));
  fs::path file = work_ / "app";
  write_bytes(file, before);
  fs::permissions(file, fs::perms(0644));
  // The build folder may be closed to other users, so "nobody" runs a copy of the tool.
  fs::permissions(root_, fs::perms(0755));
  fs::path tool = root_ / "casement-marker";
  fs::copy_file(CASEMENT_MARKER_TOOL, tool);
  fs::permissions(tool, fs::perms(0755));
  // With work_ at 0555 the file can still be read, but no new entry such as the temporary file can
  // be created next to it.
  fs::permissions(work_, fs::perms(0555));

  ToolRun run = run_tool({"set", file, "MSI"}, root_, {.unprivileged = true, .tool = tool});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("cannot create a temporary file"), std::string::npos) << run.err;
  EXPECT_EQ(read_bytes(file), before);
  EXPECT_EQ(folder_entries(work_), std::vector<std::string>{"app"});
}

// Renaming a temporary file onto the link path would replace the link with a plain file. This test
// requires the link to stay a link and its target to change.
TEST_F(MarkerTool, SetThroughASymbolicLinkRewritesItsTarget) {
  fs::path file = work_ / "app";
  write_bytes(file, elf_file(marker("UNP")));
  fs::path link = root_ / "link";
  fs::create_symlink(file, link);

  ASSERT_EQ(run_tool({"set", link, "APP"}, root_).status, 0);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(run_tool({"get", file}, root_).out, "APP\n");
}

TEST_F(MarkerTool, RewrittenExecutableRunsAndReadsTheNewCode) {
  fs::path program = work_ / "fixture";
  fs::copy_file(CASEMENT_MARKER_FIXTURE, program);
  const std::string before = read_bytes(program);

  ToolRun original = run_tool({"get", program}, root_);
  ASSERT_EQ(original.status, 0) << original.err;
  EXPECT_EQ(original.out, "UNP\n");

  ASSERT_EQ(run_tool({"set", program, "MSI"}, root_).status, 0);
  const std::string after = read_bytes(program);
  ASSERT_EQ(after.size(), before.size());
  std::size_t differing = 0;
  // Each bool adds 0 or 1, so `differing` counts the changed bytes. Exactly 3 means only the code
  // changed.
  for (std::size_t i = 0; i < before.size(); ++i) differing += before[i] != after[i];
  EXPECT_EQ(differing, 3u);

  // The program itself, run from the rewritten file, now prints the new code.
  std::string command = program.string() + " > " + (root_ / "fixture.out").string();
  // std::system runs the command through the shell, and the shell carries out the redirection into
  // root_.
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(read_bytes(root_ / "fixture.out"), "MSI\n");
}

}  // namespace

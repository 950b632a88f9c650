// The launcher through which ctest runs every GoogleTest binary (gtest_verdict.c) passes a
// run only when GoogleTest finished it, ran a test in it and reported no failure, and the
// build gives it to every GoogleTest binary, however it is linked or registered.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "base/testing/proceso.hpp"
#include "base/testing/temp_dir.hpp"

namespace {

// How the probe's run ends; the probe exists only in a child started with it.
constexpr std::string_view kProbe = "VORSK_VERDICT_PROBE";

class Probe : public ::testing::Test {
 public:
  void TestBody() override {
    static int runs = 0;
    const std::string_view how = std::getenv(std::string(kProbe).c_str());
    ++runs;
    if (how == "exit" || (how == "exit-on-second" && runs == 2)) std::exit(0);
    if (how == "abort") std::abort();
    if (how == "fail" || how == "fail-exit-0") ADD_FAILURE() << "the probe failed";
    // What a message says is no mark of the report's.
    if (how == "skip") GTEST_SKIP() << "the probe skipped <failure message=\"\"/> status=\"run\"";
    if (how == "hang") {
      // Running: the test may end it now.
      const char ready = 1;
      (void)!::write(3, &ready, 1);
      ::pause();
    }
  }
};

// A main that drops RUN_ALL_TESTS's result: the process exits 0 whatever the tests did.
[[noreturn]] void exit_0() { ::_exit(0); }

// Registered only in the child, so that discovery never lists it.
[[maybe_unused]] const bool kProbeRegistered = [] {
  const char* how = std::getenv(std::string(kProbe).c_str());
  if (how == nullptr) return false;
  if (std::string_view(how) == "exit-before-main") std::exit(0);
  if (std::string_view(how) == "fail-exit-0") std::atexit(exit_0);
  ::testing::RegisterTest("Probe", "Run", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new Probe; });
  return true;
}();

// This process's environment for a child, without this run's GoogleTest variables and
// premature-exit file, which the child's launcher replaces.
std::vector<std::string> entorno_hijo(const std::vector<std::string>& extra) {
  const auto quitar = [](const std::string& v) {
    return v.starts_with("GTEST_") || v.starts_with("TEST_PREMATURE_EXIT_FILE=");
  };
  return base::testing::entorno_filtrado(quitar, extra);
}

std::string self_path() { return std::filesystem::read_symlink("/proc/self/exe").string(); }

// What the runs of the launcher left under `runs`, once none still has files there: each
// holds a shared lock on the folder until they are gone. Empty when there is no folder.
std::string left_by_runs(const std::filesystem::path& runs) {
  const int fd = ::open(runs.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return errno == ENOENT ? "" : runs.string() + ": " + std::strerror(errno);
  std::string left = ::flock(fd, LOCK_EX) == 0 ? "" : std::string("flock: ") + std::strerror(errno);
  ::close(fd);
  for (const auto& e : std::filesystem::recursive_directory_iterator(runs))
    left += e.path().string() + "\n";
  return left;
}

TEST(GtestVerdict, PassesOnlyARunGoogleTestFinishedWithATestInIt) {
  base::testing::TempDir tmp;
  const std::string self = self_path();
  constexpr const char* kEarly = "ended with status 0 before GoogleTest finished its run";
  constexpr const char* kFailed = "exited with status 0, but GoogleTest reported a failed test";
  // How a process ended, so that an end by a signal differs from an exit with 128 + it: ctest
  // names the signal.
  const auto ended = [](int st) {
    return WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st))
                           : "exit " + std::to_string(WEXITSTATUS(st));
  };
  const std::string reports = (tmp / "reports").string() + "/";
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::string ended;
    const char* says;
    // The user's own report, as GoogleTest would write it: variables, then the file under tmp
    // and what it holds.
    std::vector<std::string> env = {};
    std::string report = "";
    const char* holds = "";
    // The launcher's folder, under tmp: its parents may be missing (ctest run in a sub-folder
    // of the build before any run from the top).
    std::string runs = "runs";
  };
  const Case cases[] = {
      {"pass", {}, "exit 0", "[  PASSED  ] 1 test"},
      {"skip", {}, "exit 0", "[  SKIPPED ] Probe.Run"},
      {"fail", {}, "exit 1", "the probe failed"},
      {"exit", {}, "exit 1", kEarly},
      // A report was written after the first run; the second one never ended.
      {"exit-on-second", {"--gtest_repeat=2"}, "exit 1", kEarly},
      {"exit-before-main", {}, "exit 1", kEarly},
      {"pass", {"--gtest_filter=Nothing.Here"}, "exit 1", "ran no test"},
      {"abort", {}, "signal " + std::to_string(SIGABRT), ""},
      {"fail-exit-0", {}, "exit 1", kFailed},
      {"pass", {}, "exit 0", "[  PASSED  ] 1 test", {}, "", "", "Testing/deep/gtest"},
      // Reports into a folder: one a run, each under the first free name, read for the verdict.
      {"fail-exit-0", {}, "exit 1", kFailed, {"GTEST_OUTPUT=xml:" + reports},
       "reports/gtest_verdict_tests.xml", "<failure message="},
      {"skip", {}, "exit 0", "[  SKIPPED ] Probe.Run", {"GTEST_OUTPUT=xml:" + reports},
       "reports/gtest_verdict_tests_1.xml", "result=\"skipped\""},
      {"pass", {"--gtest_filter=Nothing.Here"}, "exit 1", "ran no test",
       {"GTEST_OUTPUT=xml:" + reports}, "reports/gtest_verdict_tests_2.xml", "tests=\"0\""},
      {"exit-on-second", {"--gtest_repeat=2"}, "exit 1", kEarly,
       {"GTEST_OUTPUT=json:" + reports}, "reports/gtest_verdict_tests.json", "\"status\": \"RUN\""},
      {"pass", {}, "exit 0", "[  PASSED  ] 1 test", {"GTEST_OUTPUT=json:" + reports},
       "reports/gtest_verdict_tests_1.json", "\"result\": \"COMPLETED\""},
      // The command line's over the environment's, into a file whose folder is missing.
      {"fail-exit-0",
       {"--gtest_output=json:" + (tmp / "mine/one.json").string()},
       "exit 1", kFailed, {"GTEST_OUTPUT=xml:" + reports}, "mine/one.json", "\"failures\": ["},
      // A format GoogleTest does not write: the verdict still reads a report.
      {"fail-exit-0", {}, "exit 1", kFailed, {"GTEST_OUTPUT=yaml:" + reports}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how + (c.args.empty() ? std::string() : " " + c.args.back()) +
                 (c.env.empty() ? std::string() : " " + c.env.back()));
    const std::filesystem::path runs = tmp / c.runs;
    std::vector<std::string> args{GTEST_VERDICT, runs.string(), self, "--gtest_filter=Probe.Run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<std::string> extra = c.env;
    extra.push_back(std::string(kProbe) + "=" + c.how);
    const int out = ::open((tmp / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    const base::testing::Proceso p =
        base::testing::lanzar_con(args, entorno_hijo(extra), {{out, 1}, {out, 2}});
    ::close(out);
    ASSERT_GT(p.pid, 0);
    const std::optional<int> st = base::testing::esperar_estado(p.pid);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(ended(*st), c.ended);
    const std::string said = base::testing::leer_archivo_texto(tmp / "out");
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
    if (!c.report.empty()) {
      const std::string report = base::testing::leer_archivo_texto(tmp / c.report);
      EXPECT_NE(report.find(c.holds), std::string::npos) << c.report << ":\n" << report;
    }
    // Nothing of the run stays behind.
    EXPECT_EQ(left_by_runs(runs), "");
  }
  // No report the user did not ask for, and none twice.
  std::set<std::string> written;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(tmp / "reports", ec))
    written.insert(e.path().filename().string());
  EXPECT_EQ(written, (std::set<std::string>{"gtest_verdict_tests.json", "gtest_verdict_tests.xml",
                                            "gtest_verdict_tests_1.json",
                                            "gtest_verdict_tests_1.xml",
                                            "gtest_verdict_tests_2.xml"}));
}

// ctest's --timeout kills the launcher with SIGKILL; Ctrl+C sends SIGINT to the terminal's
// whole group, the launcher and the test alike.
TEST(GtestVerdict, AKilledRunLeavesNoFiles) {
  base::testing::TempDir tmp;
  struct Case {
    const char* how;
    int sig;
    bool group;
  };
  const Case cases[] = {{"ctest's timeout", SIGKILL, false}, {"Ctrl+C", SIGINT, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::filesystem::path runs = tmp / "runs";
    int ready[2];
    ASSERT_EQ(::pipe2(ready, O_CLOEXEC), 0);
    // setsid: a group of its own, which the Ctrl+C goes to.
    const base::testing::Proceso p = base::testing::lanzar_con(
        {"/usr/bin/setsid", GTEST_VERDICT, runs.string(), self_path(), "--gtest_filter=Probe.Run"},
        entorno_hijo({std::string(kProbe) + "=hang"}), {{ready[1], 3}});
    ::close(ready[1]);
    ASSERT_GT(p.pid, 0);
    char byte = 0;
    const ssize_t n = ::read(ready[0], &byte, 1);
    ::close(ready[0]);
    ASSERT_EQ(n, 1) << "the test never ran";
    ASSERT_EQ(::kill(c.group ? -p.pid : p.pid, c.sig), 0);
    const std::optional<int> st = base::testing::esperar_estado(p.pid);
    ASSERT_TRUE(st.has_value());
    EXPECT_TRUE(WIFSIGNALED(*st) && WTERMSIG(*st) == c.sig);
    EXPECT_EQ(left_by_runs(runs), "");
  }
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path) << text;
}

// Runs `args` with its output in `log`; its exit code, or -1 when it could not start.
int run(const std::vector<std::string>& args, const std::filesystem::path& log) {
  const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  const base::testing::Proceso p =
      base::testing::lanzar_con(args, entorno_hijo({}), {{out, 1}, {out, 2}});
  ::close(out);
  if (p.pid <= 0) return -1;
  return base::testing::esperar(p.pid, std::chrono::minutes(5)).value_or(-1);
}

// A small project that takes the build's helpers: test binaries whose test exits 0 midway,
// linked and registered every way CMake has, a GoogleTest binary that passes in a sub-folder,
// one that never ends, and a program that is no GoogleTest binary.
void write_probe(const std::filesystem::path& src, const std::string& more) {
  write_file(src / "exits.cpp",
             "#include <gtest/gtest.h>\n#include <cstdlib>\nTEST(Probe, Exits) { std::exit(0); }\n");
  write_file(src / "passes.cpp", "#include <gtest/gtest.h>\nTEST(Probe, Passes) {}\n");
  write_file(src / "hangs.cpp",
             "#include <gtest/gtest.h>\n#include <unistd.h>\nTEST(Probe, Hangs) { pause(); }\n");
  write_file(src / "plain.c", "int main(void) { return 0; }\n");
  write_file(src / "CMakeLists.txt",
             "cmake_minimum_required(VERSION 3.25)\n"
             "project(probe C CXX)\n"
             "include(\"" VORSK_SOURCE_DIR "/cmake/vorsk.cmake\")\n"
             "enable_testing()\n"
             "add_library(exits OBJECT exits.cpp)\n"
             "foreach(exe main_only by_file old_names raw through_lib)\n"
             "  add_executable(${exe} $<TARGET_OBJECTS:exits>)\n"
             "endforeach()\n"
             "target_link_libraries(main_only PRIVATE GTest::gtest_main)\n"
             "add_test(NAME main_only COMMAND main_only)\n"
             "target_link_libraries(by_file PRIVATE GTest::gtest GTest::gtest_main)\n"
             "add_test(NAME by_file COMMAND $<TARGET_FILE:by_file>)\n"
             "target_link_libraries(old_names PRIVATE GTest::Main)\n"
             "gtest_add_tests(TARGET old_names SOURCES exits.cpp TEST_PREFIX old_names.)\n"
             "target_link_libraries(raw PRIVATE gtest_main gtest Threads::Threads)\n"
             "add_test(NAME raw COMMAND raw)\n"
             "add_library(apoyo INTERFACE)\n"
             "target_link_libraries(apoyo INTERFACE GTest::gtest_main)\n"
             "target_link_libraries(through_lib PRIVATE apoyo)\n"
             "add_test(NAME through_lib COMMAND through_lib)\n"
             "add_executable(hangs hangs.cpp)\n"
             "target_link_libraries(hangs PRIVATE GTest::gtest_main)\n"
             "add_test(NAME hangs COMMAND hangs)\n"
             "add_executable(plain plain.c)\n"
             "add_test(NAME plain COMMAND plain)\n"
             "add_subdirectory(sub)\n" +
                 more + "vorsk_gtest_verdicts()\n");
  write_file(src / "sub/CMakeLists.txt",
             "add_executable(passes ../passes.cpp)\n"
             "target_link_libraries(passes PRIVATE GTest::gtest_main)\n"
             "add_test(NAME passes COMMAND passes)\n");
}

// The tests ctest's last run in `build` failed.
std::set<std::string> failed_tests(const std::filesystem::path& build) {
  std::set<std::string> failed;
  std::istringstream in(base::testing::leer_archivo_texto(build / "Testing/Temporary/LastTestsFailed.log"));
  for (std::string line; std::getline(in, line);) {
    if (const auto colon = line.find(':'); colon != std::string::npos) failed.insert(line.substr(colon + 1));
  }
  return failed;
}

TEST(GtestVerdict, EveryGoogleTestBinaryRunsThroughTheLauncherFromAnyFolder) {
  base::testing::TempDir tmp;
  const std::filesystem::path src = tmp / "src", build = tmp / "build", log = tmp / "log";
  write_probe(src, "");
  ASSERT_EQ(run({CMAKE_COMMAND, "-S", src.string(), "-B", build.string(), "-G", "Ninja"}, log), 0)
      << base::testing::leer_archivo_texto(log);
  ASSERT_EQ(run({CMAKE_COMMAND, "--build", build.string(), "-j", "2"}, log), 0)
      << base::testing::leer_archivo_texto(log);
  // From the sub-folder first: the top folder has no Testing/ yet.
  EXPECT_EQ(run({CTEST_COMMAND, "--test-dir", (build / "sub").string()}, log), 0)
      << base::testing::leer_archivo_texto(log);
  EXPECT_NE(run({CTEST_COMMAND, "--test-dir", build.string(), "-E", "hangs"}, log), 0);
  EXPECT_EQ(failed_tests(build), (std::set<std::string>{"main_only", "by_file",
                                                        "old_names.Probe.Exits", "raw",
                                                        "through_lib"}))
      << base::testing::leer_archivo_texto(log);
  // ctest's own kill at its time-out.
  EXPECT_NE(run({CTEST_COMMAND, "--test-dir", build.string(), "-R", "hangs", "--timeout", "3"}, log), 0);
  EXPECT_EQ(failed_tests(build), std::set<std::string>{"hangs"});
  EXPECT_EQ(left_by_runs(build / "Testing/gtest"), "");

  // Registrations that no emulator reaches stop the configuration.
  struct Case {
    const char* registers;
    const char* says;
  };
  const Case cases[] = {
      {"gtest_discover_tests(main_only TEST_PREFIX discovered.)\n",
       "main_only: tests discovered before vorsk_gtest_verdict(main_only)"},
      {"add_test(NAME wrapped COMMAND sh -c \"exec $<TARGET_FILE:raw>\")\n",
       "Test wrapped runs the GoogleTest binary raw other than as its command"},
      {"add_test(by_path ${CMAKE_CURRENT_BINARY_DIR}/through_lib)\n",
       "Test by_path runs the GoogleTest binary through_lib other than as its command"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.registers);
    base::testing::TempDir one;
    write_probe(one / "src", c.registers);
    EXPECT_NE(run({CMAKE_COMMAND, "-S", (one / "src").string(), "-B", (one / "build").string(),
                   "-G", "Ninja"},
                  log),
              0);
    // CMake wraps a message's lines.
    std::string said;
    for (const char ch : base::testing::leer_archivo_texto(log)) {
      const bool blank = ch == ' ' || ch == '\n';
      if (!blank || (!said.empty() && said.back() != ' ')) said += blank ? ' ' : ch;
    }
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
}

}  // namespace

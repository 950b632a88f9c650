// The launcher through which ctest runs every GoogleTest binary (gtest_verdict.c) passes a
// run only when GoogleTest finished it and ran a test in it.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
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
    if (how == "fail") ADD_FAILURE() << "the probe failed";
    if (how == "skip") GTEST_SKIP() << "the probe skipped";
  }
};

// Registered only in the child, so that discovery never lists it.
[[maybe_unused]] const bool kProbeRegistered = [] {
  const char* how = std::getenv(std::string(kProbe).c_str());
  if (how == nullptr) return false;
  if (std::string_view(how) == "exit-before-main") std::exit(0);
  ::testing::RegisterTest("Probe", "Run", nullptr, nullptr, __FILE__, __LINE__,
                          []() -> ::testing::Test* { return new Probe; });
  return true;
}();

TEST(GtestVerdict, PassesOnlyARunGoogleTestFinishedWithATestInIt) {
  base::testing::TempDir tmp;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  constexpr const char* kEarly = "ended with status 0 before GoogleTest finished its run";
  // How a process ended, so that an end by a signal differs from an exit with 128 + it: ctest
  // names the signal.
  const auto ended = [](int st) {
    return WIFSIGNALED(st) ? "signal " + std::to_string(WTERMSIG(st))
                           : "exit " + std::to_string(WEXITSTATUS(st));
  };
  struct Case {
    const char* how;
    std::vector<std::string> args;
    std::string ended;
    const char* says;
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
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how + (c.args.empty() ? std::string() : " " + c.args.back()));
    std::vector<std::string> args{GTEST_VERDICT, (tmp / "runs").string(), self,
                                  "--gtest_filter=Probe.Run"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    // Without this run's own premature-exit file, which the child's launcher replaces.
    const auto quitar = [](const std::string& v) {
      return v.starts_with("GTEST_") || v.starts_with("TEST_PREMATURE_EXIT_FILE=");
    };
    const int out = ::open((tmp / "out").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(out, 0);
    const base::testing::Proceso p = base::testing::lanzar_con(
        args, base::testing::entorno_filtrado(quitar, {std::string(kProbe) + "=" + c.how}),
        {{out, 1}, {out, 2}});
    ::close(out);
    ASSERT_GT(p.pid, 0);
    const std::optional<int> st = base::testing::esperar_estado(p.pid);
    ASSERT_TRUE(st.has_value());
    EXPECT_EQ(ended(*st), c.ended);
    const std::string said = base::testing::leer_archivo_texto(tmp / "out");
    EXPECT_NE(said.find(c.says), std::string::npos) << said;
  }
  // Nothing of the runs stays behind.
  EXPECT_TRUE(std::filesystem::is_empty(tmp / "runs"));
}

}  // namespace

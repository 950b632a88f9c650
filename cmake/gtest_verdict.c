// gtest_verdict DIR TEST-BINARY ARGS...: runs a GoogleTest binary for ctest, which judges by
// exit status alone, so that a run passes only when GoogleTest finished it and ran a test.
// A process that ends early with status 0 (an exit midway, a fiber that returns into glibc's
// exit) leaves GoogleTest's premature-exit file behind; a filter that matches nothing gives a
// report without a test. DIR holds both files while the binary runs.
//
// Programs a test starts inherit TEST_PREMATURE_EXIT_FILE. One that runs GoogleTest itself
// (other than a death test's child, which leaves the file alone) must not get it: its end
// would remove the file, or its own early end leave it.
//
// C, and no script: it runs before every test, and a shell with the commands it would start,
// or the C++ runtime's loading, cost a test several times what this does.
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Whether the file at `path` holds `text`; false when it cannot be read.
static bool file_holds(const char* path, const char* text) {
  FILE* f = fopen(path, "r");
  if (f == NULL) return false;
  size_t size = 0, room = 4096;
  char* all = malloc(room);
  for (size_t n; all != NULL && (n = fread(all + size, 1, room - 1 - size, f)) > 0;) {
    size += n;
    if (room - 1 - size == 0) {
      char* more = realloc(all, room *= 2);
      if (more == NULL) free(all);
      all = more;
    }
  }
  fclose(f);
  if (all == NULL) return false;
  all[size] = '\0';
  const bool holds = strstr(all, text) != NULL;
  free(all);
  return holds;
}

// Ends this process as `sig` ended the test, without a core file: ctest names the signal.
static int end_by(int sig) {
  const struct rlimit none = {0, 0};
  setrlimit(RLIMIT_CORE, &none);
  signal(sig, SIG_DFL);
  sigset_t only;
  sigemptyset(&only);
  sigaddset(&only, sig);
  sigprocmask(SIG_UNBLOCK, &only, NULL);
  raise(sig);
  return 128 + sig;
}

int main(int argc, char** argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: gtest_verdict DIR TEST-BINARY ARGS...\n");
    return 2;
  }
  char** test = argv + 2;
  for (char** arg = test; *arg != NULL; ++arg) {
    // Discovery only lists the tests.
    if (strcmp(*arg, "--gtest_list_tests") == 0) {
      execv(test[0], test);
      perror(test[0]);
      return 127;
    }
  }
  // DIR's parent is the build's: one level to make at most.
  if (mkdir(argv[1], 0700) != 0 && errno != EEXIST) {
    perror(argv[1]);
    return 1;
  }
  // Named after this process, which no other running launcher shares; files that a killed
  // run left are overwritten.
  char unfinished[PATH_MAX], report[PATH_MAX], output[PATH_MAX + 32];
  const pid_t self = getpid();
  if (snprintf(unfinished, sizeof unfinished, "%s/%d.unfinished", argv[1], (int)self) >=
          (int)sizeof unfinished ||
      snprintf(report, sizeof report, "%s/%d.json", argv[1], (int)self) >= (int)sizeof report) {
    fprintf(stderr, "%s: path too long\n", argv[1]);
    return 1;
  }
  snprintf(output, sizeof output, "--gtest_output=json:%s", report);
  // Made here too, so that an end before GoogleTest starts shows as well.
  const int fd = open(unfinished, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    perror(unfinished);
    return 1;
  }
  close(fd);
  setenv("TEST_PREMATURE_EXIT_FILE", unfinished, 1);
  char* args[argc];
  memcpy(args, test, (size_t)(argc - 2) * sizeof *args);
  args[argc - 2] = output;
  args[argc - 1] = NULL;
  const pid_t pid = fork();
  if (pid == 0) {
    // Killed with this launcher, should something kill it alone.
    if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != self) _exit(127);
    execv(args[0], args);
    perror(args[0]);
    _exit(127);
  }
  if (pid < 0) {
    perror("fork");
    return 1;
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
  if (waited != pid) {
    perror("waitpid");
    return 1;
  }
  const bool early = access(unfinished, F_OK) == 0;
  const bool ran = file_holds(report, "\"status\": \"RUN\"");
  unlink(unfinished);
  unlink(report);
  if (WIFSIGNALED(status)) return end_by(WTERMSIG(status));
  if (WEXITSTATUS(status) != 0) return WEXITSTATUS(status);
  if (early) {
    fprintf(stderr, "%s ended with status 0 before GoogleTest finished its run\n", test[0]);
    return 1;
  }
  if (!ran) {
    fprintf(stderr, "%s ran no test\n", test[0]);
    return 1;
  }
  return 0;
}

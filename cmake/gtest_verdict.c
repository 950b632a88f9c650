// gtest_verdict DIR TEST-BINARY ARGS...: runs a GoogleTest binary for ctest, which judges by
// exit status alone, so that a run passes only when GoogleTest finished it, ran a test and
// reported no failure. A process that ends early with status 0 (an exit midway, a fiber that
// returns into glibc's exit) leaves GoogleTest's premature-exit file behind; a filter that
// matches nothing gives a report without a test; a main that drops RUN_ALL_TESTS's result
// exits 0 with a failure in the report.
//
// Both files live in a folder of their own under DIR (made with its parents: ctest may run
// from any folder of the build before the top one has Testing/). ctest's --timeout kills this
// process with SIGKILL, and Ctrl+C may end it before the test: a helper outside its process
// tree removes the folder once this process has ended, however it ended. Each run holds a
// shared lock on DIR until its folder is gone, so that an exclusive lock waits for every
// run's files to be removed.
//
// A report the user asked for (GTEST_OUTPUT or --gtest_output, xml or json) is the one the
// verdict reads: GoogleTest writes it into the run's folder and it is copied where GoogleTest
// would have put it, a folder's name taking the first free "<binary>[_N].<format>".
//
// Programs a test starts inherit TEST_PREMATURE_EXIT_FILE. One that runs GoogleTest itself
// (other than a death test's child, which leaves the file alone) must not get it: its end
// would remove the file, or its own early end leave it.
//
// C, and no script: it runs before every test, and a shell with the commands it would start,
// or the C++ runtime's loading, cost a test several times what this does.
#define _GNU_SOURCE
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/random.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// The whole file at `path`, NUL-terminated, with its size in `size`; NULL when it cannot be
// read.
static char* read_all(const char* path, size_t* size) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) return NULL;
  size_t used = 0, room = 4096;
  char* all = malloc(room);
  while (all != NULL) {
    if (room - 1 - used == 0) {
      char* more = realloc(all, room *= 2);
      if (more == NULL) free(all);
      all = more;
      continue;
    }
    const ssize_t n = read(fd, all + used, room - 1 - used);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      free(all);
      all = NULL;
    } else if (n == 0) {
      break;
    } else {
      used += (size_t)n;
    }
  }
  close(fd);
  if (all == NULL) return NULL;
  all[used] = '\0';
  *size = used;
  return all;
}

// Whether GoogleTest's report shows a test that ran and one that failed. Names and messages
// cannot hold the marks: json escapes their quotes, xml their angle brackets and quotes
// outside CDATA, which is blanked first (a message may say anything there).
static void read_verdict(char* report, bool xml, bool* ran, bool* failed) {
  if (!xml) {
    *ran = strstr(report, "\"status\": \"RUN\"") != NULL;
    *failed = strstr(report, "\"failures\": [") != NULL;
    return;
  }
  for (char* at = report; (at = strstr(at, "<![CDATA[")) != NULL;) {
    char* end = strstr(at, "]]>");
    if (end == NULL) end = at + strlen(at);
    memset(at, ' ', (size_t)(end - at));
    at = end;
  }
  *ran = strstr(report, " status=\"run\"") != NULL;
  *failed = false;
  for (const char* at = report; (at = strstr(at, "<failure")) != NULL; at += 8) {
    const char next = at[8];
    if (next == ' ' || next == '>' || next == '/' || next == '\n' || next == '\t') *failed = true;
  }
}

// mkdir -p.
static int make_dirs(const char* path) {
  char all[PATH_MAX];
  if (snprintf(all, sizeof all, "%s", path) >= (int)sizeof all) {
    errno = ENAMETOOLONG;
    return -1;
  }
  for (char* slash = all + 1; *slash != '\0'; ++slash) {
    if (*slash != '/') continue;
    *slash = '\0';
    if (mkdir(all, 0777) != 0 && errno != EEXIST) return -1;
    *slash = '/';
  }
  return mkdir(all, 0777) != 0 && errno != EEXIST ? -1 : 0;
}

// Removes the folder `path` and the files in it.
static void remove_folder(const char* path) {
  DIR* d = opendir(path);
  if (d == NULL) return;
  for (struct dirent* e; (e = readdir(d)) != NULL;) {
    if (strcmp(e->d_name, ".") != 0 && strcmp(e->d_name, "..") != 0) unlinkat(dirfd(d), e->d_name, 0);
  }
  closedir(d);
  rmdir(path);
}

static bool write_all(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= (size_t)n;
  }
  return true;
}

// Starts the helper that removes the folder `folder` (made after it starts, so that no
// moment has the folder without it) when the returned descriptor closes, which this
// process's end does whatever ends it. Forked twice, so that what kills this process's tree
// no longer finds it; in a session of its own, out of the terminal's signals. It keeps `lock`
// open until the folder is gone. -1 with errno on failure.
static int start_cleaner(const char* folder, int lock) {
  int watch[2];
  if (pipe2(watch, O_CLOEXEC) != 0) return -1;
  // Until it has left this process's group, the helper would die of a Ctrl+C sent to it.
  sigset_t ends, before;
  sigemptyset(&ends);
  sigaddset(&ends, SIGINT);
  sigaddset(&ends, SIGTERM);
  sigaddset(&ends, SIGHUP);
  sigaddset(&ends, SIGQUIT);
  sigprocmask(SIG_BLOCK, &ends, &before);
  const pid_t mid = fork();
  if (mid == 0) {
    if (fork() != 0) _exit(0);
    setsid();
    signal(SIGINT, SIG_IGN);
    signal(SIGTERM, SIG_IGN);
    signal(SIGHUP, SIG_IGN);
    signal(SIGQUIT, SIG_IGN);
    sigprocmask(SIG_SETMASK, &before, NULL);
    // Nothing of ctest's: its output pipes would stay open while this waits.
    const int null = open("/dev/null", O_RDWR);
    if (null >= 0) {
      dup2(null, 0);
      dup2(null, 1);
      dup2(null, 2);
      if (null > 2) close(null);
    }
    close(watch[1]);
    const int keep[2] = {lock >= 0 && lock < watch[0] ? lock : watch[0],
                         lock >= 0 && lock > watch[0] ? lock : watch[0]};
    close_range(3, (unsigned)keep[0] - 1, 0);
    close_range((unsigned)keep[0] + 1, (unsigned)keep[1] - 1, 0);
    close_range((unsigned)keep[1] + 1, ~0U, 0);
    // A byte: the folder was another's, never made by this run.
    bool others = false;
    for (char byte;;) {
      const ssize_t n = read(watch[0], &byte, 1);
      if (n > 0) others = true;
      if (n == 0 || (n < 0 && errno != EINTR)) break;
    }
    if (!others) remove_folder(folder);
    _exit(0);
  }
  const int err = errno;
  sigprocmask(SIG_SETMASK, &before, NULL);
  close(watch[0]);
  if (mid < 0) {
    close(watch[1]);
    errno = err;
    return -1;
  }
  // Gone before the test starts, so that the helper is no longer in the tree that a kill of
  // this process's descendants walks.
  while (waitpid(mid, NULL, 0) < 0 && errno == EINTR) {}
  return watch[1];
}

// Opens the file GoogleTest would write the user's report `asked` ("xml" or "json", then
// optionally ":" and a file, or a folder when it ends in "/") to, for a run of `binary`, and
// gives its path in `path`. -1 with errno on failure.
static int open_user_report(const char* asked, const char* format, const char* binary,
                            char path[PATH_MAX]) {
  const char* colon = strchr(asked, ':');
  const char* where = colon == NULL ? NULL : colon + 1;
  if (where == NULL) {
    snprintf(path, PATH_MAX, "test_detail.%s", format);
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  const size_t length = strlen(where);
  if (length > 0 && where[length - 1] != '/') {
    if (snprintf(path, PATH_MAX, "%s", where) >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    char* slash = strrchr(path, '/');
    if (slash != NULL && slash != path) {
      *slash = '\0';
      const int made = make_dirs(path);
      *slash = '/';
      if (made != 0) return -1;
    }
    return open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  }
  const char* folder = length == 0 ? "." : where;
  if (make_dirs(folder) != 0) {
    snprintf(path, PATH_MAX, "%s", folder);
    return -1;
  }
  const char* base = strrchr(binary, '/');
  base = base == NULL ? binary : base + 1;
  const char* sep = folder[strlen(folder) - 1] == '/' ? "" : "/";
  for (unsigned n = 0;; ++n) {
    const int len = n == 0 ? snprintf(path, PATH_MAX, "%s%s%s.%s", folder, sep, base, format)
                           : snprintf(path, PATH_MAX, "%s%s%s_%u.%s", folder, sep, base, n, format);
    if (len >= PATH_MAX) {
      errno = ENAMETOOLONG;
      return -1;
    }
    // Exclusive, unlike GoogleTest's look: parallel runs never take the same name.
    const int fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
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
  // Standard descriptors open, so that none of the launcher's own takes their numbers.
  for (int fd = 0; fd < 3; ++fd) {
    if (fcntl(fd, F_GETFD) < 0) open("/dev/null", O_RDWR);
  }
  // The user's report: the command line's last over the environment, as GoogleTest reads it.
  const char* asked = getenv("GTEST_OUTPUT");
  for (char** arg = test; *arg != NULL; ++arg) {
    // Discovery only lists the tests.
    if (strcmp(*arg, "--gtest_list_tests") == 0) {
      execv(test[0], test);
      perror(test[0]);
      return 127;
    }
    if (strncmp(*arg, "--gtest_output=", 15) == 0) asked = *arg + 15;
  }
  // Any other format GoogleTest ignores with a warning: the launcher's own report replaces it.
  const char* format = "json";
  bool user = false;
  if (asked != NULL) {
    const size_t n = strcspn(asked, ":");
    if ((n == 3 && strncmp(asked, "xml", 3) == 0) || (n == 4 && strncmp(asked, "json", 4) == 0)) {
      format = n == 3 ? "xml" : "json";
      user = true;
    }
  }
  if (make_dirs(argv[1]) != 0) {
    perror(argv[1]);
    return 1;
  }
  // Only for whoever waits for the runs' files: a folder that takes no lock runs tests all the same.
  const int lock = open(argv[1], O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (lock >= 0) flock(lock, LOCK_SH);
  // Named by this process and chance, which no other run shares, on this machine or another
  // pid namespace.
  unsigned chance = 0;
  if (getrandom(&chance, sizeof chance, GRND_NONBLOCK) != (ssize_t)sizeof chance) {
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    chance = (unsigned)now.tv_nsec;
  }
  char folder[PATH_MAX];
  if (snprintf(folder, sizeof folder, "%s/%d.%08x", argv[1], (int)getpid(), chance) >=
      (int)sizeof folder) {
    fprintf(stderr, "%s: path too long\n", argv[1]);
    return 1;
  }
  const int cleaner = start_cleaner(folder, lock);
  if (cleaner < 0) {
    perror("fork");
    return 1;
  }
  if (mkdir(folder, 0700) != 0) {
    perror(folder);
    (void)!write(cleaner, "", 1);
    return 1;
  }
  char unfinished[PATH_MAX], report[PATH_MAX], output[PATH_MAX + 32];
  if (snprintf(unfinished, sizeof unfinished, "%s/unfinished", folder) >= (int)sizeof unfinished ||
      snprintf(report, sizeof report, "%s/report.%s", folder, format) >= (int)sizeof report) {
    fprintf(stderr, "%s: path too long\n", argv[1]);
    remove_folder(folder);
    return 1;
  }
  snprintf(output, sizeof output, "--gtest_output=%s:%s", format, report);
  // Made here too, so that an end before GoogleTest starts shows as well.
  const int fd = open(unfinished, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    perror(unfinished);
    remove_folder(folder);
    return 1;
  }
  close(fd);
  setenv("TEST_PREMATURE_EXIT_FILE", unfinished, 1);
  char* args[argc];
  memcpy(args, test, (size_t)(argc - 2) * sizeof *args);
  args[argc - 2] = output;
  args[argc - 1] = NULL;
  const pid_t self = getpid();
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
    remove_folder(folder);
    return 1;
  }
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid, &status, 0)) < 0 && errno == EINTR) {}
  if (waited != pid) {
    perror("waitpid");
    remove_folder(folder);
    return 1;
  }
  const bool early = access(unfinished, F_OK) == 0;
  size_t size = 0;
  char* text = read_all(report, &size);
  bool copied = true;
  if (user && text != NULL) {
    char path[PATH_MAX];
    const int out = open_user_report(asked, format, test[0], path);
    copied = out >= 0 && write_all(out, text, size);
    if (out >= 0 && close(out) != 0) copied = false;
    if (!copied) fprintf(stderr, "Unable to write the report \"%s\": %s\n", path, strerror(errno));
  }
  bool ran = false, failed = false;
  if (text != NULL) read_verdict(text, user && strcmp(format, "xml") == 0, &ran, &failed);
  free(text);
  remove_folder(folder);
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
  if (failed) {
    fprintf(stderr, "%s exited with status 0, but GoogleTest reported a failed test\n", test[0]);
    return 1;
  }
  return copied ? 0 : 1;
}

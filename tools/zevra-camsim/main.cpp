// zevra-camsim: simulated ONVIF cameras and Pelco-D domes on 127.0.0.1 for
// the gateway's tests and the demo. See docs/camera-simulator.md.
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/parser.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "tools/zevra-camsim/Options.h"
#include "tools/zevra-camsim/Server.h"
#include "tools/zevra-camsim/Snapshot.h"

namespace {

// Runs the simulator's server from start to signal. main reads the options and then the password,
// blocks SIGINT and SIGTERM, starts the server, writes the state file and stays in Run, while a
// helper thread waits for a signal and calls Stop. The signals must be blocked before the server
// is made, since a thread inherits the mask of the one that creates it. A start that fails ends
// with exit code 2 and its cause on stderr.
int Fail(const std::string& message) {
  std::fprintf(stderr, "zevra-camsim: %s\n", message.c_str());
  return 2;
}

// Reads the password's first line from a regular file that only its owner
// may read; false with `error` otherwise.
bool ReadPasswordFile(const std::string& path, std::string& password, std::string& error) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    error = "cannot open the password file " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st{};
  // Looks at the opened descriptor rather than the path, so the file examined is the one read,
  // even when the path is replaced meanwhile.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    error = "the password file " + path + " is not a regular file";
    return false;
  }
  // One group or other bit is enough to refuse the file: mode 0600 passes, 0640 does not.
  if (st.st_mode & (S_IRWXG | S_IRWXO)) {
    ::close(fd);
    error = "the password file " + path + " may be read or written by others (chmod 600 it)";
    return false;
  }
  char buf[1025];
  ssize_t n = ::read(fd, buf, sizeof buf - 1);
  ::close(fd);
  // A read that returns the full 1024 bytes may have left more behind, so it is refused; 1023
  // bytes is the longest file accepted.
  if (n < 0 || n >= static_cast<ssize_t>(sizeof buf - 1)) {
    error = "the password file " + path + " cannot be read or is longer than 1 KiB";
    return false;
  }
  password.assign(buf, static_cast<size_t>(n));
  // Cuts at CR as well as LF, so a file with CRLF line ends gives the same password; a file that
  // begins with a line end counts as empty.
  size_t eol = password.find_first_of("\r\n");
  if (eol != std::string::npos) password.resize(eol);
  if (password.empty()) {
    error = "the password file " + path + " holds no password";
    return false;
  }
  return true;
}

// Writes a temporary file beside the target and renames it over, so a reader finds the old text or
// the whole new one. A short write counts as a failure, and the old file then stays.
bool WriteStateFile(const std::string& path, const std::string& text, std::string& error) {
  std::string tmp = path + ".tmp." + std::to_string(::getpid());
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) {
    error = "cannot write " + tmp + ": " + std::strerror(errno);
    return false;
  }
  bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  if (!ok || ::rename(tmp.c_str(), path.c_str()) != 0) {
    error = "cannot write " + path + ": " + std::strerror(errno);
    ::unlink(tmp.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  for (const std::string& a : args)
    if (a == "--help" || a == "-h") {
      std::fputs(camsim::Usage().c_str(), stdout);
      return 0;
    }
  camsim::Options options;
  std::string error;
  if (!camsim::ParseOptions(args, options, error)) {
    std::fprintf(stderr, "zevra-camsim: %s\n%s", error.c_str(), camsim::Usage().c_str());
    return 2;
  }
  std::string password;
  // A named file that fails ends the start without a look at the environment variable; an empty
  // variable counts as unset.
  if (!options.passwordFile.empty()) {
    if (!ReadPasswordFile(options.passwordFile, password, error)) return Fail(error);
  } else if (const char* env = std::getenv("ZEVRA_CAMSIM_PASSWORD"); env && *env) {
    password = env;
  } else {
    return Fail("no password: give --password-file FILE (readable by its owner only) or set ZEVRA_CAMSIM_PASSWORD");
  }

  xmlInitParser();
  // SIGINT and SIGTERM are taken by a thread of their own, so no other
  // thread is interrupted by them
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Writing to a connection the other side has closed then returns an error instead of ending the
  // process.
  signal(SIGPIPE, SIG_IGN);

  camsim::Server server(options, password, camsim::RenderSnapshot);
  if (!server.Start(error)) return Fail(error);
  if (!options.stateFile.empty()) {
    std::string text = camsim::StateFileJson(::getpid(), server.StatusPort(), server.PelcoPort(), server.Addresses());
    if (!WriteStateFile(options.stateFile, text, error)) return Fail(error);
  }
  std::fprintf(stderr, "zevra-camsim: %d cameras, status http://127.0.0.1:%d/status%s\n", options.cameras,
               server.StatusPort(), options.pelco ? (", Pelco-D 127.0.0.1:" + std::to_string(server.PelcoPort())).c_str() : "");
  for (const auto& c : server.Addresses())
    std::fprintf(stderr, "zevra-camsim: camera %d %s http://127.0.0.1:%d/onvif/device_service\n", c.index,
                 c.code.c_str(), c.port);

  std::thread waiter([&] {
    int sig = 0;
    sigwait(&signals, &sig);
    server.Stop();
  });
  server.Run();
  if (!options.stateFile.empty()) ::unlink(options.stateFile.c_str());
  // the signal thread may still wait when Run ended on its own
  pthread_kill(waiter.native_handle(), SIGTERM);
  // When Run ended on its own, the SIGTERM just sent wakes sigwait and the thread calls Stop after
  // Run, which Stop has to bear. The join must come before main returns, because the thread holds
  // signals and server by reference.
  waiter.join();
  xmlCleanupParser();
  camsim::ReleasePictureCaches();
  return 0;
}

// zevra-camsim as a program: where its password may come from, what it
// refuses on its command line, its state file and its clean end on SIGTERM.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

// Runs the built program as a child process and judges it from outside, by its exit status, its
// stderr and its state file. Start builds the argument list and environment and spawns the child,
// Wait polls for its end and reaps it, and Read fetches what it wrote. Files of a test live in a
// temporary folder of its own, which TearDown removes. Stderr should be read for a verdict only
// after Wait, when the child can write no more.
extern char** environ;

namespace {

struct Started {
  // Stays -1 until posix_spawn fills it in.
  pid_t pid = -1;
  std::string errFile;
};

class CamsimProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the six X in place, so the template has to be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/camsim-program-XXXXXX";
    ASSERT_NE(::mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

  std::string WriteFile(const std::string& name, const std::string& text, mode_t mode) {
    std::string path = dir_ + "/" + name;
    // The temporary stream is closed at the end of this statement, so the text is on file before
    // the mode changes. The mode is set by chmod because the one given at creation would depend on
    // the umask.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), mode);
    return path;
  }

  // Starts the program with `args` and, when `password` is set, the
  // password in the environment; stderr goes to a file.
  Started Start(std::vector<std::string> args, const char* password = nullptr) {
    Started run;
    run.errFile = dir_ + "/stderr." + std::to_string(counter_++);
    std::vector<std::string> env;
    // A password inherited from the caller's shell would let the "no password" cases start, so it
    // is dropped here. The equals sign is part of the match, which keeps variables whose names
    // merely begin the same way.
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("ZEVRA_CAMSIM_PASSWORD=", 0) != 0) env.emplace_back(*e);
    // Null leaves the variable unset, while an empty string sets it to nothing; the refusal test
    // uses both.
    if (password) env.push_back(std::string("ZEVRA_CAMSIM_PASSWORD=") + password);
    args.insert(args.begin(), ZEVRA_CAMSIM_PROGRAM);
    // These arrays only point into the strings of args and env, so neither vector may change
    // between here and the spawn. Both lists must end in a null pointer.
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is redirected in the child alone; the test's own stderr is untouched.
    posix_spawn_file_actions_addopen(&actions, 2, run.errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    EXPECT_EQ(posix_spawn(&run.pid, ZEVRA_CAMSIM_PROGRAM, &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);
    return run;
  }

  // The exit status, or -1 when it did not end within `seconds`.
  static int Wait(const Started& run, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      // A child ended by a signal gives 128, so a crash passes neither for a clean end (0) nor for
      // a refusal (2). A successful waitpid reaps the child, so Wait is called once per Started.
      if (::waitpid(run.pid, &status, WNOHANG) == run.pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ::kill(run.pid, SIGKILL);
    ::waitpid(run.pid, nullptr, 0);
    // The child has been killed and reaped by now, so a hang leaves no process behind.
    return -1;
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::string dir_;
  // Numbers the stderr files, so that several starts within one test do not overwrite each other.
  int counter_ = 0;
};

TEST_F(CamsimProgramTest, RefusesToStartWithoutAPasswordOrWithOneOthersMayRead) {
  std::string open = WriteFile("open.pw", "secret1\n", 0644);
  std::string empty = WriteFile("empty.pw", "\n", 0600);
  // The text in says must appear on stderr, which ties each refusal to its own cause, since all of
  // them end with the same status 2.
  struct Case { const char* name; std::vector<std::string> args; const char* password; const char* says; } cases[] = {
      {"no password at all", {}, nullptr, "no password"},
      {"empty environment", {}, "", "no password"},
      {"file others may read", {"--password-file", open}, nullptr, "chmod 600"},
      {"empty file", {"--password-file", empty}, nullptr, "holds no password"},
      {"missing file", {"--password-file", dir_ + "/none"}, nullptr, "cannot open"},
      {"a folder", {"--password-file", dir_}, nullptr, "not a regular file"},
      {"bad option", {"--cameras", "zero"}, "secret1", "--cameras takes"},
  };
  for (const Case& c : cases) {
    Started run = Start(c.args, c.password);
    EXPECT_EQ(Wait(run), 2) << c.name;
    std::string err = Read(run.errFile);
    EXPECT_NE(err.find(c.says), std::string::npos) << c.name << ": " << err;
    // Two cases put this password within the program's reach, the readable file and the bad
    // option; its message may not repeat it.
    EXPECT_EQ(err.find("secret1"), std::string::npos) << c.name;
  }
}

TEST_F(CamsimProgramTest, WritesItsStateFileAndEndsCleanly) {
  std::string pw = WriteFile("pw", "a-camera-password\n", 0600);
  std::string state = dir_ + "/state.json";
  Started run = Start({"--cameras", "2", "--codes", "CAM9901001,CAM9901002", "--pelco", "--password-file", pw,
                   "--state-file", state});
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // The file is read as soon as it exists, so the program has to make it appear with its full
  // content; half-written JSON would fail the parse below.
  while (::access(state.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // With exceptions off, bad or empty text gives a discarded value, which the is_object check
  // turns into a failure that shows the child's stderr.
  nlohmann::json j = nlohmann::json::parse(Read(state), nullptr, false);
  ASSERT_TRUE(j.is_object()) << Read(run.errFile);
  EXPECT_EQ(j["pid"], run.pid);
  EXPECT_EQ(j["cameras"].size(), 2u);
  EXPECT_EQ(j["cameras"][1]["code"], "CAM9901002");
  // Pelco addresses count from 1, so the camera at index 1 answers to address 2.
  EXPECT_EQ(j["cameras"][1]["pelcoAddress"], 2);
  EXPECT_NE(j["cameras"][0]["onvif"], j["cameras"][1]["onvif"]);
  EXPECT_TRUE(j["pelco"].is_string());
  EXPECT_EQ(Read(state).find("a-camera-password"), std::string::npos);
  ::kill(run.pid, SIGTERM);
  // SIGTERM must lead to an ordinary exit with status 0, not to death by the signal, which Wait
  // would report as 128.
  EXPECT_EQ(Wait(run), 0);
  EXPECT_NE(::access(state.c_str(), F_OK), 0) << "the state file is removed at exit";
  EXPECT_EQ(Read(run.errFile).find("a-camera-password"), std::string::npos);
}

}  // namespace

// The camera simulator zevra-camsim run for a test: started with a password
// file of the test's QXROOT, read through its state file and status address,
// its faults changed at run time, stopped with the test.
#pragma once

#include <httplib.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/Fixture.h"

namespace zevra_test {

// Runs the simulator as a child process for as long as the object lives. The constructor writes
// the password file, forks and executes the binary, then polls the state file until the status
// address can be read from it. Addresses come from that one startup snapshot, while current camera
// state and fault changes go over HTTP to the status port. Check Up() before using the address
// getters, because a failed start is not reported in any other way.
class CCamSim {
public:
    // codes: one camera per code; faults as --fault I:MODE[=ARG]; extra
    // options after them.
    CCamSim(const TempQxRoot& root, const std::vector<std::string>& codes, bool pelco = false,
            const std::vector<std::string>& faults = {}, const std::string& password = "sim-pass-42",
            const std::vector<std::string>& extra = {})
        : m_password(password) {
        root.WriteFile("camsim.pw", password);
        ::chmod(root.Path("camsim.pw").c_str(), 0600);
        m_stateFile = root.Path("camsim.json");
        std::string list;
        // Joins the codes with commas and no trailing one: CAM001 and CAM002 become
        // "CAM001,CAM002".
        for (const std::string& c : codes) list += (list.empty() ? "" : ",") + c;
        std::vector<std::string> args = {std::string(ZEVRA_BIN_DIR) + "/zevra-camsim",
                                         "--cameras",
                                         std::to_string(codes.size()),
                                         "--codes",
                                         list,
                                         "--user",
                                         "admin",
                                         "--password-file",
                                         root.Path("camsim.pw"),
                                         "--state-file",
                                         m_stateFile,
                                         "--status-port",
                                         "0"};
        if (pelco) args.push_back("--pelco");
        for (const std::string& f : faults) {
            args.push_back("--fault");
            args.push_back(f);
        }
        args.insert(args.end(), extra.begin(), extra.end());
        m_pid = ::fork();
        if (m_pid == 0) {
            // Only standard output is silenced; error messages still reach the test's own output.
            int null = ::open("/dev/null", O_WRONLY);
            if (null >= 0) ::dup2(null, 1);
            // The pointers refer to the strings in args, which stay alive until execv replaces the
            // process; execv needs the closing null.
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(&a[0]);
            argv.push_back(nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        // Waits at most 500 rounds of 10 ms, about 5 seconds, and ends early once the state file
        // is usable.
        for (int i = 0; i < 500 && !Ready(root); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ~CCamSim() {
        // After a failed fork the pid is -1, and kill with -1 would signal every process the user
        // may signal.
        if (m_pid > 0) {
            ::kill(m_pid, SIGTERM);
            int status = 0;
            ::waitpid(m_pid, &status, 0);
        }
    }
    bool Up() const { return !m_state.is_null(); }
    // Cameras count from 1 here, so camera 1 is element 0 of the array.
    std::string Onvif(int i) const { return m_state["cameras"][i - 1]["onvif"].get<std::string>(); }
    std::string Pelco() const { return m_state["pelco"].get<std::string>(); }
    const std::string& Password() const { return m_password; }

    // Gives null if the request fails or is not answered with 200; a body that is not JSON gives a
    // discarded value instead, since parsing does not throw.
    nlohmann::json Status() {
        httplib::Client c("127.0.0.1", m_statusPort);
        c.set_read_timeout(2, 0);
        auto r = c.Get("/status");
        if (!r || r->status != 200) return nlohmann::json();
        return nlohmann::json::parse(r->body, nullptr, false);
    }
    nlohmann::json Camera(int i) {
        nlohmann::json s = Status();
        return s.is_null() ? s : s["cameras"][i - 1];
    }
    bool Fault(int camera, const std::string& mode, int ms = 0) {
        httplib::Client c("127.0.0.1", m_statusPort);
        nlohmann::json body = {{"camera", camera}, {"mode", mode}, {"ms", ms}};
        auto r = c.Post("/fault", body.dump(), "application/json");
        return r && r->status == 200;
    }

private:
    bool Ready(const TempQxRoot& root) {
        if (!root.Exists("camsim.json")) return false;
        // A half-written file parses to a discarded value, so the next poll tries again.
        nlohmann::json s = nlohmann::json::parse(root.ReadFile("camsim.json"), nullptr, false);
        if (s.is_discarded() || !s.contains("status")) return false;
        std::string status = s["status"].get<std::string>();
        size_t colon = status.rfind(':');
        m_statusPort = std::atoi(status.c_str() + colon + 1);
        // Set only once the port is known, so Up() also means that Status() and Fault() have a
        // port to call.
        m_state = s;
        return true;
    }
    pid_t m_pid = -1;
    std::string m_stateFile;
    std::string m_password;
    nlohmann::json m_state;
    int m_statusPort = 0;
};

}  // namespace zevra_test

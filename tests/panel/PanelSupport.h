// Panel test support: the real zevrauid.so loaded by path, a hand-built
// module (records and a callback table that records every call), and a
// browser stand-in speaking HTTP to the panel with httplib's client.
#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/DynLib.h"
#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tests/support/Fixture.h"

namespace zevra_panel {

using Json = nlohmann::json;

inline std::string BinPath(const std::string& file) { return std::string(ZEVRA_BIN_DIR) + "/" + file; }

// Threads of this process whose name starts with "zevra-": the panel's own.
inline int PanelThreads() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/task");
    if (dir == nullptr) return -1;
    while (dirent* entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        if (name.compare(0, 6, "zevra-") == 0) ++count;
    }
    ::closedir(dir);
    return count;
}

// Port and token from the line the panel printed.
struct PanelAddress {
    int port = 0;
    std::string token;
};

inline PanelAddress ParseAddress(const std::string& out) {
    PanelAddress address;
    const std::string prefix = "CCTV panel: http://127.0.0.1:";
    size_t at = out.find(prefix);
    if (at == std::string::npos) return address;
    address.port = std::atoi(out.c_str() + at + prefix.size());
    size_t token = out.find("?token=", at);
    if (token != std::string::npos) {
        size_t end = out.find('\n', token);
        address.token = out.substr(token + 7, end == std::string::npos ? std::string::npos : end - token - 7);
    }
    return address;
}

// A browser on the panel's page: it exchanges the token for the cookie and
// sends the headers a same-origin page sends.
class CBrowser {
public:
    explicit CBrowser(int port) : m_port(port), m_client("127.0.0.1", port) {
        m_client.set_connection_timeout(5, 0);
        m_client.set_read_timeout(10, 0);
    }

    std::string origin() const { return "http://127.0.0.1:" + std::to_string(m_port); }
    const std::string& cookie() const { return m_cookie; }
    void set_cookie(const std::string& cookie) { m_cookie = cookie; }

    // GET /?token=T; keeps the cookie from Set-Cookie. The answer's status.
    int Login(const std::string& token) {
        auto res = m_client.Get(("/?token=" + token).c_str());
        if (!res) return -1;
        std::string set = res->get_header_value("Set-Cookie");
        size_t eq = set.find('=');
        size_t end = set.find(';');
        if (eq != std::string::npos) m_cookie = set.substr(eq + 1, end - eq - 1);
        return res->status;
    }

    httplib::Headers Headers(bool withOrigin) const {
        httplib::Headers headers;
        if (!m_cookie.empty()) headers.emplace("Cookie", "zevra_session=" + m_cookie);
        if (withOrigin) headers.emplace("Origin", origin());
        return headers;
    }

    httplib::Result Get(const std::string& path) { return m_client.Get(path.c_str(), Headers(false)); }

    httplib::Result PostRaw(const std::string& path, const std::string& body, httplib::Headers headers,
                            const char* type = "application/json") {
        return m_client.Post(path.c_str(), headers, body, type);
    }

    // POST /api/<action>; the status and the JSON answer (null when it was not JSON).
    int Post(const std::string& action, const Json& body, Json* reply = nullptr) {
        auto res = PostRaw("/api/" + action, body.dump(), Headers(true));
        if (!res) return -1;
        if (reply != nullptr) *reply = Json::parse(res->body, nullptr, false);
        return res->status;
    }

    Json State() {
        auto res = Get("/api/state");
        if (!res || res->status != 200) return Json();
        return Json::parse(res->body, nullptr, false);
    }

private:
    int m_port;
    httplib::Client m_client;
    std::string m_cookie;
};

// Reads the event stream in a thread of its own until told to stop or the
// stream ends; keeps the data of every "state" event.
class CEventListener {
public:
    // held: the snapshot a page already holds; its rev goes out as
    // Last-Event-ID, as a browser's EventSource sends it on reconnecting.
    CEventListener(int port, const std::string& cookie, Json held = Json()) : m_client("127.0.0.1", port) {
        m_client.set_read_timeout(20, 0);
        m_current = held;
        m_thread = std::thread([this, cookie, held] {
            httplib::Headers headers{{"Cookie", "zevra_session=" + cookie}};
            if (held.is_object()) headers.emplace("Last-Event-ID", std::to_string(held.value("rev", 0)));
            auto res = m_client.Get("/api/events", headers, [this](const char* data, size_t length) {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_buffer.append(data, length);
                TakeEvents();
                return !m_stop;
            });
            std::lock_guard<std::mutex> lock(m_mutex);
            m_ended = true;
        });
    }
    ~CEventListener() {
        m_stop = true;
        m_client.stop();
        if (m_thread.joinable()) m_thread.join();
    }

    // Waits up to the time for a state event whose snapshot satisfies the test.
    template <typename Test>
    bool WaitFor(Test test, int milliseconds = 5000) {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                for (const Json& state : m_states)
                    if (test(state)) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }
    bool SawClosing() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_closing;
    }
    bool WaitEnded(int milliseconds = 5000) {
        for (int waited = 0; waited < milliseconds; waited += 10) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_ended) return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

private:
    // Applies the stream's events as the page does: a "state" event is the
    // whole snapshot, a "change" event sets the parts it names on the
    // snapshot of rev "base"; one that does not follow is counted.
    void TakeEvents() {
        size_t end;
        while ((end = m_buffer.find("\n\n")) != std::string::npos) {
            std::string event = m_buffer.substr(0, end);
            m_buffer.erase(0, end + 2);
            std::string name, data;
            size_t at = 0;
            while (at < event.size()) {
                size_t eol = event.find('\n', at);
                if (eol == std::string::npos) eol = event.size();
                std::string line = event.substr(at, eol - at);
                at = eol + 1;
                if (line.compare(0, 7, "event: ") == 0) name = line.substr(7);
                if (line.compare(0, 6, "data: ") == 0) data = line.substr(6);
            }
            if (name == "state") {
                ++m_wholeStates;
                m_current = Json::parse(data, nullptr, false);
                m_states.push_back(m_current);
            } else if (name == "change") {
                Json change = Json::parse(data, nullptr, false);
                if (!m_current.is_object() || !change.is_object() || change.value("base", -1) != m_current.value("rev", -2)) {
                    ++m_gaps;
                    continue;
                }
                std::vector<std::string> keys;
                for (auto& part : change["set"].items()) {
                    m_current[part.key()] = part.value();
                    keys.push_back(part.key());
                }
                m_changedParts.push_back(keys);
                m_current["rev"] = change["rev"];
                m_states.push_back(m_current);
            } else if (name == "closing") {
                m_closing = true;
            }
        }
    }

public:
    // Change events that did not follow the snapshot the listener held.
    int Gaps() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_gaps;
    }
    Json Current() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_current;
    }
    // "state" events, each the whole snapshot.
    int WholeStates() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_wholeStates;
    }
    // The parts each "change" event set, in order.
    std::vector<std::vector<std::string>> ChangedParts() {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_changedParts;
    }

private:
    httplib::Client m_client;
    std::thread m_thread;
    std::mutex m_mutex;
    std::string m_buffer;
    std::vector<Json> m_states;
    Json m_current;
    int m_gaps = 0;
    int m_wholeStates = 0;
    std::vector<std::vector<std::string>> m_changedParts;
    bool m_closing = false;
    bool m_ended = false;
    std::atomic<bool> m_stop{false};
};

}  // namespace zevra_panel

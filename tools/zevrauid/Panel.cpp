// The panel's lifetime and its settings file; actions reach the executor here.
#include "tools/zevrauid/Panel.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "platform/CctvGateway.h"
#include "platform/ReadConf.h"
#include "tools/zevrauid/PanelHealth.h"
#include "tools/zevrauid/WallKey.h"

namespace zevrauid {

namespace {

// The wall's lasting address, once one was made (zevra-host --wall-url):
// in full on a terminal; elsewhere (a service's journal keeps what it
// prints) only where to get it, since the key outlasts this run.
void PrintWallAddress(const std::string& file, int port) {
    WallKeyRead wall = ReadWallKey(file);
    if (!wall.problem.empty()) {
        std::fprintf(stderr, "CCTV panel: the wall's address is refused: %s\n", wall.problem.c_str());
        return;
    }
    if (wall.key.empty() || port == 0) return;
    if (::isatty(STDOUT_FILENO))
        std::printf("CCTV wall: %s (monitor=2: the second monitor)\n", WallAddress(port, 1, wall.key).c_str());
    else
        std::printf("CCTV wall: zevra-host --wall-url 1 (or 2) prints the wall's lasting address\n");
}

}  // namespace

WebSettings ReadWebSettings() {
    WebSettings settings;
    const char* root = std::getenv("QXROOT");
    if (root == nullptr || root[0] == '\0') return settings;
    std::string path = std::string(root) + "/cfg/zevraweb.ini";
    settings.path = path;
    CReadConf conf;
    // read as text: a port that is no number must not become 0, a free port
    char port[16] = {0};
    conf.ReadString("web", "port", port, sizeof port, path.c_str(), "8750");
    char* end = nullptr;
    long number = std::strtol(port, &end, 10);
    if (port[0] == '\0' || *end != '\0' || number < 0 || number > 65535)
        settings.problem = "[web] port '" + std::string(port) + "' in " + path + " is not a port (0 to 65535)";
    else
        settings.port = static_cast<int>(number);
    char lang[8] = {0};
    conf.ReadString("web", "lang", lang, sizeof lang, path.c_str(), "zh");
    settings.lang = std::string(lang) == "en" ? "en" : "zh";
    return settings;
}

CPanel::CPanel()
    : m_model(m_hub),
      m_actions(m_model, m_link),
      m_server(m_hub, HttpHooks{&CPanelActions::Has,
                                [this](const std::string& action, Json body, const std::string& holder,
                                       HttpHooks::Done done) { Perform(action, std::move(body), holder, std::move(done)); },
                                [this](const std::string& camera) { return PictureFor(camera); },
                                [this](const std::string& camera, int fd, const std::string& headers) {
                                    m_video.Serve(camera, fd, headers);
                                }}) {
    m_actions.SetIndexStarter([this] { StartIndexer(); });
}

CPanel::~CPanel() { Close(); }

int CPanel::Show(const UiDisplayParams* params, const UiDeskContext* operatorDesk, const BayAreaTable* stations,
                 const UiDeskContext* desks, int deskCount, void* plugin) {
    Close();
    std::lock_guard<std::mutex> lock(m_lifetime);
    WebSettings settings = ReadWebSettings();
    if (!settings.problem.empty()) {
        std::fprintf(stderr, "CCTV panel: %s\n", settings.problem.c_str());
        return 0;
    }
    PanelState state = StateFromShowDialog(params, operatorDesk, stations, desks, deskCount);
    state.lang = settings.lang;
    const char* root = std::getenv("QXROOT");
    state.health = PanelHealthJson(state, root != nullptr ? root : "");
    int refreshSeconds = state.refreshSeconds;
    m_link = ModuleLink();
    if (operatorDesk != nullptr && operatorDesk->callbacks != nullptr) m_link.callbacks = *operatorDesk->callbacks;
    m_link.plugin = plugin;
    m_link.current = operatorDesk != nullptr ? operatorDesk->curDisplay : nullptr;
    m_model.Reset(std::move(state));
    m_actions.ResetIndex();
    m_outcomes.Start(m_model);
    m_pictures.Start(m_model);
    std::string videoProblem;
    m_video.Start(ReadVideoLimits(settings.path, &videoProblem));
    if (!videoProblem.empty()) std::fprintf(stderr, "CCTV panel: %s\n", videoProblem.c_str());

    m_server.SetWallKeyFile(WallKeyFile(root != nullptr ? root : ""));
    std::string problem = m_server.Start(settings.port);
    if (!problem.empty()) {
        std::fprintf(stderr, "CCTV panel: %s; choose another [web] port in %s (0 = a free port)\n", problem.c_str(),
                     settings.path.empty() ? "$QXROOT/cfg/zevraweb.ini" : settings.path.c_str());
        m_outcomes.Stop();
        m_pictures.Stop();
        m_video.Stop();
        m_hub.Close();
        m_link = ModuleLink();
        return 0;
    }
    m_executor.Start(refreshSeconds, [this] { m_actions.Refresh(); });
    m_watcher.Start([this] { m_executor.RequestRefresh(); });
    m_probe.Start(m_executor, m_model);
    m_shown = true;
    std::printf("CCTV panel: http://127.0.0.1:%d/?token=%s\n", m_server.port(), m_server.token().c_str());
    PrintWallAddress(WallKeyFile(root != nullptr ? root : ""), settings.port);
    std::fflush(stdout);
    return 1;
}

int CPanel::Refresh(const UiDeskContext* desks, int deskCount) {
    // While the model database does not answer, the layouts the module hands
    // over are what its failed loads left (none): the desks keep the last
    // ones they showed, and nothing is marked as changed when it is back.
    std::string failure;
    const bool answered = ModelAnswers(&failure);
    if (m_model.NoteModelAnswer(answered, failure)) return 1;
    const std::string time = ClockTime();
    m_model.Change([&](PanelState& state) {
        TakeHandedLists(state, desks, deskCount);
        CurDisplayInfo before[kOtherDesks];
        bool shownBefore[kOtherDesks];
        for (int j = 0; j < kOtherDesks; ++j) {
            Copy(before[j], state.others[j]);
            shownBefore[j] = state.otherShown[j];
        }
        TakeOtherDesks(state, desks, deskCount);
        for (int j = 0; j < kOtherDesks; ++j) {
            if (shownBefore[j] && state.otherShown[j])
                MarkChanged(state.marks.others[j], before[j], state.others[j], j + 1, time);
            else
                state.marks.others[j] = ScreenMarks();
        }
        // the refresh runs on the executor, inside the module's UpdateUiState,
        // which may have read the desk's own layout again: another
        // workstation of this level changed it
        if (m_link.current != nullptr) {
            MarkChanged(state.marks.own, state.own, *m_link.current, 0, time);
            Copy(state.own, *m_link.current);
        }
    }, kOtherLayouts | kOwnLayout | HandedLists(desks, deskCount));
    return 1;
}

int CPanel::Close() {
    std::lock_guard<std::mutex> lock(m_lifetime);
    if (!m_shown) return 1;
    // no camera keeps moving on a button that nobody holds any more
    CctvGateway_StopMoving("the panel closed");
    m_outcomes.Stop();
    m_server.Refuse();
    m_pictures.Stop();
    m_video.Stop();
    m_watcher.Stop();
    m_probe.Stop();
    // the call in progress finishes; nothing calls the module after this
    m_executor.Stop();
    JoinIndexer();
    m_hub.Close();
    m_server.Stop();
    m_link = ModuleLink();
    m_shown = false;
    return 1;
}

// The picture's stamp goes with it, so that the page can tell its age.
HttpHooks::Picture CPanel::PictureFor(const std::string& camera) {
    HttpHooks::Picture answer;
    CPictureFeed::Served served;
    if (!m_pictures.Take(camera, &served)) return answer;
    // A picture entry without image data is answered with 204, still with the stamp headers; a
    // camera that Take does not serve gets the default answer above.
    answer.status = served.jpeg ? 200 : 204;
    answer.jpeg = served.jpeg;
    answer.headers = "X-Picture-Serial: " + std::to_string(served.stamp.serial) +
                     "\r\nX-Picture-Taken: " + std::to_string(served.stamp.atMs) +
                     "\r\nX-Picture-Old: " + (served.stamp.old ? "1" : "0") + "\r\n";
    return answer;
}

void CPanel::StartIndexer() {
    std::lock_guard<std::mutex> lock(m_indexerMutex);
    if (m_indexer.joinable()) {
        // an index that stopped short (the model was away) starts again
        if (!m_indexerEnded) return;
        m_indexer.join();
    }
    m_indexerEnded = false;
    m_indexer = std::thread([this] {
        for (;;) {
            bool more = false;
            CExecutor::Outcome outcome = m_executor.Run([&] { more = m_actions.IndexNextGroup(); });
            if (outcome == CExecutor::Outcome::kStopped) break;
            // a full queue is the dispatcher's work: the index waits for it
            if (outcome == CExecutor::Outcome::kBusy) std::this_thread::sleep_for(std::chrono::milliseconds(20));
            else if (!more) break;
        }
        m_indexerEnded = true;
    });
}

void CPanel::JoinIndexer() {
    std::thread indexer;
    {
        // The lock covers just the swap, and the join follows outside it, so a StartIndexer call
        // is not held up by the wait. The swap also leaves m_indexer empty for the next showing.
        std::lock_guard<std::mutex> lock(m_indexerMutex);
        indexer.swap(m_indexer);
    }
    if (indexer.joinable()) indexer.join();
}

// Queues the action on the executor; done gets its answer there, or at once
// when the executor is busy or stopped.
void CPanel::Perform(const std::string& action, Json body, const std::string& holder, HttpHooks::Done done) {
    auto result = std::make_shared<ActionReply>();
    auto request = std::make_shared<Json>(std::move(body));
    CExecutor::Outcome outcome = m_executor.Submit(
        [this, action, request, result, holder] {
            // what this page's held buttons move is its own to stop
            CctvGateway_SetHolder(holder);
            *result = m_actions.Perform(action, *request);
            CctvGateway_SetHolder("");
        },
        [result, done](bool ran) {
            if (ran)
                done(result->status, std::move(result->body));
            else
                done(503, Json{{"ok", false}, {"message", "the panel is closing"}, {"key", "closing"},
                               {"args", Json::object()}});
        });
    if (outcome == CExecutor::Outcome::kRan) return;
    bool busy = outcome == CExecutor::Outcome::kBusy;
    done(503, Json{{"ok", false},
                   {"message", busy ? "the panel is busy: too many requests wait for the module" : "the panel is closing"},
                   {"key", busy ? "busy" : "closing"},
                   {"args", Json::object()}});
}

}  // namespace zevrauid

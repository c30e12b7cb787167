// The panel's lifetime: "ShowDialog" copies what it keeps, starts the
// executor and the HTTP server and prints the address; "AutoRefresh" takes
// the other desks' layouts; "CloseDialog" refuses new requests, lets the one
// in progress finish and joins every thread before it returns.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "plugin_sys/in_zevra/CctvRecords.h"
#include "tools/zevrauid/CameraOutcomes.h"
#include "tools/zevrauid/EventHub.h"
#include "tools/zevrauid/Executor.h"
#include "tools/zevrauid/HttpServer.h"
#include "tools/zevrauid/ModelProbe.h"
#include "tools/zevrauid/ModelWatcher.h"
#include "tools/zevrauid/PanelActions.h"
#include "tools/zevrauid/PanelState.h"
#include "tools/zevrauid/Pictures.h"
#include "tools/zevrauid/Video.h"

namespace zevrauid {

// [web] of <QXROOT>/cfg/zevraweb.ini.
struct WebSettings {
    int port = 8750;
    std::string lang = "zh";
    std::string path;     // the file, for messages
    std::string problem;  // set when the file holds a value the panel cannot use
};
WebSettings ReadWebSettings();

class CPanel {
public:
    CPanel();
    ~CPanel();
    CPanel(const CPanel&) = delete;
    CPanel& operator=(const CPanel&) = delete;

    int Show(const UiDisplayParams* params, const UiDeskContext* operatorDesk, const BayAreaTable* stations,
             const UiDeskContext* desks, int deskCount, void* plugin);
    // Takes the refreshed layouts; locks nothing but the panel's state, since
    // it is called from inside a refresh that the executor runs.
    int Refresh(const UiDeskContext* desks, int deskCount);
    int Close();

    int port() const { return m_server.port(); }
    // Refreshes the executor ran since the panel was shown.
    uint64_t refreshCount() const { return m_executor.RefreshCount(); }
    std::string token() const { return m_server.token(); }

private:
    void Perform(const std::string& action, Json body, const std::string& holder, HttpHooks::Done done);
    HttpHooks::Picture PictureFor(const std::string& camera);
    // The thread that has the executor load the camera index, one group a
    // call, so that the page's actions go in between; started by the first
    // search, joined by Close once the executor has stopped.
    void StartIndexer();
    void JoinIndexer();

    std::mutex m_lifetime;  // Show and Close, never held by Refresh
    CEventHub m_hub;
    CPanelModel m_model;
    ModuleLink m_link;
    CPanelActions m_actions;
    CExecutor m_executor;
    CModelWatcher m_watcher;  // asks the executor for a refresh after a change
    CModelProbe m_probe;      // whether the model database answers, for the header
    CPictureFeed m_pictures;
    CVideoRoute m_video;
    CHttpServer m_server;
    CCameraOutcomeFeed m_outcomes;
    bool m_shown = false;
    std::mutex m_indexerMutex;
    std::thread m_indexer;
    std::atomic<bool> m_indexerEnded{false};
};

}  // namespace zevrauid

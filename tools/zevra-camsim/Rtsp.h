// The cameras' RTSP side, on gst-rtsp-server: each camera answers RTSP on
// its own port (the listener hands over a connection whose first line says
// RTSP/1.0), with digest sign-in and an H.264 media at /stream1 for each
// client, which runs only while that client has it. One thread runs every camera's RTSP
// connections; the encoders' threads exist only while someone watches.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/zevra-camsim/Camera.h"
#include "tools/zevra-camsim/Onvif.h"
#include "tools/zevra-camsim/Stream.h"

typedef struct _GMainContext GMainContext;
typedef struct _GMainLoop GMainLoop;
typedef struct _GstRTSPServer GstRTSPServer;
typedef struct _GstRTSPClient GstRTSPClient;

namespace camsim {

struct RtspConfig {
  std::string user, password;
  std::string realm = "zevra-camsim";
  int clientsPerCamera = 16;
  int signInSeconds = 10;  // a connection with no session after this long is closed
};

class RtspService {
 public:
  RtspService(std::vector<Camera*> cameras, RtspConfig config);
  ~RtspService();
  RtspService(const RtspService&) = delete;
  RtspService& operator=(const RtspService&) = delete;

  // Loads GStreamer and checks that the elements the streams need are
  // there; false with `error` when not.
  bool Start(std::string& error);
  // Takes over connection `fd` of camera `slot` (0-based); `head` holds the
  // bytes read from it already (the start of the first request). A camera
  // at its connection limit answers 503 and closes.
  void Adopt(int slot, int fd, const std::string& head);
  // The camera's fault mode changed: "down" and "hangup" cut its stream
  // connections now, and "hangup" again every its milliseconds; under
  // "noauth" new connections are refused every credential.
  void FaultChanged(int slot);
  // Closes every connection, ends the encoders and the thread.
  void Stop();
  StreamStats Stats(int slot);

 private:
  struct CameraRtsp;
  void Run();
  void Invoke(std::function<void()> work);
  static void CloseClients(CameraRtsp& camera);
  // Counts the connection and watches its sign-in time and bytes.
  static void OnClientConnected(GstRTSPServer* server, GstRTSPClient* client, void* camera);

  std::vector<Camera*> cameras_;
  RtspConfig config_;
  std::vector<std::unique_ptr<CameraRtsp>> rtsp_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
};

// True when a request line (without its CRLF) is an RTSP one.
bool IsRtspRequestLine(const std::string& line);

}  // namespace camsim

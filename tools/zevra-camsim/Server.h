// The simulator's sockets: one HTTP listener per camera, the status
// listener and the Pelco-D listener on 127.0.0.1, each connection on a
// thread of its own, every listener bounded in connections, bytes and time.
// Fault modes are applied here, between the request and its reply. A camera
// connection whose first line is an RTSP request goes to the RTSP side.
#pragma once

#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/zevra-camsim/Auth.h"
#include "tools/zevra-camsim/Camera.h"
#include "tools/zevra-camsim/Http.h"
#include "tools/zevra-camsim/Onvif.h"
#include "tools/zevra-camsim/Options.h"
#include "tools/zevra-camsim/Pelco.h"
#include "tools/zevra-camsim/Rtsp.h"

namespace camsim {

struct ServerLimits {
  HeadLimits head;
  int requestSeconds = 10;      // to read one request, head and body
  int writeSeconds = 10;        // to send one reply
  int pelcoIdleSeconds = 60;    // a Pelco-D connection with no frame for this long is closed
  int connectionsPerListener = 16;
};

using Renderer = std::function<std::string(const CameraView&)>;

class Server {
 public:
  Server(const Options& options, std::string password, Renderer render, ServerLimits limits = {});
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds every listener; false with `error` when one cannot be bound.
  bool Start(std::string& error);
  // Accepts and serves until Stop; returns when every connection has ended.
  void Run();
  void Stop();  // async-signal-safe

  int StatusPort() const { return statusPort_; }
  int PelcoPort() const { return pelcoPort_; }
  std::vector<CameraAddress> Addresses() const;
  // Camera `camera` (1-based) as the status address shows and sets it.
  StreamStats StreamStatsOf(int camera);
  void SetFaultOf(int camera, Fault fault);

 private:
  struct Slot {
    std::unique_ptr<Camera> camera;
    std::unique_ptr<OnvifDevice> device;
    int port = 0;
    int fd = -1;  // -1 while the camera is down
    // While down: the port bound without listening, so that connections get
    // a reset and no port-0 bind of another socket is handed this port.
    int held = -1;
  };
  enum class Kind { Camera, Status, Pelco };

  bool Listen(int& fd, int& port, std::string& error);
  static int BindLoopback(int port);
  void SyncListeners();  // opens or closes camera listeners as their fault modes say
  void Spawn(int fd, Kind kind, int slot);
  void ServeCamera(int fd, int slot);
  void ServeStatus(int fd);
  void ServePelco(int fd);
  void ApplyPelco(const PelcoStreamDecoder::Item& item, double now);
  bool SleepUnlessStopping(int ms);
  Clock Now() const;
  std::string SetFault(const FaultSetting& setting);

  Options options_;
  std::string password_;
  Renderer render_;
  ServerLimits limits_;
  NonceCache nonces_;
  std::string nonceSecret_;
  std::vector<Slot> slots_;
  std::mutex listenMutex_;  // guards the camera slots' fd
  int statusFd_ = -1, statusPort_ = 0;
  int pelcoFd_ = -1, pelcoPort_ = 0;
  int wake_[2] = {-1, -1};
  std::atomic<bool> stopping_{false};
  std::mutex connMutex_;
  std::condition_variable connDone_;
  std::condition_variable stopCv_;
  std::vector<int> active_;  // connections per listener: cameras, then status, then pelco
  int totalActive_ = 0;
  std::mutex pelcoMutex_;
  ListenerCounts pelcoCounts_;
  std::unique_ptr<RtspService> rtsp_;
};

}  // namespace camsim

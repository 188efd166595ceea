#pragma once
// The IBus edge: an engine type whose every instance (one per input context) serves one
// InputSession over a PreeditClient, and the server that offers the engines on the IBus bus,
// either started by the daemon from the component description ("--ibus") or registering the
// component itself, and connecting again when the daemon restarts.
#include <gio/gio.h>
#include <ibus.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/input/input_session.h"
#include "platform/windows/geometry.h"

namespace kavor {

// The engines of the component: one per input mode.
struct IbusEngineInfo {
  std::string name;        // "kavor", "kavor-mns"
  std::string inputMode;   // "zz.tesk.inputmethod.kavor.virora", …
  std::string longName;
  std::string description;
};

class IbusEngines {
 public:
  // The engines Kavor offers.
  static const std::vector<IbusEngineInfo>& all();
  // The input mode of an engine name; the first engine's for an unknown name.
  static std::string inputMode(const std::string& engine);

  // The GType of the engine objects; `maker` makes each engine's session.
  static GType type();
  static void setSessionMaker(SessionMaker maker);
  // Whether the candidates go to the daemon's own candidate list (ibus's lookup table)
  // instead of our panel for every client: where no X display is reachable (a Wayland desktop
  // without Xwayland), so that no panel of ours could stand at another program's caret without
  // taking the keyboard. Decided at first use; tests may set it. Beside a Wayland desktop a
  // client that tells no caret on the screen gets the list as well (ibus_engine.cpp).
  static bool usesServerCandidateList();
  static void setUsesServerCandidateList(bool on);
  // The caret of the client that last had the focus and told one, in screen coordinates;
  // none before any did. Main thread.
  static std::optional<Rect> lastCaret();
  // Where the server's list stands for our panels, a notice goes to the auxiliary text of
  // the engine whose client has the focus, instead of a window of ours, for `seconds`: false
  // (nothing shown) when that client's candidates are not in the list or no client has the
  // focus. Main thread.
  static bool showNotice(const std::string& text, double seconds);
  // Takes the notice shown so away at once, if it is still there.
  static void hideNotice();

  // Adds the engines to a factory on a connection.
  static IBusFactory* factory(GDBusConnection* connection);

  // The component description: the name it is known by on the bus, the program to start
  // (with "--ibus") and the engines.
  static IBusComponent* component(const std::string& connectionName, const std::string& program);
  static std::string componentXml(const std::string& connectionName, const std::string& program);
};

// The server on the bus, for the life of the process.
class IbusServer {
 public:
  // `startedByDaemon`: request the bus name (the daemon started us from the component
  // description); otherwise register the component with the daemon.
  IbusServer(std::string connectionName, std::string program, bool startedByDaemon);
  ~IbusServer();
  IbusServer(const IbusServer&) = delete;
  IbusServer& operator=(const IbusServer&) = delete;

  // Called on the main loop after every (re)connection and after every loss of the daemon.
  void onConnected(std::function<void()> f) { connected_ = std::move(f); }
  void onDisconnected(std::function<void()> f) { disconnected_ = std::move(f); }
  // Connects now and keeps connecting again while the daemon is away.
  void start();
  bool connected() const;
  // Puts `engine` back as the daemon's global engine once a context has the focus and no
  // engine serves it (the engine there died with an earlier copy). The daemon is asked every
  // 0.25 s, without waiting, on the main loop, until an engine serves the focused context
  // (this one, or one the user chose) or for ten minutes: the daemon gives the engine to the
  // context focused when it is set, and right after a crash none may be (the next key focuses
  // the client's context again).
  void takeBackTheGlobalEngine(const std::string& engine);
  IBusBus* bus() const { return bus_; }
  // Whether a daemon answers at the address this process would connect to.
  static bool daemonAnswers();

 private:
  void connect();
  static void handleDisconnected(IBusBus* bus, gpointer self);
  static gboolean retry(gpointer self);

  std::string connectionName_;
  std::string program_;
  bool startedByDaemon_;
  IBusBus* bus_ = nullptr;
  IBusFactory* factory_ = nullptr;
  guint retrySource_ = 0;
  std::function<void()> connected_;
  std::function<void()> disconnected_;
};

}  // namespace kavor

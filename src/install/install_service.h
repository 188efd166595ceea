#pragma once
// The install service's operations for one connection of the application: update checks,
// installs and restores (through the application updater, whose downloads go back to the
// application over the same connection), the move of the old support folder, kept pictures
// and their reveal in the file viewer, and the removal of the old font.
#include <filesystem>
#include <memory>

#include "platform/ipc/ipc_connection.h"
#include "update/link/service_interfaces.h"

namespace kavor {

namespace OldFont {
inline constexpr const char* fileName = "NotoSansMongolianKavor-Regular.ttf";
}

class InstallService : public KavorInstalling {
 public:
  // `app`: the application bundle that holds this service.
  InstallService(std::filesystem::path app, std::weak_ptr<IpcConnection> connection);

  void checkWithForce(bool force, std::function<void(std::string)> reply) override;
  void installWithBuild(int64_t build, bool relaunch, std::function<void(bool)> reply) override;
  void removeOldFont(std::function<void(bool)> reply) override;
  void restorePrevious(std::function<void(int64_t)> reply) override;
  void reconcileOldFolder(std::function<void(bool)> reply) override;
  void keepPicture(std::string data, const std::string& name,
                   std::function<void(std::optional<std::string>)> reply) override;
  void revealPictures(const std::vector<std::string>& names, std::function<void(bool)> reply) override;

  // Registers the bundle as an input source (the application's own "--register"); true on
  // success.
  static bool registerApp(const std::filesystem::path& app);
  // The working folder when this installation can be updated: the bundle lies in a writable
  // folder named "Input Methods" and its build is readable.
  std::optional<std::filesystem::path> workingFolder() const;
  // The application updater over the application's relay, or none when this installation
  // cannot be updated. Made anew for every operation.
  std::optional<AppUpdater> updater() const;

 private:
  void registerAndStart(std::optional<pid_t> after) const;
  std::filesystem::path app_;
  std::weak_ptr<IpcConnection> connection_;
};

}  // namespace kavor

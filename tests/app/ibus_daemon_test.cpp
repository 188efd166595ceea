// Kavor as a real engine process behind a private ibus-daemon, driven through an input
// context created over D-Bus: no display, no session bus.
#include <gtest/gtest.h>
#include <ibus.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "app_test_support.h"
#include "child_process.h"
#include "platform/evdev_keys.h"
#include "text_field_model.h"

namespace kavor {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::PrivateDaemon;
using testing::PrivateFolders;
using testing::TextFieldModel;
using testing::waitUntil;

void drain() {
  while (g_main_context_pending(nullptr)) g_main_context_iteration(nullptr, FALSE);
}

// A text field of this process talking to the daemon through one input context.
class Field {
 public:
  explicit Field(const PrivateFolders& folders) {
    g_setenv("IBUS_ADDRESS", folders.ibusAddress().c_str(), TRUE);
    ibus_init();
    bus_ = ibus_bus_new();
    if (!ibus_bus_is_connected(bus_)) return;
    context_ = ibus_bus_create_input_context(bus_, "kavor-test");
    if (context_ == nullptr) return;
    g_signal_connect(context_, "commit-text", G_CALLBACK(+[](IBusInputContext*, IBusText* t, gpointer self) {
                       static_cast<Field*>(self)->model.commit(ibus_text_get_text(t));
                     }), this);
    g_signal_connect(context_, "delete-surrounding-text",
                     G_CALLBACK(+[](IBusInputContext*, gint offset, guint n, gpointer self) {
                       static_cast<Field*>(self)->model.deleteSurrounding(offset, n);
                     }), this);
    g_signal_connect(context_, "update-preedit-text",
                     G_CALLBACK(+[](IBusInputContext*, IBusText* t, guint, gboolean visible, gpointer self) {
                       auto* f = static_cast<Field*>(self);
                       f->model.preedit = ibus_text_get_text(t);
                       f->model.preeditVisible = visible;
                     }), this);
    ibus_input_context_set_capabilities(context_, IBUS_CAP_PREEDIT_TEXT | IBUS_CAP_FOCUS | IBUS_CAP_SURROUNDING_TEXT);
    ibus_input_context_focus_in(context_);
  }

  ~Field() {
    if (context_ != nullptr) {
      g_signal_handlers_disconnect_by_data(context_, this);
      ibus_proxy_destroy(IBUS_PROXY(context_));
      g_object_unref(context_);
    }
    if (bus_ != nullptr) g_object_unref(bus_);
    drain();
  }

  bool usable() const { return context_ != nullptr; }

  // Selects the engine and waits until the daemon names it (not its placeholder).
  bool select(const char* engine) {
    ibus_input_context_set_engine(context_, engine);
    return waitUntil([&] {
      drain();
      IBusEngineDesc* desc = ibus_input_context_get_engine(context_);
      return desc != nullptr && std::string(ibus_engine_desc_get_name(desc)) == engine;
    });
  }

  void report() {
    ibus_input_context_set_surrounding_text(context_, ibus_text_new_from_string(model.utf8().c_str()),
                                            static_cast<guint>(model.cursor), static_cast<guint>(model.cursor));
    drain();
  }

  void type(const std::string& keys) {
    for (char c : keys) {
      const uint16_t code = testing::usKey(c);
      const guint evdev = *EvdevKeys::evdevKeyCode(code);
      const guint keyval = c == '\n' ? IBUS_KEY_Return : static_cast<guint>(c);
      const bool used = ibus_input_context_process_key_event(context_, keyval, evdev, 0);
      ibus_input_context_process_key_event(context_, keyval, evdev, IBUS_RELEASE_MASK);
      drain();
      if (!used && (c == ' ' || c == '\n')) model.commit(c == ' ' ? " " : "\n");
      report();
    }
  }

  TextFieldModel model;

 private:
  IBusBus* bus_ = nullptr;
  IBusInputContext* context_ = nullptr;
};

std::string readFile(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(IbusDaemon, StartsTheRegisteredEngineAndTypesASentence) {
  PrivateFolders folders;
  // --register writes the component description into the daemon's component folder.
  ChildProcess reg({KAVOR_PROGRAM, "--register"}, folders.environment());
  auto status = reg.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
  const std::string xml = readFile(folders.components() / "kavor.xml");
  EXPECT_NE(xml.find("<exec>" KAVOR_PROGRAM " --ibus</exec>"), std::string::npos);
  EXPECT_NE(xml.find("<name>zz.tesk.inputmethod.kavor_Connection</name>"), std::string::npos);

  PrivateDaemon daemon(folders);
  ASSERT_TRUE(daemon.ready());
  Field field(folders);
  ASSERT_TRUE(field.usable());
  // The daemon starts Kavor from the description.
  ASSERT_TRUE(field.select("kavor"));
  field.type(testing::kavorKeys("minu ger tU sara "));
  EXPECT_EQ(field.model.utf8(), testing::script("minu ger-tU sar-a "));
  field.type(testing::kavorKeys("bag"));
  EXPECT_TRUE(field.model.preeditVisible);
  EXPECT_EQ(field.model.preedit, testing::script("bag"));
  daemon.process().signal(SIGTERM);
  daemon.process().wait();
}

TEST(IbusDaemon, SigtermWhileServingSavesTheLearnedWordsAndARestartedDaemonIsServedAgain) {
  PrivateFolders folders;
  auto daemon = std::make_unique<PrivateDaemon>(folders);
  ASSERT_TRUE(daemon->ready());
  // Kavor started on its own registers its component with the daemon and says when.
  auto env = folders.environment();
  env["KAVOR_READY_FD"] = "3";
  ChildProcess kavor({KAVOR_PROGRAM}, env, true);
  ASSERT_EQ(kavor.readLine(), "READY");
  {
    Field field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("sara "));
    EXPECT_EQ(field.model.utf8(), testing::script("sar-a "));
  }
  // The daemon goes away: Kavor saves what it learned and connects again to the new one.
  daemon->process().signal(SIGTERM);
  daemon->process().wait();
  EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(folders.personalFile()); }, 10s));
  std::filesystem::remove(folders.personalFile());
  std::filesystem::remove(folders.socket());  // the old daemon leaves its socket file behind
  daemon = std::make_unique<PrivateDaemon>(folders);
  ASSERT_TRUE(daemon->ready());
  ASSERT_EQ(kavor.readLine(), "READY");
  ASSERT_TRUE(kavor.running());
  {
    Field field(folders);
    ASSERT_TRUE(field.usable());
    ASSERT_TRUE(field.select("kavor"));
    field.type(testing::kavorKeys("minu ger "));
    EXPECT_EQ(field.model.utf8(), testing::script("minu ger "));
    // SIGTERM while serving, with no focus change before it: the words are saved, status 0.
    ASSERT_FALSE(std::filesystem::exists(folders.personalFile()));
    kavor.signal(SIGTERM);
    auto status = kavor.wait();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status));
    EXPECT_EQ(WEXITSTATUS(*status), 0);
  }
  const std::string personal = readFile(folders.personalFile());
  EXPECT_NE(personal.find(testing::script("ger")), std::string::npos) << personal;
  daemon->process().signal(SIGTERM);
  daemon->process().wait();
}

TEST(IbusDaemon, AMissingConnectionNameEndsTheProgram) {
  // A copy of the program outside its bundle has no property list to read.
  PrivateFolders folders;
  const auto copy = folders.root / "Kavor";
  std::filesystem::copy_file(KAVOR_PROGRAM, copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
  ChildProcess kavor({copy.string()}, folders.environment());
  auto status = kavor.wait();
  ASSERT_TRUE(status);
  EXPECT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 1);
}

}  // namespace
}  // namespace kavor

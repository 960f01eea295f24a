// The installed-apps service and controller over a fake flatpak tool: a script that answers
// "list" from a file and, for "run", records its arguments and waits until the test closes the app.
#include <gtest/gtest.h>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include "app/common/orvo_error.h"
#include "app/device/orvo_linux_apps.h"
#include "tests/support/orvo_test_files.h"
#include "tests/support/orvo_wait.h"

namespace {

using orvo::test::contentOf;
using orvo::test::waitUntil;

// Joins each app into id=title, so one comparison covers the ids, the titles and the order.
QStringList appTitles(const QList<OrvoLinuxApp>& apps) {
  QStringList out;
  for (const OrvoLinuxApp& app : apps) out << app.id + QLatin1Char('=') + app.title;
  return out;
}

// Each line is id, name and architecture with tabs between them. Lines with a missing field,
// another architecture or a malformed id are dropped without failing the rest. Two ids get a fixed
// title instead of the name that was printed, and a repeated id keeps its first line.
TEST(LinuxAppsParseTest, KeepsOnlyValidAarch64AppsOncePerIdSortedByTitle) {
  const struct {
    const char* name;
    QString output;
    QStringList apps;
  } cases[] = {
      {"one app", "org.example.App\tExample\taarch64\n", {"org.example.App=Example"}},
      {"another architecture", "org.example.App\tExample\tx86_64\n", {}},
      {"fields trimmed", "  org.example.App \t Example \t aarch64 \r\n", {"org.example.App=Example"}},
      {"the browser", "org.gnome.Epiphany\tThe GNOME Project\taarch64", {"org.gnome.Epiphany=Web Browser"}},
      {"the audio player", "org.gnome.Decibels\tThe GNOME Project\taarch64", {"org.gnome.Decibels=Audio Player"}},
      {"another GNOME app keeps its name", "org.gnome.Maps\tThe GNOME Project\taarch64", {"org.gnome.Maps=The GNOME Project"}},
      {"an empty name is the id", "org.example.Quiet\t\taarch64", {"org.example.Quiet=org.example.Quiet"}},
      {"one dot is not an id", "org.example\tExample\taarch64", {}},
      {"a digit first is not an id", "1org.example.App\tExample\taarch64", {}},
      {"two fields", "org.example.App\tExample", {}},
      {"the first line of an id wins", "org.example.App\tFirst\taarch64\norg.example.App\tSecond\taarch64",
       {"org.example.App=First"}},
      {"sorted by lower-case title", "a.b.Beta\tbeta\taarch64\na.b.Alpha\tAlpha\taarch64\na.b.Zed\tZed\taarch64",
       {"a.b.Alpha=Alpha", "a.b.Beta=beta", "a.b.Zed=Zed"}},
  };
  // In the sorting case, comparing the titles as they stand would give Alpha, Zed, beta, because
  // capital letters have lower codes than small ones. Lower-case comparison gives Alpha, beta,
  // Zed.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(appTitles(OrvoLinuxAppsService::parse(c.output)), c.apps);
  }
}

// The lists are compared in order, so the options must come before the id. One app gets an extra
// environment setting, and the columns asked for are in the order that parse expects.
TEST(LinuxAppsParseTest, RunArguments) {
  EXPECT_EQ(OrvoLinuxAppsService::runArguments(QStringLiteral("org.gnome.Decibels")),
            (QStringList{"run", "--env=GSK_RENDERER=cairo", "--arch=aarch64", "org.gnome.Decibels"}));
  EXPECT_EQ(OrvoLinuxAppsService::runArguments(QStringLiteral("org.example.App")),
            (QStringList{"run", "--arch=aarch64", "org.example.App"}));
  EXPECT_EQ(OrvoLinuxAppsService::listArguments(),
            (QStringList{"list", "--app", "--columns=application:full,name:full,arch"}));
}

// The fake tool in a folder of its own.
class FakeFlatpak {
 public:
  // The script answers list by noting its arguments and printing the apps file. For anything else
  // it notes the arguments and looks for the closed file every 0.01 s, then exits with the number
  // in it. A test can thus hold an app open, change the list meanwhile and choose how the app
  // ends.
  FakeFlatpak() {
    QFile script(tool());
    EXPECT_TRUE(script.open(QIODevice::WriteOnly));
    script.write(QStringLiteral("#!/bin/sh\n"
                                "dir='%1'\n"
                                "if [ \"$1\" = list ]; then\n"
                                "  echo \"$@\" > \"$dir/list-args\"\n"
                                "  [ -e \"$dir/list-fails\" ] && exit 1\n"
                                "  cat \"$dir/apps\"; exit 0\n"
                                "fi\n"
                                "echo \"$@\" > \"$dir/run-args\"\n"
                                "while [ ! -e \"$dir/closed\" ]; do sleep 0.01; done\n"
                                "exit \"$(cat \"$dir/closed\")\"\n")
                     .arg(dir_.path())
                     .toUtf8());
    // Closed before use, since Linux refuses to execute a file that is still open for writing.
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setApps("org.example.App\tExample\taarch64\n");
  }
  QString tool() const { return dir_.path() + QStringLiteral("/flatpak"); }
  QString file(const char* name) const { return dir_.path() + QLatin1Char('/') + QLatin1String(name); }
  void setApps(const QByteArray& lines) const { put("apps", lines); }
  void put(const char* name, const QByteArray& bytes) const {
    QFile out(file(name));
    EXPECT_TRUE(out.open(QIODevice::WriteOnly | QIODevice::Truncate));
    out.write(bytes);
  }
  // Lets a running app end with the code.
  void close(int code) const { put("closed", QByteArray::number(code)); }

 private:
  QTemporaryDir dir_;
};

QString appsFailure(QCoro::Task<void>&& task) {
  try {
    orvo::test::waitFor(std::move(task));
  } catch (const OrvoError& error) {
    return error.message();
  }
  return QStringLiteral("(no failure)");
}

TEST(LinuxAppsServiceTest, LaunchRefusesBadAndUnknownIdsBeforeRunning) {
  FakeFlatpak flatpak;
  OrvoLinuxAppsService service(flatpak.tool());
  EXPECT_EQ(appTitles(orvo::test::waitFor(service.listInstalled())), QStringList{"org.example.App=Example"});
  // echo joins the arguments with spaces, so they appear on one line here.
  EXPECT_EQ(contentOf(flatpak.file("list-args")), QByteArray("list --app --columns=application:full,name:full,arch\n"));
  EXPECT_EQ(appsFailure(service.launch(QStringLiteral("org.example"))), QStringLiteral("Invalid Linux application identifier"));
  // This id has the right form but is not in the list, so the refusal comes from asking the tool
  // and not from the form check.
  EXPECT_EQ(appsFailure(service.launch(QStringLiteral("org.example.Other"))),
            QStringLiteral("This app is not installed on the phone."));
  // contentOf gives this text for a file that is not there, which shows that neither refused
  // launch reached run.
  EXPECT_EQ(contentOf(flatpak.file("run-args")), QByteArray("<missing>"));
  OrvoLinuxAppsService missing(flatpak.file("none"));
  EXPECT_EQ(appsFailure(missing.launch(QStringLiteral("org.example.App"))),
            QStringLiteral("Linux Apps is available on the native Quorrel."));
}

TEST(LinuxAppsControllerTest, ALaunchWaitsForTheAppAndRefreshesTheList) {
  FakeFlatpak flatpak;
  OrvoAppsController controller(std::make_shared<OrvoLinuxAppsService>(flatpak.tool()));
  int changes = 0;
  QObject::connect(&controller, &OrvoAppsController::changed, [&] { ++changes; });
  EXPECT_TRUE(controller.apps().isEmpty()) << "nothing lists the apps before a launch";
  const OrvoLinuxApp app{QStringLiteral("org.example.App"), QStringLiteral("Example"), QString()};
  // The call runs as far as its first wait before it returns, so the state and the message are
  // already set without handling events.
  auto launching = controller.launch(app);
  EXPECT_TRUE(controller.launching());
  EXPECT_EQ(controller.message(), QStringLiteral("Opening Example. Close the app to return to Velmor OS."));
  ASSERT_TRUE(waitUntil([&] { return contentOf(flatpak.file("run-args")) == "run --arch=aarch64 org.example.App\n"; }));
  auto second = controller.launch(OrvoLinuxApp{QStringLiteral("org.example.Two"), QStringLiteral("Two"), QString()});
  EXPECT_TRUE(second.isReady()) << "a second launch while one runs does nothing";
  EXPECT_EQ(controller.message(), QStringLiteral("Opening Example. Close the app to return to Velmor OS."));

  // Changed while the app is still open, so that the second app can be found by the listing that
  // follows the app's end.
  flatpak.setApps("org.example.App\tExample\taarch64\norg.example.Zed\tZed\taarch64\n");
  flatpak.close(0);
  orvo::test::waitFor(std::move(launching));
  EXPECT_FALSE(controller.launching());
  EXPECT_FALSE(controller.message().has_value());
  EXPECT_EQ(appTitles(controller.apps()), (QStringList{"org.example.App=Example", "org.example.Zed=Zed"}));
  EXPECT_EQ(changes, 3);  // opening, the new list, the end

  const int before = changes;
  orvo::test::waitFor(controller.refresh());
  EXPECT_EQ(changes, before) << "the same list does not notify";
}

TEST(LinuxAppsControllerTest, FailuresEndInTheirSentencesAndTheListMessageIsSetOnce) {
  FakeFlatpak flatpak;
  OrvoAppsController controller(std::make_shared<OrvoLinuxAppsService>(flatpak.tool()));
  // Written before the launch: the app ends at once with exit code 1, which counts as a failure to
  // open.
  flatpak.close(1);
  orvo::test::waitFor(controller.launch(OrvoLinuxApp{QStringLiteral("org.example.App"), QStringLiteral("Example"), QString()}));
  EXPECT_EQ(controller.message(), QStringLiteral("Could not open Example."));

  OrvoAppsController noTool(std::make_shared<OrvoLinuxAppsService>(flatpak.file("none")));
  QStringList seen;
  QObject::connect(&noTool, &OrvoAppsController::changed, [&] { seen << noTool.message().value_or(QString()); });
  orvo::test::waitFor(noTool.launch(OrvoLinuxApp{QStringLiteral("org.example.App"), QStringLiteral("Example"), QString()}));
  EXPECT_EQ(noTool.message(), QStringLiteral("Could not read installed Linux apps."));
  // There are three notifications but two different messages: the opening, the failed listing, and
  // the end of the launch, which keeps the listing's message instead of clearing it or blaming the
  // app.
  EXPECT_EQ(seen, (QStringList{"Opening Example. Close the app to return to Velmor OS.",
                               "Could not read installed Linux apps.", "Could not read installed Linux apps."}));
  const qsizetype notified = seen.size();
  orvo::test::waitFor(noTool.refresh());
  EXPECT_EQ(seen.size(), notified) << "a repeated listing failure does not notify again";
}

TEST(LinuxAppsControllerTest, NothingNotifiesAfterDispose) {
  FakeFlatpak flatpak;
  OrvoAppsController controller(std::make_shared<OrvoLinuxAppsService>(flatpak.tool()));
  int changes = 0;
  QObject::connect(&controller, &OrvoAppsController::changed, [&] { ++changes; });
  auto launching = controller.launch(OrvoLinuxApp{QStringLiteral("org.example.App"), QStringLiteral("Example"), QString()});
  // The opening has been notified by the time launch returns, so further changes can be measured
  // from 1.
  ASSERT_EQ(changes, 1);
  controller.dispose();
  flatpak.close(0);
  orvo::test::waitFor(std::move(launching));
  EXPECT_EQ(changes, 1);
  // The tool would still list one app, so an empty list shows that the end of the launch stored
  // nothing after dispose.
  EXPECT_TRUE(controller.apps().isEmpty());
  orvo::test::waitFor(controller.launch(OrvoLinuxApp{QStringLiteral("org.example.App"), QStringLiteral("Example"), QString()}));
  EXPECT_EQ(changes, 1);
}

}  // namespace

// SPDX-License-Identifier: MIT
// The built application as a process of its own, on Qt's offscreen platform:
// a start that cannot open its database or its "downloads" folder (or
// whose lock folder has no room) ends the process with a failure code, the
// stop signals end it in every state, an ordinary user needs no Firebird
// settings of their own, and failures that the window has no place for
// reach the standard error stream.
#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_process.h"
#include "engine/db/tidewell_compability.h"
#include "engine/net/http_auth.h"
#include "support/firebird_test_database.h"
#include "support/firebird_test_server.h"
#include "support/small_file_system.h"
#include "support/tcp_relay.h"
#include "support/test_http_server.h"

namespace larkspur::testing {
namespace {

using testing_support::HttpConnection;
using testing_support::RecordedRequest;
using testing_support::TestHttpServer;

// The user the application runs as in the tests of an ordinary user: as
// root, "nobody"; otherwise the test's own user, who is ordinary already.
uid_t OrdinaryUser() { return ::geteuid() == 0 ? 65534 : 0; }

std::string Rss(const std::string& items) {
  return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>t</title>"
         "<link>http://example.org/</link><description>d</description>" +
         items + "</channel></rss>";
}

void ServeRss(TestHttpServer& server, const std::string& path, const std::string& items) {
  server.Handle(path, [rss = Rss(items)](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "application/rss+xml"}}, rss));
  });
}

// The line of text that holds needle; empty when none does.
std::string LineWith(const std::string& text, const std::string& needle) {
  const size_t at = text.find(needle);
  if (at == std::string::npos) return "";
  const size_t begin = text.rfind('\n', at);
  const size_t end = text.find('\n', at);
  return text.substr(begin == std::string::npos ? 0 : begin + 1,
                     end == std::string::npos ? std::string::npos : end - (begin == std::string::npos ? 0 : begin + 1));
}

// A socket that takes connections and never answers them.
class SilentListener {
 public:
  SilentListener() {
    socket_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(socket_, reinterpret_cast<sockaddr*>(&address), size) == 0 && ::listen(socket_, 8) == 0 &&
        ::getsockname(socket_, reinterpret_cast<sockaddr*>(&address), &size) == 0)
      port_ = ntohs(address.sin_port);
  }
  ~SilentListener() { ::close(socket_); }
  int Port() const { return port_; }
  // A connection waits to be taken.
  bool Called() const {
    pollfd waiting{socket_, POLLIN, 0};
    return ::poll(&waiting, 1, 0) == 1;
  }

 private:
  int socket_ = -1;
  int port_ = 0;
};

std::string SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::to_string(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
}

// A port on which nothing listens: taken, then given back.
int UnusedPort() {
  SilentListener taken;
  return taken.Port();
}

// The README's recipe for a mistyped address: its command line and the
// statements typed at isql's prompts.
struct ReadmeRecipe {
  std::string command;
  std::string statements;
};

ReadmeRecipe ReadReadmeRecipe() {
  std::istringstream readme(ReadFile(std::string(TIDEWELL_TESTS_DIR) + "/../README.md"));
  ReadmeRecipe recipe;
  for (std::string line; std::getline(readme, line);) {
    if (line.rfind("    ", 0) != 0) continue;
    const std::string text = line.substr(4);
    if (recipe.command.empty() && text.find("isql-fb -user SYSDBA") != std::string::npos) recipe.command = text;
    if (!recipe.command.empty() && (text.rfind("SQL> ", 0) == 0 || text.rfind("CON> ", 0) == 0))
      recipe.statements += text.substr(5) + "\n";
  }
  return recipe;
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Runs "sh -c command" in folder as the user (0: the test's own), its input
// read from inputFile and its output, both streams, written to outputFile;
// its exit code, -1 when it did not end by itself.
int RunShellAs(const std::string& command, const std::string& folder, const std::vector<std::string>& environment,
               const std::string& inputFile, const std::string& outputFile, uid_t user) {
  const int input = ::open(inputFile.c_str(), O_RDONLY | O_CLOEXEC);
  const int output = ::open(outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (input < 0 || output < 0) return -1;
  std::vector<char*> envp;
  for (const std::string& entry : environment) envp.push_back(const_cast<char*>(entry.c_str()));
  envp.push_back(nullptr);
  const char* argv[] = {"/bin/sh", "-c", command.c_str(), nullptr};
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 || ::dup2(output, STDERR_FILENO) < 0 ||
        ::chdir(folder.c_str()) != 0)
      ::_exit(126);
    if (user > 0 && (::setgroups(0, nullptr) != 0 || ::setgid(user) != 0 || ::setuid(user) != 0)) ::_exit(126);
    ::execve(argv[0], const_cast<char* const*>(argv), envp.data());
    ::_exit(127);
  }
  ::close(input);
  ::close(output);
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid) return -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs sql on the database file of an application that has ended; the
// first column of the first row when it selects.
int64_t QueryEndedAppsDatabase(const std::string& file, const std::string& sql) {
  testing_support::UsePrivateFirebirdLockFolder();
  tidewell::TDbConnWrapper connection;
  connection.SetDBFileName(file);
  connection.SetUser("SYSDBA");
  connection.SetCharSet("UTF8");
  connection.SetSQLDialect(3);
  connection.Connect();
  int64_t value = -1;
  testing_support::RunStatement(connection, sql, [&](tidewell::TQueryWrapper& row) {
    if (sql.rfind("select", 0) == 0 && !row.Eof()) value = row.Fields(0).AsInt64();
  });
  connection.Disconnect();
  return value;
}

class StartupProcessTest : public AppProcessTest {};

TEST_F(StartupProcessTest, AFolderInPlaceOfTheDatabaseEndsTheApplicationWithAFailureCode) {
  std::filesystem::create_directories(programFolder + "/rssengine.fdb");
  auto app = Start("first.err");
  ExpectFailedStartEnds(*app, "rssengine.fdb");
  if (!TestDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
  TestDisplay display;
  ASSERT_FALSE(display.Name().empty());
  auto shown = Start("shown.err", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", display.Name()}});
  ExpectFailedStartEndsOnSignal(*shown, SIGTERM, "rssengine.fdb");
}

// The settings exported by regedit 5: UTF-16LE with a byte-order mark and
// CR LF line ends. The show they name is subscribed and fetched.
TEST_F(StartupProcessTest, SettingsWrittenInUtf16AsRegeditExportsThemSubscribeTheirShows) {
  TestHttpServer server;
  ServeRss(server, "/feed.xml", "<item><title>One</title></item>");
  SetMisc("subscribefeed0", server.Url("/feed.xml"));
  std::string settingsFile;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.File("config")))
    if (entry.path().extension() == ".reg") settingsFile = entry.path();
  ASSERT_FALSE(settingsFile.empty());
  std::string utf16 = "\xFF\xFE";
  for (const char c : ReadFile(settingsFile)) {
    if (c == '\n') utf16 += std::string("\r\0", 2);
    utf16 += c;
    utf16 += '\0';
  }
  std::ofstream(settingsFile, std::ios::binary | std::ios::trunc) << utf16;
  auto app = Start("utf16.err");
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/feed.xml") > 0 || !app->Running(); }));
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  app->Signal(SIGTERM);
  EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
}

TEST_F(StartupProcessTest, AFileInPlaceOfTheDownloadsFolderEndsTheStartWithItsReason) {
  std::ofstream(programFolder + "/downloads") << "not a folder";
  auto app = Start("first.err");
  ExpectFailedStartEnds(*app, "The folder for downloads cannot be used: " + programFolder);
}

// The engine's lock files (mapped into memory) on a file system filled to
// its last block: a first and a later start say so and end, where they died
// of SIGBUS, and the database is left as it was.
TEST_F(StartupProcessTest, AFullFileSystemUnderTheLockFolderEndsTheStartWithItsReasonAndKeepsTheDatabase) {
  testing_support::SmallFileSystem small(8 << 20);
  if (!small.Mounted()) GTEST_SKIP() << small.SkipReason();
  TestHttpServer server;
  ServeRss(server, "/feed.xml", "");
  SetMisc("subscribefeed0", server.Url("/feed.xml"));
  const std::string locks = small.Path() + "locks";
  const std::string reason = "No space left on device for the database engine's lock files in \"" + locks + "\"";
  const std::string database = programFolder + "/rssengine.fdb";

  small.Fill();
  auto first = Start("first.err", {{"FIREBIRD_LOCK", locks}});
  ExpectFailedStartEnds(*first, reason);
  EXPECT_FALSE(std::filesystem::exists(database));

  small.Empty();
  auto made = Start("made.err", {{"FIREBIRD_LOCK", locks}});
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/feed.xml") > 0 || !made->Running(); }));
  ASSERT_TRUE(made->Running()) << made->ErrorOutput();
  made->Signal(SIGTERM);
  ASSERT_EQ(made->WaitForExitCode(), 0) << made->ErrorOutput();
  const std::string before = ReadFile(database);

  small.Fill();
  auto later = Start("later.err", {{"FIREBIRD_LOCK", locks}});
  ExpectFailedStartEnds(*later, reason);
  EXPECT_TRUE(ReadFile(database) == before) << "the database changed";
}

// The lock folder's check asks for what the lock files still lack: a first
// start with room for them, and a start after a kill -9 whose lock files
// kept their blocks, both run (they hand the episode over).
TEST_F(StartupProcessTest, AStartWithRoomForWhatTheLockFilesStillNeedRuns) {
  testing_support::SmallFileSystem small(8 << 20);
  if (!small.Mounted()) GTEST_SKIP() << small.SkipReason();
  TestHttpServer server;
  ServeRss(server, "/feed.xml",
           "<item><title>One</title><enclosure url=\"" + server.Url("/one.mp3") + "\" type=\"audio/mpeg\"/></item>");
  server.Handle("/one.mp3", [](const RecordedRequest&, HttpConnection& c) { c.Wait(kProcessWaitSeconds * 1000); });
  SetMisc("subscribefeed0", server.Url("/feed.xml"));
  const std::string locks = small.Path() + "locks";
  for (const auto& [name, free] : {std::pair{"first", 5 << 20}, std::pair{"restart", 2 << 20}}) {
    small.Empty();
    small.Fill(free);
    RecordProperty(std::string(name) + "_free_bytes", std::to_string(small.FreeBytes()));
    auto app = Start(name, {{"FIREBIRD_LOCK", locks}});
    const size_t handed = server.RequestCount("/one.mp3");
    EXPECT_TRUE(WaitFor([&] { return server.RequestCount("/one.mp3") > handed || !app->Running(); }));
    EXPECT_TRUE(app->Running()) << name << ": " << app->ErrorOutput();
    app->Signal(SIGKILL);
    app->WaitForExitCode();
  }
}

TEST_F(StartupProcessTest, ASecondInstanceInTheSameFolderEndsWhileTheFirstRunsOnUntilStopped) {
  TestHttpServer server;
  ServeRss(server, "/feed.xml", "");
  SetMisc("subscribefeed0", server.Url("/feed.xml"));
  auto first = Start("first.err");
  ASSERT_TRUE(first->Started());
  // The first instance has its database open once it fetched its feed.
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/feed.xml") > 0 || !first->Running(); }));
  ASSERT_TRUE(first->Running()) << first->ErrorOutput();

  auto second = Start("second.err");
  ExpectFailedStartEnds(*second, "rssengine.fdb");

  ASSERT_TRUE(first->Running()) << first->ErrorOutput();
  // Twice, as timeout(1) does (the program, then its group): still one orderly close.
  first->Signal(SIGTERM);
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitForExitCode(), 0) << first->ErrorOutput();
}

// Debian's Firebird keeps its default lock folder to its own group: a user
// outside it starts without any Firebird setting, the engine's files go to
// the user's runtime folder, and all of the user's processes share them.
TEST_F(StartupProcessTest, AnOrdinaryUserStartsWithoutFirebirdSettingsAndASecondStartIsStillRefused) {
  TestHttpServer server;
  ServeRss(server, "/feed.xml", "");
  SetMisc("subscribefeed0", server.Url("/feed.xml"));
  const std::string runtime = folder.File("run");
  const std::string ownLocks = folder.File("own-locks");
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(ownLocks);
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
  const uid_t ordinary = OrdinaryUser();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    if (ordinary > 0) {
      ASSERT_EQ(::chown(entry.path().c_str(), ordinary, ordinary), 0) << entry.path();
    }
  }
  const std::map<std::string, std::string> user{
      {"FIREBIRD_LOCK", ""}, {"FIREBIRD_TMP", ""}, {"XDG_RUNTIME_DIR", runtime}, {"HOME", folder.File("home")}};

  auto first = Start("first.err", user, ordinary);
  ASSERT_TRUE(first->Started());
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/feed.xml") > 0 || !first->Running(); }));
  ASSERT_TRUE(first->Running()) << first->ErrorOutput();
  EXPECT_TRUE(std::filesystem::exists(runtime + "/larkspur-firebird/fb_init"));

  auto second = Start("second.err", user, ordinary);
  ExpectFailedStartEnds(*second, "rssengine.fdb");
  first->Signal(SIGTERM);
  EXPECT_EQ(first->WaitForExitCode(), 0) << first->ErrorOutput();

  // A lock folder that the user names wins.
  auto third = Start("third.err", {{"FIREBIRD_LOCK", ownLocks}, {"HOME", folder.File("home")}}, ordinary);
  ASSERT_TRUE(WaitFor([&] { return std::filesystem::exists(ownLocks + "/fb_init") || !third->Running(); }));
  ASSERT_TRUE(third->Running()) << third->ErrorOutput();
  third->Signal(SIGTERM);
  EXPECT_EQ(third->WaitForExitCode(), 0) << third->ErrorOutput();
}

// The README's way to correct a mistyped address works as written for the
// user who runs the application, on a machine whose Firebird lock folder
// belongs to Firebird's group: the next start fetches the corrected address.
TEST_F(StartupProcessTest, TheReadmesRecipeCorrectsAMistypedAddressAsTheUserWhoRunsTheApplication) {
  if (::access("/usr/bin/isql-fb", X_OK) != 0) GTEST_SKIP() << "isql-fb (firebird3.0-utils) is not installed";
  const ReadmeRecipe recipe = ReadReadmeRecipe();
  ASSERT_FALSE(recipe.command.empty());
  ASSERT_NE(recipe.statements.find("https://exmaple.org/podcast.rss"), std::string::npos) << recipe.statements;
  TestHttpServer server;
  ServeRss(server, "/podcast.rss", "");
  const std::string mistyped = server.Url("/podcst.rss");
  SetMisc("subscribefeed0", mistyped);
  const std::string runtime = folder.File("run");
  const std::string checkout = folder.File("checkout");
  std::filesystem::create_directories(runtime);
  std::filesystem::create_directories(folder.File("home"));
  std::filesystem::create_directories(checkout + "/build");
  std::filesystem::create_directory_symlink(programFolder, checkout + "/build/app");
  std::filesystem::permissions(folder.Path(), std::filesystem::perms::owner_all | std::filesystem::perms::group_exec |
                                                  std::filesystem::perms::others_exec);
  const uid_t ordinary = OrdinaryUser();
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder.Path())) {
    if (ordinary > 0) {
      ASSERT_EQ(::lchown(entry.path().c_str(), ordinary, ordinary), 0) << entry.path();
    }
  }
  const std::map<std::string, std::string> user{
      {"FIREBIRD_LOCK", ""}, {"FIREBIRD_TMP", ""}, {"XDG_RUNTIME_DIR", runtime}, {"HOME", folder.File("home")}};
  auto first = Start("first.err", user, ordinary);
  ASSERT_TRUE(first->Started());
  ASSERT_TRUE(WaitFor([&] { return server.RequestCount("/podcst.rss") > 0 || !first->Running(); }));
  first->Signal(SIGTERM);
  ASSERT_EQ(first->WaitForExitCode(), 0) << first->ErrorOutput();

  std::string statements = recipe.statements;
  ReplaceAll(statements, "https://exmaple.org/podcast.rss", mistyped);
  ReplaceAll(statements, "https://example.org/podcast.rss", server.Url("/podcast.rss"));
  std::ofstream(folder.File("statements.sql")) << statements;
  const int code = RunShellAs(recipe.command, checkout, EnvironmentWith(user), folder.File("statements.sql"),
                              folder.File("isql.out"), ordinary);
  const std::string output = ReadFile(folder.File("isql.out"));
  EXPECT_EQ(code, 0) << output;
  EXPECT_EQ(output.find("failed"), std::string::npos) << output;
  EXPECT_EQ(output.find("Statement"), std::string::npos) << output;

  auto second = Start("second.err", user, ordinary);
  ASSERT_TRUE(second->Started());
  EXPECT_TRUE(WaitFor([&] { return server.RequestCount("/podcast.rss") > 0 || !second->Running(); }))
      << second->ErrorOutput();
  EXPECT_GT(server.RequestCount("/podcast.rss"), 0u) << output;
  second->Signal(SIGTERM);
  EXPECT_EQ(second->WaitForExitCode(), 0) << second->ErrorOutput();
}

// A first start whose settings name two lists that share ten feeds (both
// merged at once by two workers) subscribes each address once and
// downloads each episode once.
TEST_F(StartupProcessTest, TwoListsInTheSettingsThatShareFeedsSubscribeEachAddressOnce) {
  TestHttpServer server;
  std::string first, second;
  for (int i = 0; i < 30; ++i) {
    const std::string feed = "/feeds/" + std::to_string(i) + ".xml";
    const std::string outline = "<outline text=\"Show " + std::to_string(i) + "\" type=\"rss\" xmlUrl=\"" +
                                server.Url(feed) + "\"/>";
    first += outline;
    if (i % 3 == 0) second += outline;
    char episode[16];
    std::snprintf(episode, sizeof episode, "%02d.mp3", i);
    ServeRss(server, feed,
             "<item><title>One</title><guid>" + std::string(episode) + "</guid><enclosure url=\"" +
                 server.Url(std::string("/media/") + episode) + "\" length=\"5\" type=\"audio/mpeg\"/></item>");
    server.Handle(std::string("/media/") + episode, [](const RecordedRequest&, HttpConnection& c) {
      c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, "audio"));
    });
  }
  const auto serveList = [&](const std::string& path, const std::string& title, const std::string& outlines) {
    const std::string list = "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>" + title +
                             "</title></head><body>" + outlines + "</body></opml>";
    server.Handle(path, [list](const RecordedRequest&, HttpConnection& c) {
      c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "text/x-opml"}}, list));
    });
  };
  serveList("/all.opml", "All shows", first);
  serveList("/some.opml", "Some shows", second);
  SetMisc("subscribefeed0", server.Url("/all.opml"));
  SetMisc("subscribefeed1", server.Url("/some.opml"));
  auto app = Start("first.err");
  ASSERT_TRUE(app->Started());
  // A download still under way is a ".tmp" file that the stop removes.
  const auto finished = [&] {
    const std::vector<std::string> names = Downloads();
    return std::count_if(names.begin(), names.end(), [](const std::string& name) {
      return name.size() < 4 || name.compare(name.size() - 4, 4, ".tmp") != 0;
    });
  };
  ASSERT_TRUE(WaitFor([&] { return finished() >= 30 || !app->Running(); })) << app->ErrorOutput();
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  app->Signal(SIGTERM);
  ASSERT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();

  const std::string database = programFolder + "/rssengine.fdb";
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(*) from feeds where type_<>'OPML'"), 30);
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(distinct link) from feeds where type_<>'OPML'"), 30);
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(*) from feeds2opmlmapping"), 40);
  std::vector<std::string> files = Downloads();
  std::sort(files.begin(), files.end());
  EXPECT_EQ(files.size(), 30u);
  const auto copies = [](const std::string& name) { return name.find("(1)") != std::string::npos; };
  EXPECT_EQ(std::count_if(files.begin(), files.end(), copies), 0);
}

// A list from the settings keeps the settings' interval; shows taken out
// of it are unsubscribed with a word, and come back with their episodes
// when it names them again, a show that moved by 301 too: no row made
// again, no episode fetched again.
TEST_F(StartupProcessTest, ShowsThatLeaveTheSettingsListAndComeBackKeepTheirRowsAndEpisodes) {
  TestHttpServer server;
  std::vector<std::string> outlines;
  for (int i = 1; i <= 4; ++i) {
    const std::string feed = "/feeds/" + std::to_string(i) + ".xml";
    const std::string episode = "/media/" + std::to_string(i) + ".mp3";
    const std::string named = i == 2 ? "/old2.xml" : feed;
    outlines.push_back("<outline text=\"Show " + std::to_string(i) + "\" xmlUrl=\"" + server.Url(named) + "\"/>");
    ServeRss(server, feed,
             "<item><title>One</title><guid>" + episode + "</guid><enclosure url=\"" + server.Url(episode) +
                 "\" length=\"5\" type=\"audio/mpeg\"/></item>");
    server.Handle(episode, [](const RecordedRequest&, HttpConnection& c) {
      c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, "audio"));
    });
  }
  server.Handle("/old2.xml", [&](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(301, "Moved Permanently", {{"Location", server.Url("/feeds/2.xml")}}, ""));
  });
  std::string list;
  server.Handle("/list.opml", [&](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "text/x-opml"}}, list));
  });
  const auto serve = [&](const std::vector<int>& shows) {
    list = "<?xml version=\"1.0\"?><opml version=\"2.0\"><head><title>Shows</title></head><body>";
    for (int show : shows) list += outlines[show - 1];
    list += "</body></opml>";
  };
  const std::string database = programFolder + "/rssengine.fdb";
  SetMisc("subscribefeed0", server.Url("/list.opml"));
  SetMisc("defaultupdateinterval", "45");
  serve({1, 2, 3, 4});
  auto first = Start("first.err");
  const auto finished = [&] {
    const std::vector<std::string> names = Downloads();
    return names.size() == 4 && std::none_of(names.begin(), names.end(), [](const std::string& name) {
             return name.find(".tmp") != std::string::npos;
           });
  };
  ASSERT_TRUE(WaitFor([&] { return finished() || !first->Running(); })) << first->ErrorOutput();
  first->Signal(SIGTERM);
  ASSERT_EQ(first->WaitForExitCode(), 0) << first->ErrorOutput();
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select update_interval from feeds where type_='OPML'"), 45);

  // Read again once its interval has passed, shows 1-3 out, then back.
  const std::string unsubscribed = "no longer names shows it subscribed; unsubscribed until it names them again: ";
  const struct {
    std::vector<int> shows;
    int left;
  } changes[] = {{{4}, 3}, {{1, 2, 3}, 1}};
  for (const auto& change : changes) {
    serve(change.shows);
    QueryEndedAppsDatabase(database, "update feeds set next_feedupdate='2000-01-01' where type_='OPML'");
    auto later = Start("later.err");
    const std::string line = unsubscribed + std::to_string(change.left);
    EXPECT_TRUE(WaitFor([&] { return later->ErrorOutput().find(line) != std::string::npos || !later->Running(); }))
        << later->ErrorOutput();
    EXPECT_NE(LineWith(later->ErrorOutput(), line).find(server.Url("/list.opml")), std::string::npos);
    later->Signal(SIGTERM);
    ASSERT_EQ(later->WaitForExitCode(), 0) << later->ErrorOutput();
  }
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(*) from feeds where type_<>'OPML'"), 4);
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(*) from feeds where link like 'DELMARKED:%'"), 1);
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(*) from articles where deleted=0"), 3);
  EXPECT_EQ(QueryEndedAppsDatabase(database, "select count(*) from enclosures where download_status=2"), 4);
}

// A start that waits for a database server that never answers is not in
// the event loop; a stop signal ends the process all the same, once the
// attach gives up (not through the guard of stop_signals.h).
TEST_F(StartupProcessTest, AStopSignalEndsTheApplicationWhileItWaitsForItsDatabaseServer) {
  SilentListener server;
  ASSERT_GT(server.Port(), 0);
  SetMisc("dblocation", "127.0.0.1/" + std::to_string(server.Port()) + ":/nowhere/rssengine.fdb");
  auto app = Start("first.err");
  ASSERT_TRUE(app->Started());
  ASSERT_TRUE(WaitFor([&] { return server.Called() || !app->Running(); }));
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  const auto signalled = std::chrono::steady_clock::now();
  app->Signal(SIGTERM);
  EXPECT_EQ(app->WaitForExitCode(), 1) << app->ErrorOutput();
  RecordProperty("seconds_to_end", SecondsSince(signalled));
}

// The application's database server stops answering (paused: it takes
// connections, reads nothing) while the application runs idle, or while a
// worker stores a feed there: a stop signal still closes it in order.
TEST_F(StartupProcessTest, AStopSignalClosesTheApplicationWhileItsDatabaseServerAnswersNothing) {
  auto& database = testing_support::FirebirdTestServer::Shared();
  SetMisc("dbusername", database.User());
  SetMisc("dbpassword", database.Password());
  for (const bool workerWaits : {false, true}) {
    SCOPED_TRACE(workerWaits ? "a worker waits on the server" : "idle");
    const std::string data = folder.File(workerWaits ? "worker-data/" : "idle-data/");
    std::filesystem::create_directories(data);
    SetMisc("dblocation", database.DatabaseName(data));
    std::atomic<bool> fetched{false};
    std::atomic<bool> paused{false};
    TestHttpServer http;
    http.Handle("/feed.xml", [&](const RecordedRequest&, HttpConnection& c) {
      fetched = true;
      while (workerWaits && !paused && c.Wait(10)) {
      }
      c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "application/rss+xml"}},
                                      Rss("<item><title>One</title></item>")));
    });
    SetMisc("subscribefeed0", http.Url("/feed.xml"));
    auto app = Start(workerWaits ? "worker.err" : "idle.err");
    const auto stored = [&] {
      tidewell::TDbConnWrapper connection;
      connection.SetDBFileName(database.DatabaseName(data + "rssengine.fdb"));
      connection.SetPassword(database.Password());
      connection.Connect();
      int64_t articles = 0;
      testing_support::RunStatement(connection, "select count(*) from articles",
                                    [&](tidewell::TQueryWrapper& row) { articles = row.Fields(0).AsInt64(); });
      return articles > 0;
    };
    ASSERT_TRUE(WaitFor([&] { return (fetched && (workerWaits || stored())) || !app->Running(); }));
    ASSERT_TRUE(app->Running()) << app->ErrorOutput();
    database.Pause();
    paused = true;
    ASSERT_TRUE(!workerWaits || WaitFor([&] { return database.UnreadRequests() > 0; }));
    const auto signalled = std::chrono::steady_clock::now();
    app->Signal(SIGTERM);
    EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
    RecordProperty(workerWaits ? "seconds_to_close_worker" : "seconds_to_close_idle", SecondsSince(signalled));
    database.Start();
  }
}

TEST_F(StartupProcessTest, FailedFeedsSettingsAndDownloadsAreReportedAndTheOtherFeedsRun) {
  TestHttpServer server;
  ServeRss(server, "/feed.xml",
           "<item><title>One</title><guid>ep1</guid><enclosure url=\"" + server.Url("/gone.mp3") +
               "\" length=\"100\" type=\"audio/mpeg\"/></item>");
  server.Handle("/page.txt", [](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "text/plain"}}, "plain text, no feed"));
  });
  const std::string downServer = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/down.xml";
  // The address too long to be stored comes first: it must not keep the others away.
  SetMisc("subscribefeed0", server.Url("/long.xml?") + std::string(1100, 'a'));
  SetMisc("subscribefeed1", server.Url("/missing.xml"));
  SetMisc("subscribefeed2", server.Url("/page.txt"));
  SetMisc("subscribefeed3", downServer);
  SetMisc("subscribefeed4", server.Url("/feed.xml"));
  auto app = Start("first.err");
  ASSERT_TRUE(app->Started());
  const auto reported = [&](const std::string& needle) {
    return LineWith(app->ErrorOutput(), needle).find("failed") != std::string::npos;
  };
  EXPECT_TRUE(WaitFor([&] {
    return (reported("/missing.xml") && reported("/page.txt") && reported(downServer) && reported("/gone.mp3")) ||
           !app->Running();
  })) << app->ErrorOutput();
  const std::string errors = app->ErrorOutput();
  EXPECT_NE(LineWith(errors, "\"subscribefeed0\"").find("not subscribed"), std::string::npos) << errors;
  EXPECT_NE(LineWith(errors, "/missing.xml").find("Feed "), std::string::npos) << errors;
  EXPECT_NE(LineWith(errors, "/gone.mp3").find("Download of episode"), std::string::npos) << errors;
  EXPECT_EQ(server.RequestCount("/long.xml"), 0u);
  ASSERT_TRUE(app->Running()) << errors;
  app->Signal(SIGTERM);
  EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
}

// What a server wrote reaches the standard error stream with its control
// characters escaped, and a password given in an address never reaches it.
TEST_F(StartupProcessTest, ServerTextIsShownEscapedAndAddressPasswordsNotAtAll) {
  TestHttpServer server;
  server.Handle("/crafted.xml", [](const RecordedRequest&, HttpConnection& c) {
    c.Send("HTTP/1.1 500 \x1b]0;owned\x07\x1b[2J\xc2\x9b" "31m\x7f\r\nContent-Length: 0\r\n\r\n");
  });
  server.Handle("/locked.xml", [](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"m\""}}, ""));
  });
  const std::string withPassword = "http://ann:s3cret@127.0.0.1:" + std::to_string(server.Port());
  SetMisc("subscribefeed0", server.Url("/crafted.xml"));
  SetMisc("subscribefeed1", withPassword + "/locked.xml");
  SetMisc("subscribefeed2", withPassword + "/long.xml?" + std::string(1100, 'a'));
  // A raw "/" in the password: refused, named without it.
  SetMisc("subscribefeed3", "http://ann:s3/cret@127.0.0.1:" + std::to_string(server.Port()) + "/raw.xml");
  auto app = Start("escapes.err");
  ASSERT_TRUE(app->Started());
  const auto reported = [&](const std::string& needle) {
    return LineWith(app->ErrorOutput(), needle).find("failed") != std::string::npos;
  };
  EXPECT_TRUE(WaitFor([&] {
    return (reported("/crafted.xml") && reported("/locked.xml") && !LineWith(app->ErrorOutput(), "raw.xml").empty()) ||
           !app->Running();
  })) << app->ErrorOutput();
  const std::string errors = app->ErrorOutput();
  EXPECT_NE(LineWith(errors, "/crafted.xml").find("500 \\x1B]0;owned\\x07\\x1B[2J\\u009B31m\\x7F"), std::string::npos)
      << errors;
  for (const char* raw : {"\x1b", "\x07", "\x7f", "\xc2\x9b"}) EXPECT_EQ(errors.find(raw), std::string::npos) << errors;
  EXPECT_EQ(errors.find("s3cret"), std::string::npos) << errors;
  EXPECT_NE(LineWith(errors, "\"subscribefeed2\"").find("not subscribed"), std::string::npos) << errors;
  EXPECT_NE(LineWith(errors, "\"subscribefeed3\"").find("percent-encoded"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("cret"), std::string::npos) << errors;
  // The address's credentials were offered to its own server, and refused there.
  const std::string answer = "Basic " + tidewell::THttpAuthChallenge::Base64("ann:s3cret");
  bool offered = false;
  for (const RecordedRequest& r : server.Requests()) offered = offered || r.Header("Authorization") == answer;
  EXPECT_TRUE(offered);
  ASSERT_TRUE(app->Running()) << errors;
  app->Signal(SIGTERM);
  EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
}

// "http://FEEDHOST:PORT/x@OTHERHOST/..." is FEEDHOST:PORT, as libcurl
// connects: the enclosures of a feed with a password written so, directly or
// behind a 301 or a relative 302, come from the feed's own server, and the
// other host (127.0.0.2) is never asked; a feed whose address has an "@" in
// its path after a port is subscribed and its episode downloaded.
TEST_F(StartupProcessTest, AnAtAfterThePortNeverTakesTheFeedsPasswordToAnotherHost) {
  TestHttpServer server;
  TestHttpServer other("127.0.0.2");
  const std::string answer = "Basic " + tidewell::THttpAuthChallenge::Base64("ann:s3cret");
  const auto guard = [&](const std::string& path, const std::string& type, const std::string& body) {
    server.Handle(path, [answer, type, body](const RecordedRequest& r, HttpConnection& c) {
      if (r.Header("Authorization") == answer) {
        c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", type}}, body));
      } else {
        c.Send(TestHttpServer::Response(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"m\""}}, ""));
      }
    });
  };
  const std::string at = "/x@" + other.Url("/").substr(7);  // "/x@127.0.0.2:port/"
  for (const std::string file : {"ep1.mp3", "ep2.mp3", "ep3.mp3"}) {
    guard(at + file, "audio/mpeg", "audio-" + file);
    other.Handle("/" + file, [](const RecordedRequest&, HttpConnection& c) {
      c.Send(TestHttpServer::Response(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"m\""}}, ""));
    });
  }
  server.Handle("/r301.mp3", [&](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(301, "Moved", {{"Location", server.Url(at + "ep2.mp3")}}, ""));
  });
  server.Handle("/r302.mp3", [&](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(302, "Found", {{"Location", at + "ep3.mp3"}}, ""));
  });
  std::string items;
  for (const std::string& url : {server.Url(at + "ep1.mp3"), server.Url("/r301.mp3"), server.Url("/r302.mp3")})
    items += "<item><title>" + url + "</title><guid>" + url + "</guid><enclosure url=\"" + url +
             "\" length=\"11\" type=\"audio/mpeg\"/></item>";
  guard("/members.xml", "application/rss+xml", Rss(items));
  ServeRss(server, "/podcasts/me@home/feed.xml",
           "<item><title>Home</title><guid>home</guid><enclosure url=\"" + server.Url("/media/home.mp3") +
               "\" length=\"5\" type=\"audio/mpeg\"/></item>");
  server.Handle("/media/home.mp3", [](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, "audio"));
  });
  SetMisc("subscribefeed0", "http://ann:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/members.xml");
  SetMisc("subscribefeed1", server.Url("/podcasts/me@home/feed.xml"));
  auto app = Start("at.err");
  ASSERT_TRUE(app->Started());
  const auto finished = [&] {
    const std::vector<std::string> names = Downloads();
    return names.size() == 4 && std::none_of(names.begin(), names.end(), [](const std::string& name) {
             return name.find(".tmp") != std::string::npos;
           });
  };
  EXPECT_TRUE(WaitFor([&] { return finished() || !other.Requests().empty() || !app->Running(); }))
      << app->ErrorOutput();
  const std::string errors = app->ErrorOutput();
  EXPECT_EQ(other.Requests().size(), 0u) << errors;
  EXPECT_EQ(errors.find("s3cret"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("failed"), std::string::npos) << errors;
  EXPECT_EQ(errors.find("not subscribed"), std::string::npos) << errors;
  ASSERT_TRUE(app->Running()) << errors;
  app->Signal(SIGTERM);
  EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
}

// The application's route to its database server drops while a worker
// fetches a feed, and the server then hangs after the handshake of every new
// connection: the worker waits in its attach when a stop signal comes. The
// close leaves that attach, every worker ends, and the process ends in order
// (not by a worker left running, the stop signal's last resort or a crash).
TEST_F(StartupProcessTest, AStopSignalClosesTheApplicationWhileAWorkerAttachesToAServerThatHangs) {
  auto& database = testing_support::FirebirdTestServer::Shared();
  testing_support::TcpRelay relay(database.Port());
  const std::string data = folder.File("held-data/");
  std::filesystem::create_directories(data);
  SetMisc("dbusername", database.User());
  SetMisc("dbpassword", database.Password());
  SetMisc("dblocation", "127.0.0.1/" + std::to_string(relay.Port()) + ":" + data);
  std::atomic<int> fetches{0};
  std::atomic<bool> held{false};
  TestHttpServer http;
  http.Handle("/feed.xml", [&](const RecordedRequest&, HttpConnection& c) {
    // The second fetch waits until the route is gone.
    if (++fetches > 1)
      while (!held && c.Wait(10)) {
      }
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "application/rss+xml"}},
                                    Rss("<item><title>Fetch " + std::to_string(fetches.load()) + "</title></item>")));
  });
  SetMisc("subscribefeed0", http.Url("/feed.xml"));
  SetMisc("subscribefeed1", http.Url("/feed.xml?second"));
  auto app = Start("held.err");
  ASSERT_TRUE(WaitFor([&] { return fetches > 1 || !app->Running(); }));
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  relay.SetHoldingAfterHandshake(true);
  relay.CutEveryConnection();
  held = true;
  ASSERT_TRUE(WaitFor([&] { return relay.Held() > 0 || !app->Running(); }));
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  const auto signalled = std::chrono::steady_clock::now();
  app->Signal(SIGTERM);
  EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
  RecordProperty("seconds_to_close", SecondsSince(signalled));
  EXPECT_EQ(app->ErrorOutput().find("did not stop in time"), std::string::npos) << "every worker ended";
}

// The application runs on a display; its database server then hangs after
// the handshake of every new connection, and the update timer's tick waits
// in its attach when the Close button is clicked: the window takes the click
// and the close ends every thread in order.
TEST_F(StartupProcessTest, TheCloseButtonClosesTheApplicationWhileItsDatabaseServerHangsAfterTheHandshake) {
  if (!TestDisplay::Available()) GTEST_SKIP() << "Xvfb is not installed";
  auto& database = testing_support::FirebirdTestServer::Shared();
  testing_support::TcpRelay relay(database.Port());
  const std::string data = folder.File("button-data/");
  std::filesystem::create_directories(data);
  SetMisc("dbusername", database.User());
  SetMisc("dbpassword", database.Password());
  SetMisc("dblocation", "127.0.0.1/" + std::to_string(relay.Port()) + ":" + data);
  std::atomic<int> fetches{0};
  TestHttpServer http;
  http.Handle("/feed.xml", [&](const RecordedRequest&, HttpConnection& c) {
    ++fetches;
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "application/rss+xml"}},
                                    Rss("<item><title>One</title></item>")));
  });
  SetMisc("subscribefeed0", http.Url("/feed.xml"));
  TestDisplay display;
  ASSERT_FALSE(display.Name().empty());
  auto app = Start("button.err", {{"QT_QPA_PLATFORM", ""}, {"DISPLAY", display.Name()}});
  const auto closeButton = [&] { return display.Click("Podcast Downloader", 530, 170); };
  ASSERT_TRUE(WaitFor([&] { return fetches > 0 || !app->Running(); }));
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  relay.SetHoldingAfterHandshake(true);
  relay.CutEveryConnection();
  // The next tick attaches anew (a minute apart at most).
  const auto attaching = [&] { return relay.Held() > 0 || !app->Running(); };
  ASSERT_TRUE(WaitFor(attaching) || WaitFor(attaching));
  ASSERT_TRUE(app->Running()) << app->ErrorOutput();
  const auto clicked = std::chrono::steady_clock::now();
  ASSERT_TRUE(closeButton());
  EXPECT_EQ(app->WaitForExitCode(), 0) << app->ErrorOutput();
  RecordProperty("seconds_to_close", SecondsSince(clicked));
  EXPECT_EQ(app->ErrorOutput().find("did not stop in time"), std::string::npos) << app->ErrorOutput();
}

}  // namespace
}  // namespace larkspur::testing

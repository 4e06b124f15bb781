// SPDX-License-Identifier: MIT
// What the download reads from the database (known feeds, enclosure owners,
// search feeds) and from the configuration (the proxy).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/net/http_auth.h"
#include "engine/settings/configuration.h"
#include "engine/settings/value_scrambling.h"
#include "support/firebird_test_database.h"
#include "support/temp_folder.h"
#include "support/test_http_server.h"
#include "tests/engine/net/download_test_worker.h"
#include "tests/engine/settings/settings_fixture.h"

namespace tidewell {
namespace {

using testing::DownloadTestWorker;
using testing_support::FirebirdTestDatabase;
using testing_support::HttpConnection;
using testing_support::RecordedRequest;
using testing_support::TestHttpServer;

const std::string kFeed = "<rss version=\"2.0\"><channel><title>Lookups</title></channel></rss>";

// The columns of feeds, articles and enclosures that the download reads.
void CreateTables(FirebirdTestDatabase& db) {
  db.Execute(
      "create table feeds (feed_id integer not null primary key, link varchar(1024), username_ varchar(100), "
      "password_ varchar(200), parentfeed integer, description blob sub_type text, type_ varchar(10))");
  db.Execute("create table articles (id integer not null primary key, feed_id integer)");
  db.Execute(
      "create table enclosures (enclosure_id integer not null primary key, article_id integer, type_ varchar(85), "
      "size_ integer, filelocation varchar(512))");
}

// A feed added by URL is known when a stored feed has the same address:
// in any letter case, with or without credentials; another path is
// another address.
TEST(DownloadLookups, KnownFeedLinkIsFoundByItsAddress) {
  FirebirdTestDatabase db;
  CreateTables(db);
  TestHttpServer server;
  const std::string port = std::to_string(server.Port());
  db.Execute("insert into feeds (feed_id, link) values (1, 'HTTP://127.0.0.1:" + port + "/Feed.XML')");
  DownloadTestWorker worker(55000, 55000, &db.Connection());
  worker.useDatabase = true;
  struct Row {
    std::string url;
    bool known;
  };
  const std::vector<Row> rows = {
      {server.Url("/Feed.XML"), true},
      {"http://ann:secret@127.0.0.1:" + port + "/Feed.XML#top", true},
      {server.Url("/feed.xml"), true},
      {server.Url("/feed.xml/"), false},
  };
  for (const Row& row : rows) {
    DownloadTestWorker::Job job;
    job.url = row.url;
    job.itemId = 0;
    const size_t requestsBefore = server.Requests().size();
    const auto result = worker.Fetch(job);
    EXPECT_TRUE(result.error) << row.url;
    EXPECT_EQ(result.httpCode == 2147483647, row.known) << row.url;
    EXPECT_EQ(server.Requests().size() == requestsBefore, row.known) << row.url;
  }
}

TEST(DownloadLookups, EnclosureUsesItsFeedsLinkAndCredentials) {
  FirebirdTestDatabase db;
  CreateTables(db);
  TestHttpServer server;
  server.Handle("/media/ep.mp3", [](const RecordedRequest& r, HttpConnection& c) {
    if (r.Header("Authorization") == "Basic " + THttpAuthChallenge::Base64("owner:s3cret")) {
      c.Send(TestHttpServer::Response(200, "OK", {}, std::string(2000, 'a')));
    } else {
      c.Send(TestHttpServer::Response(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"r\""}}, ""));
    }
  });
  db.Execute("insert into feeds (feed_id, link, username_, password_) values (3, '" + server.Url("/media/rss.xml") +
             "', 'owner', '" + ScrambleText("s3cret") + "')");
  db.Execute("insert into articles (id, feed_id) values (5, 3)");
  db.Execute("insert into enclosures (enclosure_id, article_id, type_, size_) values (9, 5, 'audio/mpeg', 2000)");
  testing_support::TempFolder folder;
  DownloadTestWorker worker(55000, 55000, &db.Connection());
  worker.useDatabase = true;
  DownloadTestWorker::Job job;
  job.url = "ep.mp3";
  job.kind = TQueueJobTypes::CgetEnclosure;
  job.itemId = 9;
  job.targetFolder = kt::Utf8ToWide(folder.Path());
  const auto result = worker.Fetch(job);
  ASSERT_FALSE(result.error) << result.errorText;
  EXPECT_EQ(kt::WideToUtf8(result.localFileName), folder.File("ep.mp3"));
}

TEST(DownloadLookups, SearchFeedAsksItsRootsTemplateOrLocalhost) {
  FirebirdTestDatabase db;
  CreateTables(db);
  TestHttpServer server;
  server.Handle("/os", [](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {}, kFeed));
  });
  db.Execute("insert into feeds (feed_id, type_, description) values (20, 'OSRCROOT', '" +
             server.Url("/os?q={searchTerms}&c={count}") + "')");
  db.Execute("insert into feeds (feed_id, parentfeed, link, type_) values (21, 20, 'sea level', 'OSRC')");
  db.Execute("insert into feeds (feed_id, parentfeed, link, type_) values (22, 99, 'orphan', 'OSRC')");
  DownloadTestWorker worker(55000, 55000, &db.Connection());
  worker.useDatabase = true;
  DownloadTestWorker::Job job;
  job.url = "http://search.invalid/feed";
  job.itemId = 21;
  job.openSearch = true;
  const auto found = worker.Fetch(job);
  ASSERT_FALSE(found.error) << found.errorText;
  EXPECT_EQ(server.Requests().at(0).target, "/os?q=sea%20level&c=1000");
  job.itemId = 22;
  const auto orphan = worker.Fetch(job);
  EXPECT_TRUE(orphan.error);
  EXPECT_EQ(server.Requests().size(), 1u);
}

using DownloadSettings = SettingsFixture;

TEST_F(DownloadSettings, ProxyComesFromTheConfiguration) {
  TestHttpServer proxy;
  WriteKey(UserKeyFile(), "\"proxyEnabled\"=dword:00000001\n\"proxyserver\"=\"127.0.0.1\"\n\"proxyport\"=dword:" +
                              [&] {
                                char hex[9];
                                std::snprintf(hex, sizeof hex, "%08x", proxy.Port());
                                return std::string(hex);
                              }() +
                              "\n\"bypassProxyForAddresses\"=\"*.local\"\n");
  proxy.Handle("/feed.xml", [](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {}, kFeed));
  });
  TConfiguration configuration(Bases());
  configuration.LoadFromKeys(kApplicationLines);
  ASSERT_TRUE(configuration.ProxyEnabled());
  DownloadTestWorker worker(55000, 55000, nullptr, &configuration);
  const auto result = worker.Fetch("http://feeds.invalid/feed.xml");
  ASSERT_FALSE(result.error) << result.errorText;
  EXPECT_EQ(proxy.Requests().at(0).target, "http://feeds.invalid/feed.xml");
}

}  // namespace
}  // namespace tidewell

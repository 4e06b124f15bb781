// SPDX-License-Identifier: MIT
// The engine with its own feed workers, a real database and a real HTTP
// server: a feed is subscribed, fetched and stored, and its enclosure
// downloaded.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "engine/feeds/tidewell_worker_text.h"
#include "engine/net/http_auth.h"
#include "engine/settings/value_scrambling.h"
#include "engine/tidewell.h"
#include "engine/tidewell_date.h"
#include "platform/file_ops.h"
#include "platform/main_loop.h"
#include "support/engine_fixture.h"
#include "toolkit/exception.h"
#include "toolkit/wide_string.h"

namespace tidewell {
namespace {

using testing::Downloaded;
using testing::EngineOnDatabase;
using testing::kWaitMs;
using testing_support::HttpConnection;
using testing_support::RecordedRequest;
using testing_support::TestHttpServer;

const std::string kAudio = "ID3 not really an episode, but bytes all the same";

class EngineEndToEndTest : public testing::EngineFixture {
 protected:
  explicit EngineEndToEndTest(bool onServer = false) : EngineFixture({}, onServer) {}
  void ServeFeed() {
    ServeItems("<item><title>Episode one</title><link>http://example.org/1</link><guid>ep1</guid>"
               "<enclosure url=\"" + server.Url("/media/ep1.mp3") + "\" length=\"" + std::to_string(kAudio.size()) +
               "\" type=\"audio/mpeg\"/></item>");
    ServeAudio({"/media/ep1.mp3"});
  }
  // An RSS document of the given items, served at /feed.xml.
  void ServeItems(const std::string& items) {
    ServeDocument("/feed.xml", "application/rss+xml",
                  "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<rss version=\"2.0\"><channel><title>Harbour radio"
                  "</title><link>http://example.org/</link><description>Episodes</description>" + items +
                      "</channel></rss>");
  }
  std::string EpisodeItem(const std::string& guid, const std::string& path, int length) const {
    return "<item><title>" + guid + "</title><guid>" + guid + "</guid><enclosure url=\"" + server.Url(path) +
           "\" length=\"" + std::to_string(length) + "\" type=\"audio/mpeg\"/></item>";
  }
  // Subscribes /feed.xml and runs one pass of it.
  int32_t SubscribeAndFetch() {
    const int32_t feedId = engine.AddFeed(u"", server.Url("/feed.xml"), u"");
    FetchAgain(feedId);
    return feedId;
  }
  void FetchAgain(int32_t feedId) {
    Pass(feedId);
    EXPECT_EQ(processed.back().errCat, TErrorCategory::noErrors) << processed.back().errMsg;
  }
  // The enclosure of the article whose guid is given.
  int32_t EnclosureOf(const std::string& guid) {
    return static_cast<int32_t>(db.QueryInt64(
        "select e.enclosure_id from enclosures e, articles a where e.article_id=a.id and a.guid='" + guid + "'"));
  }
  // Downloads the enclosures into folder and waits for their events.
  void DownloadInto(const std::string& folder, const TDynIntArray& ids) {
    downloaded.clear();
    engine.DownloadEnclosures(ids, kt::Utf8ToWide(folder));
    ASSERT_TRUE(RunUntil([&] { return downloaded.size() >= ids.size() && engine.QueuedJobCount() == 0; }));
    EXPECT_EQ(downloaded.size(), ids.size());
  }
  // What the application does after a pass: every enclosure not yet
  // downloaded is fetched into folder.
  void DownloadNew(const std::string& folder) {
    TDynIntArray ids;
    for (int64_t id = 0;;) {
      id = db.QueryInt64("select min(enclosure_id) from enclosures where download_status=0 and enclosure_id>" +
                         std::to_string(id));
      if (id == 0) break;
      ids.push_back(static_cast<int32_t>(id));
    }
    if (!ids.empty()) DownloadInto(folder, ids);
  }
  // The items the last pass of the feed found new.
  int32_t NewItemsOf(int32_t feedId) const {
    for (auto p = processed.rbegin(); p != processed.rend(); ++p)
      if (p->feedId == feedId) return p->items;
    return -1;
  }
  // Serves kAudio at each path, whatever the query.
  void ServeAudio(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) ServeDocument(path, "audio/mpeg", kAudio);
  }
  std::string Enclosure(const std::string& url) const {
    return "<enclosure url=\"" + url + "\" length=\"" + std::to_string(kAudio.size()) + "\" type=\"audio/mpeg\"/>";
  }
};

// Once with the embedded engine, once through a Firebird server.
class EngineEndToEndOnBothTest : public ::testing::WithParamInterface<bool>, public EngineEndToEndTest {
 protected:
  EngineEndToEndOnBothTest() : EngineEndToEndTest(GetParam()) {}
};

TEST_P(EngineEndToEndOnBothTest, ASubscribedFeedIsFetchedStoredAndItsEnclosureDownloaded) {
  ServeFeed();
  const int32_t feedId = engine.AddFeed(u"", server.Url("/feed.xml"), u"");
  ASSERT_GT(feedId, 0);
  engine.UpdateFeed(feedId);
  ASSERT_TRUE(RunUntil([&] { return !processed.empty(); }));
  EXPECT_EQ(processed[0].feedId, feedId);
  EXPECT_EQ(processed[0].errCat, TErrorCategory::noErrors) << processed[0].errMsg;
  EXPECT_EQ(processed[0].items, 1);
  const std::string feedClause = " where feed_id=" + std::to_string(feedId);
  EXPECT_EQ(db.QueryInt64("select count(*) from articles" + feedClause), 1);
  EXPECT_EQ(db.QueryInt64("select lasthttpcode from feeds" + feedClause), 200);
  const int32_t enclosureId = EnclosureOfFeed(feedId);
  ASSERT_GT(enclosureId, 0);

  // The application makes the folder; the engine only fills it.
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  engine.DownloadEnclosures({enclosureId}, kt::Utf8ToWide(target));
  ASSERT_TRUE(RunUntil([&] { return !downloaded.empty(); }));
  const Downloaded& d = downloaded[0];
  EXPECT_EQ(d.encId, static_cast<uint32_t>(enclosureId));
  EXPECT_EQ(d.errCat, TErrorCategory::noErrors) << d.errMsg;
  EXPECT_EQ(d.url, server.Url("/media/ep1.mp3"));
  const std::string file = kt::WideToUtf8(d.localFileName);
  ASSERT_TRUE(platform::FileExists(file)) << file;
  std::ifstream in(file, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(), kAudio);
  EXPECT_EQ(db.QueryInt64("select download_status from enclosures where enclosure_id=" + std::to_string(enclosureId)),
            2);
  // The job leaves its queue once it has ended.
  EXPECT_TRUE(RunUntil([&] { return engine.QueuedJobCount() == 0; }));
}

INSTANTIATE_TEST_SUITE_P(EmbeddedAndServer, EngineEndToEndOnBothTest, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& info) {
                           return info.param ? "Server" : "Embedded";
                         });

// A user name and password in the address are sent as the credentials of
// that place, and kept where passwords are kept, never in the link.
TEST_F(EngineEndToEndTest, CredentialsInTheAddressAreSentAndKeptOutOfTheLink) {
  const std::string answer = "Basic " + THttpAuthChallenge::Base64("ann:s3cret");
  // Each pass served brings one more article, so that each is processed.
  auto served = std::make_shared<std::atomic<int>>(0);
  server.Handle("/private.xml", [answer, served](const RecordedRequest& r, HttpConnection& c) {
    if (r.Header("Authorization") == answer) {
      std::string items;
      for (int n = 0; n <= served->load(); ++n) {
        items += "<item><title>t</title><guid>m" + std::to_string(n) + "</guid></item>";
      }
      ++*served;
      const std::string rss = "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Members</title>"
                              "<link>http://example.org/</link><description>d</description>" +
                              items + "</channel></rss>";
      c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "application/rss+xml"}}, rss));
    } else {
      c.Send(TestHttpServer::Response(401, "Unauthorized", {{"WWW-Authenticate", "Basic realm=\"m\""}}, ""));
    }
  });
  const std::string address = "http://ann:s3cret@127.0.0.1:" + std::to_string(server.Port()) + "/private.xml";
  const int32_t feedId = engine.AddFeed(u"", address, u"");
  ASSERT_GT(feedId, 0);
  const std::string row = " from feeds where feed_id=" + std::to_string(feedId);
  EXPECT_EQ(db.QueryText("select link" + row), server.Url("/private.xml"));
  EXPECT_EQ(db.QueryText("select username_" + row), "ann");
  EXPECT_EQ(db.QueryText("select password_" + row).find("s3cret"), std::string::npos);
  EXPECT_EQ(UnscrambleText(db.QueryText("select password_" + row)), "s3cret");
  EXPECT_EQ(engine.FindFeedIdByUrl(address), feedId);
  EXPECT_EQ(engine.FindFeedIdByUrl(server.Url("/private.xml")), feedId);

  FetchAgain(feedId);
  FetchAgain(feedId);
  EXPECT_EQ(processed.back().url, server.Url("/private.xml"));
  EXPECT_EQ(served->load(), 2);
  EXPECT_EQ(db.QueryText("select link" + row), server.Url("/private.xml"));
  EXPECT_EQ(UnscrambleText(db.QueryText("select password_" + row)), "s3cret");

  // A row that holds them in its link still sends them, and the pass moves
  // them out of it.
  db.Execute("update feeds set link='" + address + "',username_='',password_='' where feed_id=" +
             std::to_string(feedId));
  FetchAgain(feedId);
  EXPECT_EQ(served->load(), 3);
  EXPECT_EQ(processed.back().url, server.Url("/private.xml"));
  EXPECT_EQ(db.QueryText("select link" + row), server.Url("/private.xml"));
  EXPECT_EQ(UnscrambleText(db.QueryText("select password_" + row)), "s3cret");
}

TEST_F(EngineEndToEndTest, AnEnclosureGoneFromTheServerIsNotQueuedAgainByTheReset) {
  ServeFeed();
  server.Handle("/media/ep1.mp3", [](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(404, "Not Found", {{"Content-Type", "text/plain"}}, "gone"));
  });
  const int32_t feedId = engine.AddFeed(u"", server.Url("/feed.xml"), u"");
  engine.UpdateFeed(feedId);
  ASSERT_TRUE(RunUntil([&] { return !processed.empty(); }));
  const int32_t enclosureId = static_cast<int32_t>(db.QueryInt64("select max(enclosure_id) from enclosures"));
  ASSERT_GT(enclosureId, 0);
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  engine.DownloadEnclosures({enclosureId}, kt::Utf8ToWide(target));
  ASSERT_TRUE(RunUntil([&] { return !downloaded.empty(); }));
  EXPECT_NE(downloaded[0].errCat, TErrorCategory::noErrors);
  ASSERT_TRUE(RunUntil([&] { return engine.QueuedJobCount() == 0; }));
  const std::string row = " from enclosures where enclosure_id=" + std::to_string(enclosureId);
  EXPECT_EQ(db.QueryInt64("select download_status" + row), 3);
  EXPECT_EQ(db.QueryInt64("select lasthttpcode" + row), 404);
  engine.ResetEnclosureDownloads();
  EXPECT_EQ(db.QueryInt64("select download_status" + row), 3);
  engine.ResetEnclosureDownloads({enclosureId});
  EXPECT_EQ(db.QueryInt64("select download_status" + row), 0);
}

// A captive portal answers every address with its login page; a broken
// server with nothing. Neither is the episode, and neither may stand as one.
TEST_F(EngineEndToEndTest, AnAnswerThatIsNoEpisodeFailsAndIsTriedAgainAtTheNextStart) {
  ServeItems(EpisodeItem("portal", "/media/portal.mp3", 10240) + EpisodeItem("empty", "/media/empty.mp3", 10240));
  std::atomic<bool> online{false};
  const std::string loginPage = "<html><body><form action=\"/login\"><input name=\"user\"></form></body></html>";
  server.Handle("/media/portal.mp3", [&](const RecordedRequest&, HttpConnection& c) {
    c.Send(online ? TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, kAudio)
                  : TestHttpServer::Response(200, "OK", {{"Content-Type", "text/html; charset=utf-8"}}, loginPage));
  });
  server.Handle("/media/empty.mp3", [&](const RecordedRequest&, HttpConnection& c) {
    c.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, online ? kAudio : ""));
  });
  SubscribeAndFetch();
  const int32_t portal = EnclosureOf("portal");
  const int32_t empty = EnclosureOf("empty");
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  DownloadInto(target, {portal, empty});
  for (int32_t id : {portal, empty}) {
    const Downloaded* d = EventOf(id);
    ASSERT_NE(d, nullptr) << id;
    EXPECT_EQ(d->errCat, TErrorCategory::ErrHttpGet) << d->errMsg;
    EXPECT_EQ(EnclosureColumn("download_status", id), "3");
    EXPECT_EQ(EnclosureColumn("filelocation", id), "");
  }
  EXPECT_EQ(EventOf(portal)->errMsg,
            "Enclosure download failed !\r\nA web page (text/html) came instead of the announced audio/mpeg");
  EXPECT_EQ(EventOf(empty)->errMsg, "Enclosure download failed !\r\nEmpty answer where the feed announced 10240 bytes");
  EXPECT_EQ(FilesIn(target), std::vector<std::string>{});

  // The next start puts failed downloads back in line; now they come whole.
  engine.ResetEnclosureDownloads();
  EXPECT_EQ(EnclosureColumn("download_status", portal), "0");
  EXPECT_EQ(EnclosureColumn("download_status", empty), "0");
  online = true;
  DownloadInto(target, {portal, empty});
  EXPECT_EQ(EnclosureColumn("download_status", portal), "2");
  EXPECT_EQ(EnclosureColumn("download_status", empty), "2");
  EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"empty.mp3", "portal.mp3"}));
}

// A download that failed for a reason that passes is tried again within the
// run, after the pause a failed feed job gets, a bounded number of times; one
// that the server said is not there, or that brought no episode, stays
// failed until the next start. The clock is moved, the timer's tick called.
TEST_F(EngineEndToEndTest, ADownloadThatFailedForAPassingReasonIsTriedAgainAfterThePause) {
  struct Row {
    std::string guid;
    std::string failure;  // what the server answers while it fails ("reset" resets the line after it)
    bool passes;
    int dueMinutes = TDownloadRetries::kPauseMinutes;  // the later of the pause and the Retry-After
  };
  const std::string partial = "HTTP/1.1 200 OK\r\nContent-Type: audio/mpeg\r\nContent-Length: 10240\r\n\r\nID3";
  const std::string inOneHour = FormatHttpDate(LocalTimeToUTC(Now()) + 60 / 1440.0);
  const std::vector<Row> rows = {
      {"cut", partial, true},
      {"reset", partial, true},
      {"nothing", "", true},
      {"busy", TestHttpServer::Response(503, "Service Unavailable", {}, "later"), true},
      {"gone", TestHttpServer::Response(404, "Not Found", {}, "gone"), false},
      {"portal", TestHttpServer::Response(200, "OK", {{"Content-Type", "text/html"}}, "<html>log in</html>"), false},
      {"down", TestHttpServer::Response(502, "Bad Gateway", {}, "down"), true},  // never comes back
      {"slow", TestHttpServer::Response(408, "Request Timeout", {}, "again"), true},
      {"soon", TestHttpServer::Response(429, "Too Many Requests", {{"Retry-After", "120"}}, "wait"), true},
      {"later", TestHttpServer::Response(429, "Too Many Requests", {{"Retry-After", "3000"}}, "wait"), true, 50},
      {"dated", TestHttpServer::Response(503, "Service Unavailable", {{"Retry-After", inOneHour}}, "wait"), true, 60},
      {"forbidden", TestHttpServer::Response(403, "Forbidden", {{"Retry-After", "60"}}, "no"), false},
  };
  std::atomic<bool> online{false};
  std::string items;
  const auto media = [](const Row& row) { return "/media/" + row.guid + ".mp3"; };
  for (const Row& row : rows) {
    items += EpisodeItem(row.guid, media(row), 10240);
    server.Handle(media(row), [&online, row](const RecordedRequest&, HttpConnection& c) {
      const bool whole = online && row.guid != "down";
      c.Send(whole ? TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, std::string(10240, 'a'))
                   : row.failure);
      if (!whole && row.guid == "reset") c.Reset();
    });
  }
  ServeItems(items);
  SubscribeAndFetch();
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  TDynIntArray ids;
  for (const Row& row : rows) ids.push_back(EnclosureOf(row.guid));
  DownloadInto(target, ids);
  const std::unique_ptr<void, void (*)(void*)> putClockRight(&online, [](void*) { TEST_ShiftClock(0); });
  const auto tickAt = [&](int minutes) {
    TEST_ShiftClock(minutes * 60);
    engine.SmartUpdateTimer();
    ASSERT_TRUE(RunUntil([&] { return engine.QueuedJobCount() == 0; }));
  };
  tickAt(44);
  for (const Row& row : rows) EXPECT_EQ(Fetched(media(row)), 1u) << row.guid;
  online = true;
  tickAt(46);
  for (const Row& row : rows) {
    const bool due = row.passes && row.dueMinutes <= 46;
    EXPECT_EQ(Fetched(media(row)), due ? 2u : 1u) << row.guid;
    const bool arrived = due && row.guid != "down";
    EXPECT_EQ(EnclosureColumn("download_status", EnclosureOf(row.guid)), arrived ? "2" : "3") << row.guid;
  }
  for (int round = 2; round <= 6; ++round) tickAt(46 * round);  // one that keeps failing: its attempts, no more
  EXPECT_EQ(Fetched("/media/down.mp3"), static_cast<size_t>(TDownloadRetries::kAttempts));
  EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"busy.mp3", "cut.mp3", "dated.mp3", "later.mp3",
                                                       "nothing.mp3", "reset.mp3", "slow.mp3", "soon.mp3"}));
}

// A new subscription with a back catalogue: the listener wants the newest
// episode first. Each download worker takes its share newest first (by the
// episode's date, else by its place in the document) and the shares are
// dealt in turn, so the workers together go from the newest back. Which of
// the two workers asks first is the scheduler's: each one's order is checked.
TEST_F(EngineEndToEndTest, ABackCatalogueIsDownloadedNewestFirst) {
  std::map<uint32_t, std::vector<int>> ranksByWorker;
  std::map<std::string, int> rankOfUrl;
  engine.SetOnHttpReqBegin([&](uint32_t thread, int32_t, const std::string& url, TQueueJobTypes kind) {
    if (kind == TQueueJobTypes::CgetEnclosure) ranksByWorker[thread].push_back(rankOfUrl.at(url));
  });
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  const TDateTime newest = LocalTimeToUTC(Now()) - 1;
  struct Case {
    std::string name;
    bool dated;
  };
  for (const Case& c : {Case{"dated", true}, Case{"undated", false}}) {
    SCOPED_TRACE(c.name);
    constexpr int kEpisodes = 40;
    constexpr int kRedated = 25;  // dated the newest, though the document lists it 26th
    std::string items;
    std::vector<int> order;  // the document's items, newest first
    if (c.dated) order.push_back(kRedated);
    for (int i = 0; i < kEpisodes; ++i)
      if (!c.dated || i != kRedated) order.push_back(i);
    for (int i = 0; i < kEpisodes; ++i) {
      const std::string path = "/media/" + c.name + "/" + std::to_string(i) + ".mp3";
      const int daysBack = i == kRedated ? 0 : i + 1;
      items += "<item><title>" + c.name + " " + std::to_string(i) + "</title><guid>" + path + "</guid>" +
               (c.dated ? "<pubDate>" + FormatHttpDate(newest - daysBack) + "</pubDate>" : "") +
               Enclosure(server.Url(path)) + "</item>";
      ServeAudio({path});
      rankOfUrl[server.Url(path)] =
          static_cast<int>(std::find(order.begin(), order.end(), i) - order.begin());
    }
    ServeDocument("/" + c.name + ".xml", "application/rss+xml",
                  "<rss version=\"2.0\"><channel><title>" + c.name + "</title>" + items + "</channel></rss>");
    FetchAgain(engine.AddFeed(u"", server.Url("/" + c.name + ".xml"), u""));
    ranksByWorker.clear();
    DownloadNew(target);
    std::vector<int> all;
    std::string figure;
    for (const RecordedRequest& request : server.Requests())
      if (request.target.rfind("/media/" + c.name + "/", 0) == 0 && figure.size() < 40)
        figure += std::to_string(rankOfUrl.at(server.Url(request.target))) + " ";
    std::cout << c.name << ": the first requests, by rank (0 is the newest): " << figure << "\n";
    ASSERT_EQ(ranksByWorker.size(), 2u);
    for (const auto& [thread, ranks] : ranksByWorker) {
      EXPECT_TRUE(std::is_sorted(ranks.begin(), ranks.end())) << ::testing::PrintToString(ranks);
      EXPECT_LT(ranks.front(), 2) << ::testing::PrintToString(ranks);
      all.insert(all.end(), ranks.begin(), ranks.end());
    }
    EXPECT_EQ(all.size(), static_cast<size_t>(kEpisodes));
  }
}

TEST_F(EngineEndToEndTest, AFileNamedAfterItsUrlLeavesTheQueryOut) {
  ServeItems(EpisodeItem("tracked", "/media/ep.mp3?dest-id=123", static_cast<int>(kAudio.size())));
  ServeAudio({"/media/ep.mp3"});
  SubscribeAndFetch();
  const int32_t enclosure = EnclosureOf("tracked");
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  DownloadInto(target, {enclosure});
  ASSERT_NE(EventOf(enclosure), nullptr);
  EXPECT_EQ(EventOf(enclosure)->errCat, TErrorCategory::noErrors) << EventOf(enclosure)->errMsg;
  EXPECT_EQ(kt::WideToUtf8(EventOf(enclosure)->localFileName), target + "ep.mp3");
  EXPECT_EQ(EnclosureColumn("filelocation", enclosure), target + "ep.mp3");
  EXPECT_EQ(FilesIn(target), std::vector<std::string>{"ep.mp3"});
}

// Private feeds and tracking services sign every fetch anew: the same
// episode comes with another query each time. It stays one row and one
// download, and the row holds the newest (valid) address: also for an item
// whose text changed, one whose only change is the token, enclosures that
// swap places, one whose path changed in its place, a file named by a
// download script whose token changes, and an episode an earlier version had
// stored twice already. A file the publisher replaced is a new row and a new
// download: another script query with another length, a file announced with
// another length under a new token, and, for an item without guid, another
// script query at all.
TEST_F(EngineEndToEndTest, AnEnclosureWhoseTokenChangesAtEveryFetchIsOneRowAndOneDownload) {
  ServeAudio({"/media/ep1.mp3", "/media/ep2.mp3", "/media/extra.mp3", "/media/ep4.mp3", "/show/download.php"});
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  int32_t feedId = 0;
  std::map<std::string, int32_t> rowOf;  // start of the first URL -> enclosure row
  const auto script = [&](int id, int pass) {
    return server.Url("/show/download.php?id=" + std::to_string(id) + "&t=" + std::to_string(pass));
  };
  for (int pass = 1; pass <= 5; ++pass) {
    const std::string token = "?token=" + std::to_string(pass) + "#t";
    const std::string main = Enclosure(server.Url("/media/ep2.mp3" + token));
    const std::string extra = Enclosure(server.Url((pass < 5 ? "/media/extra.mp3" : "/media/v2/extra.mp3") + token));
    // The third episode's file is replaced at the last pass: another id,
    // another length.
    std::string replaced = script(pass < 5 ? 7 : 8, pass);
    replaced = "<enclosure url=\"" + replaced.replace(replaced.find("&t="), 1, "&amp;") + "\" length=\"" +
               (pass < 5 ? std::to_string(kAudio.size()) : "9999") + "\" type=\"audio/mpeg\"/>";
    const std::string longer = "<enclosure url=\"" + server.Url("/media/ep4.mp3" + token) + "\" length=\"" +
                               (pass < 5 ? std::to_string(kAudio.size()) : "9998") + "\" type=\"audio/mpeg\"/>";
    const std::string plays = "<description>Played " + std::to_string(pass) + " times</description>";
    // The first episode's text changes at the third pass; the second's
    // enclosures swap places at the fourth.
    ServeItems("<item><title>One</title><guid>ep1</guid><description>" + std::string(pass < 3 ? "new" : "heard") +
               "</description>" + Enclosure(server.Url("/media/ep1.mp3" + token)) + "</item>" +
               "<item><title>Two</title><guid>ep2</guid>" + (pass == 4 ? extra + main : main + extra) + "</item>" +
               "<item><title>Three</title><guid>ep3</guid>" + replaced + "</item>" +
               "<item><title>Four</title><guid>ep4</guid>" + longer + "</item>" +
               "<item><title>Five</title><link>http://example.org/five</link>" + plays +
               Enclosure(server.Url(pass < 5 ? "/show/download.php?id=501" : "/show/download.php?id=502")) +
               "</item>");
    if (pass == 1) {
      feedId = SubscribeAndFetch();
      for (const std::string path : {"/media/ep1.mp3", "/media/ep2.mp3", "/media/extra.mp3", "/media/ep4.mp3",
                                     "/show/download.php?id=7", "/show/download.php?id=501"})
        rowOf[path] = static_cast<int32_t>(
            db.QueryInt64("select enclosure_id from enclosures where url_ starting with '" + server.Url(path) + "'"));
    } else {
      FetchAgain(feedId);
    }
    DownloadNew(target);
    // What an earlier version left: the episode stored again under the
    // second token, and downloaded again.
    if (pass == 1)
      db.Execute("insert into enclosures(article_id,url_,download_status) select article_id,'" +
                 server.Url("/media/ep1.mp3?token=0") + "',2 from enclosures where enclosure_id=" +
                 std::to_string(EnclosureOf("ep1")));
  }
  // Five's other file, without a guid, is an episode of its own.
  EXPECT_EQ(db.QueryInt64("select count(*) from articles"), 6);
  EXPECT_EQ(db.QueryInt64("select count(*) from enclosures"), 10);
  EXPECT_EQ(db.QueryInt64("select count(*) from enclosures where download_status<>2"), 0);
  EXPECT_EQ(server.Requests().size() - server.RequestCount("/feed.xml"), 9u);
  EXPECT_EQ(FilesIn(target).size(), 9u);
  // Each row took its own file's newest address.
  EXPECT_EQ(EnclosureColumn("url_", rowOf["/media/ep1.mp3"]), server.Url("/media/ep1.mp3?token=5#t"));
  EXPECT_EQ(EnclosureColumn("url_", rowOf["/media/ep2.mp3"]), server.Url("/media/ep2.mp3?token=5#t"));
  EXPECT_EQ(EnclosureColumn("url_", rowOf["/media/extra.mp3"]), server.Url("/media/v2/extra.mp3?token=5#t"));
  EXPECT_EQ(EnclosureColumn("url_", rowOf["/show/download.php?id=7"]), script(7, 4));
  EXPECT_EQ(EnclosureColumn("url_", rowOf["/media/ep4.mp3"]), server.Url("/media/ep4.mp3?token=4#t"));
  EXPECT_EQ(EnclosureColumn("url_", rowOf["/show/download.php?id=501"]), server.Url("/show/download.php?id=501"));
  const auto newRow = [&](const std::string& where) {
    return db.QueryText("select url_ from enclosures where enclosure_id>" + std::to_string(rowOf["/media/ep4.mp3"]) +
                        " and " + where);
  };
  EXPECT_EQ(newRow("size_=9999"), script(8, 5));
  EXPECT_EQ(newRow("size_=9998"), server.Url("/media/ep4.mp3?token=5#t"));
  EXPECT_EQ(newRow("url_ containing 'id=502'"), server.Url("/show/download.php?id=502"));
  for (const std::string fetched : {"/show/download.php?id=7&t=1", "/show/download.php?id=8&t=5", "/media/ep4.mp3?token=1",
                                    "/media/ep4.mp3?token=5", "/show/download.php?id=501", "/show/download.php?id=502"})
    EXPECT_EQ(Fetched(fetched), 1u) << fetched;
}

// Items without a guid are keyed by their texts; a counter or a rotating
// advert in the text must not make a new article (and a new download) of
// the same episode at every pass. Found by its link, or without one by its
// enclosure, the article takes the new text; a new link is a new article.
TEST_F(EngineEndToEndTest, ItemsWithoutAGuidWhoseTextChangesStayTheirArticle) {
  ServeAudio({"/media/a.mp3", "/media/b.mp3", "/media/c.mp3", "/media/d.mp3", "/media/e.mp3", "/media/f.mp3"});
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  auto rss = [&](int pass) {
    const std::string plays = "<description>Played " + std::to_string(pass * 10) + " times</description>";
    return "<item><title>Linked</title><link>http://example.org/a</link>" + plays +
           Enclosure(server.Url("/media/a.mp3")) + "</item><item><title>Bare</title>" + plays +
           Enclosure(server.Url("/media/b.mp3")) + "</item>";
  };
  auto atom = [&](int pass) {
    const std::string ago = "<summary>" + std::to_string(pass) + " hours ago</summary>";
    return "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom radio</title>"
           "<entry><title>Linked</title><link href=\"http://example.org/c\"/>" + ago +
           "<link rel=\"enclosure\" href=\"" + server.Url("/media/c.mp3") + "\"/></entry>"
           "<entry><title>Bare</title>" + ago + "<link rel=\"enclosure\" href=\"" + server.Url("/media/d.mp3") +
           "\"/></entry></feed>";
  };
  int32_t rssFeed = 0, atomFeed = 0;
  for (int pass = 1; pass <= 5; ++pass) {
    ServeDocument("/atom.xml", "application/atom+xml", atom(pass));
    ServeItems(rss(pass));
    if (pass == 1) {
      rssFeed = SubscribeAndFetch();
      atomFeed = engine.AddFeed(u"", server.Url("/atom.xml"), u"");
    } else {
      FetchAgain(rssFeed);
    }
    FetchAgain(atomFeed);
    DownloadNew(target);
  }
  for (int32_t feedId : {rssFeed, atomFeed}) {
    const std::string feed = " where feed_id=" + std::to_string(feedId);
    EXPECT_EQ(db.QueryInt64("select count(*) from articles" + feed), 2) << feedId;
    EXPECT_EQ(db.QueryInt64("select count(*) from enclosures e join articles a on a.id=e.article_id" + feed), 2);
  }
  EXPECT_EQ(db.QueryInt64("select count(*) from articles where title='Linked' and (body containing 'Played 50' or "
                          "summary containing '5 hours')"),
            2);
  EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3"}));

  // An item with a link of its own is new.
  ServeItems(rss(5) + "<item><title>Fresh</title><link>http://example.org/e</link><description>Played 0 "
                      "times</description>" + Enclosure(server.Url("/media/e.mp3")) + "</item>");
  FetchAgain(rssFeed);
  EXPECT_EQ(processed.back().items, 1);
  DownloadNew(target);
  EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3"}));

  // A feed that shows only its latest episode under one link: the next
  // episode's file is no new token of the one downloaded.
  ServeItems("<item><title>Linked</title><link>http://example.org/a</link><description>Next</description>" +
             Enclosure(server.Url("/media/f.mp3")) + "</item>");
  FetchAgain(rssFeed);
  DownloadNew(target);
  EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"a.mp3", "b.mp3", "c.mp3", "d.mp3", "e.mp3", "f.mp3"}));
}

// Small shows list only their newest episode, without guid: every RSS item
// links to the show's page and takes its file from a download script, every
// Atom entry has no id, and "the latest show" sits at one fixed address.
// Followed for five days, each day's episode is an article and a download of
// its own, whatever the listener deleted (an unheard episode in RSS, a heard
// one in Atom); an older episode listed again with a page of its own stays
// its article; the same episode with a new counter stays its article, also
// when deleted, and is not fetched again.
TEST_F(EngineEndToEndTest, LatestOnlyFeedsWithoutGuidsGiveEachEpisodeItsArticleAndDownload) {
  const std::vector<std::string> days = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"};
  ServeAudio({"/show/download.php", "/media/latest.mp3"});
  for (const std::string& day : days) ServeAudio({"/media/" + day + ".mp3"});
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  const std::string home = "http://example.org/show";
  auto script = [&](size_t day) { return server.Url("/show/download.php?id=" + std::to_string(101 + day)); };
  auto rssItem = [&](size_t day, const std::string& link, const std::string& plays) {
    const std::string weekday[] = {"Mon", "Tue", "Wed", "Thu", "Fri"};
    return "<item><title>" + days[day] + "</title><link>" + link + "</link><description>" + days[day] + " show" +
           plays + "</description><pubDate>" + weekday[day] + ", " + (day < 3 ? "0" : "") + std::to_string(7 + day) +
           " Dec 2026 06:00:00 GMT</pubDate>" + Enclosure(script(day)) + "</item>";
  };
  auto atomEntry = [&](size_t day, const std::string& plays) {
    return "<entry><title>" + days[day] + "</title><link href=\"" + home + "\"/><summary>" + days[day] + " show" +
           plays + "</summary><published>2026-12-" + (day < 3 ? "0" : "") + std::to_string(7 + day) +
           "T06:00:00Z</published><link rel=\"enclosure\" type=\"audio/mpeg\" href=\"" +
           server.Url("/media/" + days[day] + ".mp3") + "\"/></entry>";
  };
  auto latestItem = [&](size_t day, const std::string& plays) {
    return "<item><title>" + days[day] + "</title><description>The latest show" + plays + "</description>" +
           Enclosure(server.Url("/media/latest.mp3")) + "</item>";
  };
  auto serve = [&](const std::string& rss, const std::string& atom, const std::string& latest) {
    ServeItems(rss);
    ServeDocument("/atom.xml", "application/atom+xml",
                  "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom show</title>" + atom +
                      "</feed>");
    ServeDocument("/latest.xml", "application/rss+xml",
                  "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel><title>Latest</title>" + latest +
                      "</channel></rss>");
  };
  int32_t rssFeed = 0, atomFeed = 0, latestFeed = 0;
  auto expectNew = [&](int32_t rss, int32_t atom, int32_t latest, size_t day) {
    EXPECT_EQ(NewItemsOf(rssFeed), rss) << days[day];
    EXPECT_EQ(NewItemsOf(atomFeed), atom) << days[day];
    EXPECT_EQ(NewItemsOf(latestFeed), latest) << days[day];
  };
  for (size_t day = 0; day < days.size(); ++day) {
    // On Wednesday Monday is listed again, now with a page of its own.
    const std::string again = day == 2 ? rssItem(0, "http://example.org/monday", "") : "";
    serve(rssItem(day, home, "") + again, atomEntry(day, ""), latestItem(day, ""));
    if (day == 0) {
      rssFeed = SubscribeAndFetch();
      atomFeed = engine.AddFeed(u"", server.Url("/atom.xml"), u"");
      latestFeed = engine.AddFeed(u"", server.Url("/latest.xml"), u"");
    } else {
      FetchAgain(rssFeed);
    }
    FetchAgain(atomFeed);
    FetchAgain(latestFeed);
    expectNew(1, 1, 1, day);
    if (day == 1) {
      // Tuesday is deleted unheard in RSS; Monday, heard, in Atom. Listed
      // again with a counter, neither comes back.
      const auto articleOf = [&](int32_t feed, const std::string& title) {
        return static_cast<int32_t>(db.QueryInt64("select id from articles where feed_id=" + std::to_string(feed) +
                                                  " and title='" + title + "'"));
      };
      engine.DeleteArticles({articleOf(rssFeed, "Tuesday"), articleOf(atomFeed, "Monday")}, false);
      serve(rssItem(day, home, ", played 10 times"), atomEntry(day, "") + atomEntry(0, ", played 10 times"),
            latestItem(day, ""));
      FetchAgain(rssFeed);
      FetchAgain(atomFeed);
      EXPECT_EQ(NewItemsOf(rssFeed), 0);
      EXPECT_EQ(NewItemsOf(atomFeed), 0);
    }
    if (day == 3) {
      serve(rssItem(day, home, ", played 10 times"), atomEntry(day, ", played 10 times"),
            latestItem(day, ", played 10 times"));
      FetchAgain(rssFeed);
      FetchAgain(atomFeed);
      FetchAgain(latestFeed);
      expectNew(0, 0, 0, day);
    }
    DownloadNew(target);
  }
  const auto count = [&](int32_t feed, const std::string& where) {
    return db.QueryInt64("select count(*) from articles a where a.feed_id=" + std::to_string(feed) + where);
  };
  const std::string downloadedFile =
      " and exists(select 1 from enclosures e where e.article_id=a.id and e.download_status=2)";
  for (int32_t feed : {rssFeed, atomFeed, latestFeed}) {
    EXPECT_EQ(count(feed, ""), 5) << feed;
    EXPECT_EQ(count(feed, " and a.deleted>0"), feed == latestFeed ? 0 : 1) << feed;
    EXPECT_EQ(db.QueryInt64("select count(*) from enclosures e join articles a on a.id=e.article_id where "
                            "a.feed_id=" + std::to_string(feed) + " and e.download_status<>2"),
              0)
        << feed;
  }
  for (const std::string day : {"Monday", "Wednesday", "Thursday", "Friday"})
    EXPECT_EQ(count(rssFeed, " and a.deleted=0 and a.title='" + day + "'" + downloadedFile), 1) << day;
  EXPECT_EQ(count(atomFeed, " and a.deleted=2 and a.title='Monday'" + downloadedFile), 1);
  EXPECT_EQ(count(latestFeed, downloadedFile), 5);
  for (size_t day = 0; day < days.size(); ++day) {
    EXPECT_EQ(Fetched(script(day).substr(server.Url("").size())), day == 1 ? 0u : 1u) << days[day];
    EXPECT_EQ(server.RequestCount("/media/" + days[day] + ".mp3"), 1u) << days[day];
  }
  EXPECT_EQ(server.RequestCount("/media/latest.mp3"), 5u);
  EXPECT_EQ(FilesIn(target).size(), 14u);
}

// Ids are reserved in blocks per writer, so a feed's newest articles need
// not hold its highest ids; and a long document stores its newest items
// first, under its lowest ids. Neither the order of ids nor the number of
// rows a feed has may make a stored item new again when the document
// changes.
TEST_F(EngineEndToEndTest, StoredItemsAreFoundWhateverTheirIdsAndTheFeedsSize) {
  ServeAudio({"/media/new.mp3"});
  auto items = [&](const std::string& prefix, int count, const std::string& text) {
    std::string xml;
    for (int i = 1; i <= count; ++i)
      xml += "<item><title>" + prefix + std::to_string(i) + "</title><guid>" + prefix + std::to_string(i) +
             "</guid><description>" + (i == 1 ? text : "") + "</description></item>";
    return xml;
  };
  std::string episodes;
  for (int i = 1; i <= 4; ++i)
    episodes += "<item><title>New" + std::to_string(i) + "</title><guid>new" + std::to_string(i) + "</guid>" +
                Enclosure(server.Url("/media/new.mp3?n=" + std::to_string(i))) + "</item>";
  // A thousand articles stored by one writer, under ids above the ones the
  // next writer hands out.
  ServeItems(items("old", 1000, "first"));
  const int32_t blocks = SubscribeAndFetch();
  const std::string ofBlocks = " where feed_id=" + std::to_string(blocks);
  db.Execute("update enclosures set article_id=article_id+100000 where article_id in (select id from articles" +
             ofBlocks + ")");
  db.Execute("update articles set id=id+100000" + ofBlocks);
  for (const std::string text : {"second", "third"}) {
    ServeItems(episodes + items("old", 1000, text));
    FetchAgain(blocks);
  }
  EXPECT_EQ(db.QueryInt64("select count(*) from articles" + ofBlocks), 1004);
  EXPECT_EQ(db.QueryInt64("select count(*) from enclosures e join articles a on a.id=e.article_id" + ofBlocks), 4);

  // Fifteen hundred items, the document changing at every pass.
  ServeDocument("/long.xml", "application/rss+xml",
                "<rss version=\"2.0\"><channel><title>Long</title>" + items("long", 1500, "first") + "</channel></rss>");
  const int32_t longFeed = engine.AddFeed(u"", server.Url("/long.xml"), u"");
  FetchAgain(longFeed);
  for (const std::string text : {"second", "third"}) {
    ServeDocument("/long.xml", "application/rss+xml",
                  "<rss version=\"2.0\"><channel><title>Long</title>" + items("long", 1500, text) + "</channel></rss>");
    FetchAgain(longFeed);
    EXPECT_EQ(NewItemsOf(longFeed), 0) << text;
  }
  EXPECT_EQ(db.QueryInt64("select count(*) from articles where feed_id=" + std::to_string(longFeed)), 1500);
}

// Signed CDN addresses run far beyond 512 characters; such an episode is
// stored and downloaded. One beyond what the database holds is reported in
// the feed's event and kept as its error, while the rest of the document is
// stored.
TEST_F(EngineEndToEndTest, ALongSignedEnclosureUrlIsStoredAndDownloadedAndATooLongOneIsReported) {
  ServeAudio({"/media/signed.mp3", "/media/huge.mp3"});
  const std::string signedUrl = server.Url("/media/signed.mp3?Policy=" + std::string(1500, 'p') +
                                           "&Signature=" + std::string(600, 's') + "&Key-Pair-Id=K1");
  const std::string hugeUrl = server.Url("/media/huge.mp3?Signature=" + std::string(8200, 'h'));
  ServeItems("<item><title>Signed</title><guid>signed</guid>" + Enclosure(signedUrl) +
             "</item><item><title>Huge</title><guid>huge</guid>" + Enclosure(hugeUrl) + "</item>");
  const int32_t feedId = SubscribeAndFetch();
  EXPECT_EQ(db.QueryInt64("select count(*) from articles"), 2);
  const int32_t row = EnclosureOf("signed");
  ASSERT_GT(row, 0);
  EXPECT_EQ(EnclosureColumn("url_", row), signedUrl);
  EXPECT_EQ(EnclosureOf("huge"), 0);
  const std::string reason = "Enclosure url length >8191 (" + std::to_string(hugeUrl.size()) + " characters): " +
                             hugeUrl.substr(0, 40);
  EXPECT_EQ(processed.back().errCat, TErrorCategory::noErrors);
  EXPECT_EQ(processed.back().errMsg.rfind(reason, 0), 0u) << processed.back().errMsg;
  EXPECT_EQ(db.QueryText("select lastFeedProcessingError from feeds where feed_id=" + std::to_string(feedId))
                .rfind(reason, 0),
            0u);

  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  DownloadNew(target);
  ASSERT_NE(EventOf(row), nullptr);
  EXPECT_EQ(EventOf(row)->errCat, TErrorCategory::noErrors) << EventOf(row)->errMsg;
  EXPECT_EQ(EventOf(row)->url, signedUrl);
  EXPECT_EQ(FilesIn(target), std::vector<std::string>{"signed.mp3"});
  EXPECT_EQ(EnclosureColumn("download_status", row), "2");
}

// A tmpfs of 64 KiB mounted for the test, so that the disk fills for real.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& path) : path_(path) {
    std::filesystem::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, "size=64k") == 0;
    error_ = mounted_ ? 0 : errno;
  }
  ~SmallDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return mounted_; }
  std::string Error() const { return std::strerror(error_); }
  // Room made: the same file system, grown to 8 MiB.
  bool Grow() {
    const bool grown = ::mount("tmpfs", path_.c_str(), "tmpfs", MS_REMOUNT, "size=8m") == 0;
    error_ = grown ? 0 : errno;
    return grown;
  }

 private:
  std::string path_;
  bool mounted_ = false;
  int error_ = 0;
};

// One episode fills the disk while it streams, the other only when its last
// bytes are written out after the transfer; both must end as failed
// downloads that say why and leave nothing behind.
TEST_F(EngineEndToEndTest, AFullDiskFailsTheDownloadWithTheSystemsReason) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string target = db.Folder().File("small-disk/");
  SmallDisk disk(target);
  ASSERT_TRUE(disk.Mounted()) << disk.Error();
  const std::string smallerThanABuffer(200 * 1024, 'a');
  const std::string largerThanABuffer(3 * 1024 * 1024, 'b');
  ServeItems(EpisodeItem("last", "/media/last.mp3", static_cast<int>(smallerThanABuffer.size())) +
             EpisodeItem("during", "/media/during.mp3", static_cast<int>(largerThanABuffer.size())));
  ServeDocument("/media/last.mp3", "audio/mpeg", smallerThanABuffer);
  ServeDocument("/media/during.mp3", "audio/mpeg", largerThanABuffer);
  SubscribeAndFetch();
  const int32_t last = EnclosureOf("last");
  const int32_t during = EnclosureOf("during");
  DownloadInto(target, {last, during});
  for (int32_t id : {last, during}) {
    const Downloaded* d = EventOf(id);
    ASSERT_NE(d, nullptr) << id;
    EXPECT_EQ(d->errCat, TErrorCategory::ErrIO) << d->errMsg;
    EXPECT_EQ(d->errMsg.rfind("Enclosure download failed !\r\nCan't write file " + target + "download", 0), 0u)
        << d->errMsg;
    EXPECT_NE(d->errMsg.find("No space left on device"), std::string::npos) << d->errMsg;
    EXPECT_EQ(EnclosureColumn("download_status", id), "3");
    EXPECT_EQ(EnclosureColumn("filelocation", id), "");
  }
  EXPECT_EQ(FilesIn(target), std::vector<std::string>{});
  // A full disk passes: once room is made, the downloads come after the
  // pause other passing failures get, within the run.
  ASSERT_TRUE(disk.Grow()) << disk.Error();
  const std::unique_ptr<void, void (*)(void*)> putClockRight(&disk, [](void*) { TEST_ShiftClock(0); });
  TEST_ShiftClock(46 * 60);
  downloaded.clear();
  engine.SmartUpdateTimer();
  ASSERT_TRUE(RunUntil([&] { return downloaded.size() >= 2 && engine.QueuedJobCount() == 0; }));
  EXPECT_EQ(EnclosureColumn("download_status", last), "2");
  EXPECT_EQ(EnclosureColumn("download_status", during), "2");
  EXPECT_EQ(FilesIn(target), (std::vector<std::string>{"during.mp3", "last.mp3"}));
}

// A full disk that stays full until the next start: the reset puts the
// downloads back in line.
TEST_F(EngineEndToEndTest, DownloadsThatFailedOnAFullDiskAreQueuedAgainByTheNextStart) {
  if (::geteuid() != 0) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string target = db.Folder().File("small-disk/");
  SmallDisk disk(target);
  ASSERT_TRUE(disk.Mounted()) << disk.Error();
  const std::string larger(256 * 1024, 'b');
  ServeItems(EpisodeItem("full", "/media/full.mp3", static_cast<int>(larger.size())));
  ServeDocument("/media/full.mp3", "audio/mpeg", larger);
  SubscribeAndFetch();
  const int32_t full = EnclosureOf("full");
  DownloadInto(target, {full});
  EXPECT_EQ(EnclosureColumn("download_status", full), "3");
  engine.ResetEnclosureDownloads();
  EXPECT_EQ(EnclosureColumn("download_status", full), "0");
}

// pugixml writes a character reference to a surrogate as bytes that are no
// UTF-8, which the database refuses: one such item must not cost the feed.
TEST_F(EngineEndToEndTest, SurrogateReferencesInKeysAreRepairedAndStoredOnce) {
  const std::string items =
      "<item><title>First</title><guid>g1</guid></item>"
      "<item><title>Lone</title><guid>g2&#xD800;x</guid></item>"
      "<item><title>Pair</title><link>http://example.org/smile-&#55357;&#56832;</link></item>"
      "<item><title>Guid pair</title><guid>smile-&#55357;&#56832;</guid></item>"
      "<item><title>Last</title><guid>g4</guid>"
      "<enclosure url=\"http://example.org/e&#xDC00;.mp3\" length=\"5\" type=\"audio/mpeg\"/></item>";
  ServeItems(items);
  const int32_t feedId = SubscribeAndFetch();
  EXPECT_EQ(processed.back().items, 5);
  const std::string feedArticles = "select count(*) from articles where feed_id=" + std::to_string(feedId);
  EXPECT_EQ(db.QueryInt64(feedArticles), 5);
  const std::string replacement = "\xEF\xBF\xBD";
  EXPECT_EQ(db.QueryText("select guid from articles where title='Lone'"),
            "g2" + replacement + replacement + replacement + "x");
  const std::string smile = "smile-\xF0\x9F\x98\x80";
  EXPECT_EQ(db.QueryText("select link from articles where title='Pair'"), "http://example.org/" + smile);
  EXPECT_EQ(db.QueryText("select guid from articles where title='Guid pair'"), smile);
  EXPECT_EQ(db.QueryText("select url_ from enclosures"),
            "http://example.org/e" + replacement + replacement + replacement + ".mp3");

  // A changed document is read again: only its new item is new.
  ServeItems(items + "<item><title>Fifth</title><guid>g5</guid></item>");
  FetchAgain(feedId);
  EXPECT_EQ(processed.back().items, 1);
  EXPECT_EQ(db.QueryInt64(feedArticles), 6);
}

TEST_F(EngineEndToEndTest, AFeedAddressLongerThanItsColumnIsRefusedNamingTheLimit) {
  ServeFeed();
  const std::string base = server.Url("/feed.xml?pad=");
  const std::string longest = base + std::string(1000 - base.size(), 'a');
  const int32_t feedId = engine.AddFeed(u"", longest, u"");
  ASSERT_GT(feedId, 0);
  FetchAgain(feedId);
  const int64_t feeds = db.QueryInt64("select count(*) from feeds");
  try {
    engine.AddFeed(u"", longest + "a", u"");
    ADD_FAILURE() << "an address of 1001 characters was taken";
  } catch (const kt::Exception& e) {
    EXPECT_EQ(e.Message(), "Feed address too long: 1001 characters, the limit is 1000");
  }
  EXPECT_EQ(db.QueryInt64("select count(*) from feeds"), feeds);
}

// A feed whose 301 leads to an address longer than the column is kept at
// its address, which still leads there: every pass stores its document, and
// the feed tells why it did not move; a cut address is never stored.
TEST_F(EngineEndToEndTest, AFeedMovedToAnAddressLongerThanItsColumnStaysWhereItLeadsFrom) {
  ServeFeed();
  const std::string base = server.Url("/feed.xml?pad=");
  const std::string tooLong = base + std::string(1141 - base.size(), 'a');
  server.Handle("/moving.xml", [tooLong](const testing_support::RecordedRequest&, testing_support::HttpConnection& c) {
    c.Send(testing_support::TestHttpServer::Response(301, "Moved", {{"Location", tooLong}}, ""));
  });
  const int32_t feedId = engine.AddFeed(u"", server.Url("/moving.xml"), u"");
  for (int pass = 0; pass < 2; ++pass) {
    FetchAgain(feedId);
    EXPECT_EQ(FeedColumn("link", feedId), server.Url("/moving.xml"));
    EXPECT_EQ(FeedColumn("lastHTTPCode", feedId), "200");
    EXPECT_NE(FeedColumn("lastFeedProcessingError", feedId).find("1141 characters"), std::string::npos)
        << FeedColumn("lastFeedProcessingError", feedId);
  }
  EXPECT_EQ(db.QueryInt64("select count(*) from articles where feed_id=" + std::to_string(feedId)), 1);
  EXPECT_EQ(Fetched(tooLong.substr(tooLong.find("/feed.xml"))), 2u);
}

TEST_F(EngineEndToEndTest, TheUpdateTimerFetchesADueFeed) {
  ServeFeed();
  const int32_t feedId = engine.AddFeed(u"", server.Url("/feed.xml"), u"");
  std::vector<int32_t> ticks;
  engine.SetOnSmrtUpdateTimer([&](int32_t count) { ticks.push_back(count); });
  engine.SetSmartUpdateActive(true);
  ASSERT_TRUE(RunUntil([&] { return !processed.empty(); }));
  engine.SetSmartUpdateActive(false);
  EXPECT_EQ(ticks, std::vector<int32_t>{1});
  EXPECT_EQ(processed[0].feedId, feedId);
  EXPECT_EQ(processed[0].errCat, TErrorCategory::noErrors) << processed[0].errMsg;
}

// How publishers change a feed between two fetches, and what must come of
// it: each episode one article, one enclosure row and one download. In the
// documents "{S}" is this server, "{S2}" another host serving the same
// files, "{N}" the number of the pass (from 1), "{L}" the length of the
// files and "{L2}" another length.
struct EpisodeCase {
  const char* name;
  bool atom;
  std::vector<std::string> passes;  // the items of each pass
  int deleteAfterPass;              // -1: nothing deleted
  const char* deleteWhere;          // the articles deleted, as a condition
  bool heard;                       // deleted after their download
  int64_t articles, liveArticles, enclosureRows;
  size_t downloads;
  std::vector<std::pair<std::string, int64_t>> checks;  // a count and its value
};

void PrintTo(const EpisodeCase& c, std::ostream* out) { *out << c.name; }

std::string Rss(const std::string& title, const std::string& link, const std::string& text, const std::string& more,
                const std::string& file, const std::string& length = "{L}") {
  return "<item><title>" + title + "</title>" + (link.empty() ? "" : "<link>" + link + "</link>") +
         "<description>" + text + "</description>" + more + "<enclosure url=\"" + file + "\" length=\"" + length +
         "\" type=\"audio/mpeg\"/></item>";
}

std::string Keyed(const std::string& guid, const std::string& file, const std::string& length) {
  return "<item><title>" + guid + "</title><guid>" + guid + "</guid><enclosure url=\"" + file + "\"" +
         (length.empty() ? "" : " length=\"" + length + "\"") + " type=\"audio/mpeg\"/></item>";
}

std::string PubDate(int day) {
  const char* weekdays[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
  return "<pubDate>" + std::string(weekdays[(day - 7) % 7]) + ", " + std::to_string(day) +
         " Dec 2026 06:00:00 GMT</pubDate>";
}

const std::string kLongTitle(515, 'x');

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
  return text;
}

// Episodes 1 to 3, dated, with their own pages, their files under folder;
// "%" in more is the episode's number; edited changes the first one's text.
std::string ThreeEpisodes(const std::string& folder, const std::string& length = "{L}", const std::string& more = "",
                          const std::string& edited = "") {
  std::string items;
  for (int n = 1; n <= 3; ++n)
    items += Rss("Episode " + std::to_string(n), "http://example.org/ep" + std::to_string(n),
                 "About " + std::to_string(n) + (n == 1 ? edited : ""),
                 Replaced(more, "%", std::to_string(n)) + PubDate(6 + n),
                 folder + "ep" + std::to_string(n) + ".mp3", length);
  return items;
}

std::string AtomEntry(const std::string& title, const std::string& day, const std::string& file) {
  return "<entry><title>" + title + "</title><link href=\"http://example.org/show\"/><published>" + day +
         "T06:00:00Z</published><summary>The latest</summary><link rel=\"enclosure\" type=\"audio/mpeg\" href=\"" +
         file + "\" length=\"{L}\"/></entry>";
}

// One edition of a daily show that gives every edition the same title and
// notes, under its own file; more holds its key or date ("%" the day).
std::string Briefing(int day, const std::string& more) {
  return Rss("Morning briefing", "http://example.org/briefing", "The same notes every day",
             Replaced(more, "%", std::to_string(day)), "{S}/media/brief-" + std::to_string(day) + ".mp3");
}

// The same in Atom, with an id and the `updated` date Atom requires.
std::string AtomBriefing(int day) {
  const std::string n = std::to_string(day);
  return "<entry><title>Morning briefing</title><id>urn:briefing:" + n +
         "</id><link href=\"http://example.org/briefing\"/><updated>2026-12-0" + n +
         "T06:00:00Z</updated><summary>The same notes every day</summary><link rel=\"enclosure\" "
         "type=\"audio/mpeg\" href=\"{S}/media/brief-" + n + ".mp3\" length=\"{L}\"/></entry>";
}

// An Atom entry of a latest-only feed whose only date is `updated`.
std::string AtomUpdatedOnly(const std::string& title, const std::string& day, const std::string& file) {
  return "<entry><title>" + title + "</title><link href=\"http://example.org/show\"/><updated>" + day +
         "T06:00:00Z</updated><summary>The latest</summary><link rel=\"enclosure\" type=\"audio/mpeg\" href=\"" +
         file + "\" length=\"{L}\"/></entry>";
}

// An item without enclosure.
std::string TextItem(const std::string& title, const std::string& link, const std::string& text,
                     const std::string& more) {
  return "<item><title>" + title + "</title><link>" + link + "</link><description>" + text + "</description>" + more +
         "</item>";
}

const std::vector<EpisodeCase> kEpisodeCases = {
    {"NewEpisodeWithAReusedDescription", false,
     {Rss("Weekly show", "http://example.org/show", "Our weekly show", PubDate(7), "{S}/media/w1.mp3"),
      Rss("Weekly show", "http://example.org/show", "Our weekly show", PubDate(14), "{S}/media/w2.mp3") +
          Rss("Weekly show", "http://example.org/show", "Our weekly show", PubDate(7), "{S}/media/w1.mp3")},
     -1, "", false, 2, 2, 2, 2, {}},
    {"LatestOnlyFeedReplacedByTheNextEpisode", false,
     {Rss("News", "http://example.org/news", "The latest news", PubDate(7), "{S}/media/n1.mp3"),
      Rss("News", "http://example.org/news", "The latest news", PubDate(8), "{S}/media/n2.mp3")},
     -1, "", false, 2, 2, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/n1.mp3' and download_status=2", 1}}},
    {"TokensInFilesNamedByTheirQuery", false,
     std::vector<std::string>(3, Keyed("g7", "{S}/show/download.php?id=7&amp;token={N}", "0") +
                                     Keyed("g42", "{S}/media/ep42?Signature={N}", "") +
                                     Rss("Nine", "http://example.org/nine", "Played {N} times", "",
                                         "{S}/show/download.php?id=9&amp;token={N}") +
                                     Keyed("g101", "{S}/show/download.php?id=101", "") +
                                     Keyed("g102", "{S}/show/download.php?id=102", "") + "{103}"),
     -1, "", false, 6, 6, 7, 7,
     {{"select count(*) from enclosures where url_ containing 'token=3'", 2},
      {"select count(*) from enclosures where url_ containing 'Signature=3'", 1}}},
    {"CorrectedTitles", false,
     {Rss("Epsiode 12", "http://example.org/show", "About twelve", "", "{S}/media/e12.mp3") +
          Rss("the moon", "http://example.org/moon", "About the moon", "", "{S}/media/moon.mp3") +
          Rss("Epsiode 13", "http://example.org/show", "About thirteen", "", "{S}/media/e13.mp3"),
      Rss("Episode 12", "http://example.org/show", "About twelve", "", "{S}/media/e12.mp3") +
          Rss("the Moon", "http://example.org/moon", "About the moon", "", "{S}/media/moon.mp3") +
          Rss("Episode 13", "http://example.org/show", "About thirteen", "", "{S}/media/e13.mp3")},
     0, "title='Epsiode 13'", true, 3, 2, 3, 3,
     {{"select count(*) from articles where title in ('Episode 12','the Moon') and deleted=0", 2},
      {"select count(*) from articles where deleted=2", 1}}},
    {"DeletedUnheardWhateverTheTextSays", false,
     std::vector<std::string>(3, Rss("No date", "http://example.org/nodate", "Played {N} times", "",
                                     "{S}/media/nodate.mp3") +
                                     Rss("No link", "", "Heard {N} times", PubDate(7), "{S}/media/nolink.mp3")),
     0, "title in ('No date','No link')", false, 2, 0, 0, 0, {}},
    {"DeletedUnheardAtomEntryWhoseUpdatedDateMoves", true,
     std::vector<std::string>(
         3, "<entry><title>Edited</title><link href=\"http://example.org/edited\"/><updated>2026-12-0{N}T06:00:00Z"
            "</updated><summary>Played {N} times</summary><link rel=\"enclosure\" type=\"audio/mpeg\" "
            "href=\"{S}/media/edited.mp3\" length=\"{L}\"/></entry>"),
     0, "title='Edited'", false, 1, 0, 0, 0, {}},
    {"SameTitleUnderTheShowsPageNextDay", false,
     {Rss("Daily news", "http://example.org/show", "Today's news", PubDate(7), "{S}/media/monday.mp3"),
      Rss("Daily news", "http://example.org/show", "Today's news", PubDate(8), "{S}/media/tuesday.mp3")},
     -1, "", false, 2, 2, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/monday.mp3' and download_status=2", 1}}},
    {"SameTitleAtOneFixedAddressWithAnotherLength", false,
     {Rss("Morning briefing", "", "Monday briefing", "", "{S}/media/briefing.mp3"),
      Rss("Morning briefing", "", "Tuesday briefing", "", "{S}/media/briefing.mp3", "{L2}")},
     -1, "", false, 2, 2, 2, 2, {}},
    {"FileMovedToAnotherHost", false,
     {Rss("Moved", "http://example.org/moved", "Played {N} times", "", "{S}/media/moved.mp3"),
      Rss("Moved", "http://example.org/moved", "Played {N} times", "", "{S2}/media/moved.mp3")},
     -1, "", false, 1, 1, 1, 1, {{"select count(*) from enclosures where url_='{S2}/media/moved.mp3'", 1}}},
    {"TitleRewrappedInNewLinesAndCdata", false,
     {Rss("Wrapped\n   title", "http://example.org/wrapped", "Played {N} times", "", "{S}/media/wrapped.mp3"),
      Rss("<![CDATA[ Wrapped title ]]>", "http://example.org/wrapped", "<![CDATA[Played\n {N} times]]>", "",
          "{S}/media/wrapped.mp3")},
     -1, "", false, 1, 1, 1, 1, {}},
    {"TitlesThatDifferAfterTheColumnsWidth", false,
     std::vector<std::string>(2, Rss(kLongTitle + "A", "http://example.org/show", "Played {N} times", "",
                                     "{S}/media/longA.mp3") +
                                     Rss(kLongTitle + "B", "http://example.org/show", "Played {N} times", "",
                                         "{S}/media/longB.mp3")),
     -1, "", false, 2, 2, 2, 2, {}},
    {"LatestOnlyShowPageAfterADeletionUnheard", false,
     {Rss("Monday", "http://example.org/show", "The latest", PubDate(7), "{S}/media/mon.mp3"),
      Rss("Tuesday", "http://example.org/show", "The latest", PubDate(8), "{S}/media/tue.mp3"),
      Rss("Wednesday", "http://example.org/show", "The latest", PubDate(9), "{S}/media/wed.mp3")},
     0, "title='Monday'", false, 3, 2, 2, 2, {}},
    {"LatestOnlyShowPageAfterADeletionUnheardAtom", true,
     {AtomEntry("Monday", "2026-12-07", "{S}/media/mon.mp3"), AtomEntry("Tuesday", "2026-12-08", "{S}/media/tue.mp3"),
      AtomEntry("Wednesday", "2026-12-09", "{S}/media/wed.mp3")},
     0, "title='Monday'", false, 3, 2, 2, 2, {}},
    {"LatestOnlyFixedFileWithACopiedDate", false,
     {Rss("Monday", "", "Monday's news", PubDate(7), "{S}/media/latest.mp3", ""),
      Rss("Tuesday", "", "Tuesday's news", PubDate(7), "{S}/media/latest.mp3", "")},
     -1, "", false, 2, 2, 2, 2, {}},
    {"GuidReusedForANewEpisode", false,
     {Rss("Episode 1", "http://example.org/latest", "First", "<guid>latest</guid>" + PubDate(7), "{S}/media/r1.mp3"),
      Rss("Episode 2", "http://example.org/latest", "Second", "<guid>latest</guid>" + PubDate(8), "{S}/media/r2.mp3")},
     -1, "", false, 1, 1, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/r2.mp3' and download_status=2", 1}}},
    {"GuidOfADeletedEpisodeReusedLaterNotWhenOnlyItsDateMoves", false,
     {Rss("Episode A", "http://example.org/a", "First", "<guid>ep-a</guid>" + PubDate(7), "{S}/media/a1.mp3") +
          Rss("Episode B", "http://example.org/b", "Second", "<guid>ep-b</guid>" + PubDate(8), "{S}/media/b.mp3?t={N}"),
      Rss("Episode C", "http://example.org/c", "Third", "<guid>ep-a</guid>" + PubDate(14), "{S}/media/c.mp3") +
          Rss("Episode B", "http://example.org/b", "Second", "<guid>ep-b</guid>" + PubDate(15), "{S}/media/b.mp3?t={N}")},
     0, "title in ('Episode A','Episode B')", true, 3, 1, 3, 3,
     {{"select count(*) from enclosures where url_='{S}/media/c.mp3' and download_status=2", 1}}},
    {"GuidReusedInALatestOnlyFeedWithoutLengths", false,
     {Keyed("latest", "{S}/media/r1.mp3", ""), Keyed("latest", "{S}/media/r2.mp3", "")},
     -1, "", false, 1, 1, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/r2.mp3' and download_status=2", 1}}},
    {"TwoPartsMergedUnderPartOnesGuid", false,
     {Keyed("part1", "{S}/media/part1.mp3", "{L}") + Keyed("part2", "{S}/media/part2.mp3", "{L}"),
      Keyed("part1", "{S}/media/full.mp3", "{L}")},
     -1, "", false, 2, 2, 3, 3,
     {{"select count(*) from enclosures where url_='{S}/media/full.mp3' and download_status=2", 1}}},
    {"HourlyBulletinSameTextNewGuidAndDate", false,
     std::vector<std::string>(3, Rss("Bulletin", "http://example.org/bulletin", "The news on the hour",
                                     "<guid>bulletin-{N}</guid><pubDate>Mon, 07 Dec 2026 0{N}:00:00 GMT</pubDate>",
                                     "{S}/media/bulletin.mp3", "")),
     -1, "", false, 3, 3, 3, 3, {}},
    {"FilesMovedUnderAnotherPathPrefix", false,
     {ThreeEpisodes("{S}/media/"), ThreeEpisodes("{S2}/media/new-host/shows/")}, -1, "", false, 3, 3, 3, 3, {}},
    {"AnalyticsPrefixBeforeEveryFile", false,
     {ThreeEpisodes("{S}/media/"), ThreeEpisodes("{S}/media/stats/redirect.mp3/cdn.example/media/")},
     -1, "", false, 3, 3, 3, 3, {}},
    {"CorrectedFilesAtTheSameAddressWithAnotherLength", false,
     {ThreeEpisodes("{S}/media/"), ThreeEpisodes("{S}/media/", "{L2}")}, -1, "", false, 3, 3, 3, 3, {}},
    {"GuidsWrittenFromTheSecondPassThenATextEdited", false,
     {ThreeEpisodes("{S}/media/"), ThreeEpisodes("{S}/media/", "{L}", "<guid>ep-%</guid>"),
      ThreeEpisodes("{S}/media/", "{L}", "<guid>ep-%</guid>", "edited")},
     -1, "", false, 3, 3, 3, 3, {}},
    {"GuidsDroppedFromTheSecondPassThenATextEdited", false,
     {ThreeEpisodes("{S}/media/", "{L}", "<guid>ep-%</guid>"), ThreeEpisodes("{S}/media/"),
      ThreeEpisodes("{S}/media/", "{L}", "", "edited")},
     -1, "", false, 3, 3, 3, 3, {}},
    {"SiteMovedToHttps", false,
     {ThreeEpisodes("{S}/media/", "{L}", "<guid>http://example.org/ep%</guid>"),
      Replaced(ThreeEpisodes("{HTTPS}/media/", "{L}", "<guid>https://example.org/ep%</guid>"), "http://", "https://")},
     -1, "", false, 3, 3, 3, 3, {}},
    {"AChangedDigitIsTheNextEpisode", false,
     {Rss("Episode 12", "http://example.org/show", "This week", "", "{S}/media/latest.mp3", ""),
      Rss("Episode 13", "http://example.org/show", "Next week", "", "{S}/media/latest.mp3", "")},
     -1, "", false, 2, 2, 2, 2, {}},
    // Files that share a name: the folder tells them apart.
    {"KeylessDailyEditionsShareAFileNameAndLength", false,
     {Rss("Daily news", "http://example.org/news", "Today's news", PubDate(7), "{S}/media/2026-12-07/news.mp3"),
      Rss("Daily news", "http://example.org/news", "Today's news", PubDate(8), "{S}/media/2026-12-08/news.mp3")},
     -1, "", false, 2, 2, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/2026-12-08/news.mp3' and download_status=2", 1}}},
    {"UndatedEditionsWithGuidsOfTheirOwnShareAFileName", false,
     {Rss("Morning edition", "http://example.org/news", "The news", "<guid>ed-1</guid>", "{S}/media/ep/1/audio.mp3"),
      Rss("Morning edition", "http://example.org/news", "The news", "<guid>ed-2</guid>", "{S}/media/ep/2/audio.mp3")},
     -1, "", false, 2, 2, 2, 2, {}},
    {"GuidReusedForANewEpisodeWithAGenericFileName", false,
     {Rss("Episode 1", "http://example.org/latest", "First", "<guid>latest</guid>" + PubDate(7),
          "{S}/media/101/audio.mp3"),
      Rss("Episode 2", "http://example.org/latest", "Second", "<guid>latest</guid>" + PubDate(8),
          "{S}/media/102/audio.mp3")},
     -1, "", false, 1, 1, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/102/audio.mp3' and download_status=2", 1}}},
    {"DottedDateAndVersionFoldersAreNoHosts", false,
     {Rss("Daily news", "http://example.org/news", "Today's news", PubDate(7), "{S}/media/2026.12.07/news.mp3", "") +
          Rss("Release notes", "", "What changed", "", "{S}/media/v1.2/notes.mp3", ""),
      Rss("Daily news", "http://example.org/news", "Today's news", PubDate(8), "{S}/media/2026.12.08/news.mp3", "") +
          Rss("Release notes", "", "What changed", "", "{S}/media/v1.3/notes.mp3", "")},
     -1, "", false, 4, 4, 4, 4, {}},
    // A deleted episode of a show whose episodes share title and notes.
    {"SharedTitleAndNotesAfterAHeardDeletion", false,
     {Briefing(7, PubDate(7)), Briefing(8, PubDate(8)) + Briefing(7, PubDate(7)),
      Briefing(9, PubDate(9)) + Briefing(8, PubDate(8)) + Briefing(7, PubDate(7))},
     0, "title='Morning briefing'", true, 3, 2, 3, 3, {}},
    {"SharedTitleAndNotesWithUndatedGuidsAfterAHeardDeletion", false,
     {Briefing(7, "<guid>brief-%</guid>"), Briefing(8, "<guid>brief-%</guid>") + Briefing(7, "<guid>brief-%</guid>"),
      Briefing(9, "<guid>brief-%</guid>") + Briefing(8, "<guid>brief-%</guid>")},
     0, "title='Morning briefing'", true, 3, 2, 3, 3, {}},
    {"SharedTitleAndNotesInAtomAfterAHeardDeletion", true,
     {AtomBriefing(7), AtomBriefing(8) + AtomBriefing(7), AtomBriefing(9) + AtomBriefing(8) + AtomBriefing(7)},
     0, "title='Morning briefing'", true, 3, 2, 3, 3, {}},
    {"SharedTitleAndNotesAtOneAddressWithAPageEach", false,
     {Rss("Morning briefing", "http://example.org/briefing/7", "The same notes every day", "", "{S}/media/latest.mp3",
          ""),
      Rss("Morning briefing", "http://example.org/briefing/8", "The same notes every day", "", "{S}/media/latest.mp3",
          "")},
     -1, "", false, 2, 2, 2, 2, {}},
    {"UndatedLatestOnlyShowPageAfterADeletionUnheard", false,
     {Rss("Monday", "http://example.org/show", "The latest", "", "{S}/media/mon.mp3"),
      Rss("Tuesday", "http://example.org/show", "The latest", "", "{S}/media/tue.mp3"),
      Rss("Wednesday", "http://example.org/show", "The latest", "", "{S}/media/wed.mp3")},
     0, "title='Monday'", false, 3, 2, 2, 2, {}},
    {"LatestOnlyShowPageWithUpdatedOnlyAfterADeletionUnheardAtom", true,
     {AtomUpdatedOnly("Monday", "2026-12-07", "{S}/media/mon.mp3"),
      AtomUpdatedOnly("Tuesday", "2026-12-08", "{S}/media/tue.mp3"),
      AtomUpdatedOnly("Wednesday", "2026-12-09", "{S}/media/wed.mp3")},
     0, "title='Monday'", false, 3, 2, 2, 2, {}},
    {"GuidOfAHeardDeletionReusedInAnUndatedFeed", false,
     {Rss("Episode A", "http://example.org/a", "First", "<guid>ep-a</guid>", "{S}/media/a1.mp3"),
      Rss("Episode C", "http://example.org/c", "Third", "<guid>ep-a</guid>", "{S}/media/c.mp3")},
     0, "title='Episode A'", true, 2, 1, 2, 2,
     {{"select count(*) from enclosures where url_='{S}/media/c.mp3' and download_status=2", 1}}},
    // Episodes at one file address.
    {"PartsOfAStoryAtOneFileAddress", false,
     {Rss("The storm, Part I", "", "A story in parts", "", "{S}/media/latest.mp3", ""),
      Rss("The storm, Part II", "", "A story in parts", "", "{S}/media/latest.mp3", ""),
      Rss("The storm, Part III", "", "A story in parts", "", "{S}/media/latest.mp3", "")},
     -1, "", false, 3, 3, 3, 3, {}},
    {"PartLettersAtOneFileAddress", false,
     {Rss("The storm, Part A", "", "A story in parts", "", "{S}/media/latest.mp3", ""),
      Rss("The storm, Part B", "", "A story in parts", "", "{S}/media/latest.mp3", "")},
     -1, "", false, 2, 2, 2, 2, {}},
    {"KeylessBulletinAtOneAddressSameTextNewDate", false,
     std::vector<std::string>(3, Rss("Bulletin", "http://example.org/bulletin", "The news on the hour",
                                     "<pubDate>Mon, 07 Dec 2026 0{N}:00:00 GMT</pubDate>", "{S}/media/bulletin.mp3",
                                     "")),
     -1, "", false, 3, 3, 3, 3, {}},
    {"ATitledEpisodeAfterAnUntitledOneWithItsDateAtOneAddress", false,
     {Rss("", "http://example.org/", "Untitled notes", PubDate(7), "{S}/media/latest.mp3", ""),
      Rss("Episode 2", "http://example.org/", "Second", PubDate(7), "{S}/media/latest.mp3", "")},
     -1, "", false, 2, 2, 2, 2, {}},
    // Keys that several items of one document carry.
    {"OneGuidOnEveryItem", false,
     {ThreeEpisodes("{S}/media/", "{L}", "<guid>http://example.org/</guid>"),
      ThreeEpisodes("{S}/media/", "{L}", "<guid>http://example.org/</guid>") +
          Rss("Episode 4", "http://example.org/ep4", "About 4", "<guid>http://example.org/</guid>" + PubDate(10),
              "{S}/media/ep4.mp3")},
     -1, "", false, 4, 4, 4, 4, {}},
    // The site's address as every item's guid, in a feed of its latest
    // episode at one file address: one item per document carries it.
    {"TheSitesAddressAsTheGuidOfALatestOnlyFeed", false,
     {Rss("Episode 1", "http://example.org/ep1", "First", "<guid>http://example.org/</guid>", "{S}/media/latest.mp3", ""),
      Rss("Episode 2", "http://example.org/ep2", "Second", "<guid>http://example.org/</guid>", "{S}/media/latest.mp3",
          "")},
     -1, "", false, 2, 2, 2, 2, {}},
    // There the titles tell the next episode, which takes the last one's date.
    {"TheSitesAddressAsTheGuidAndLinkAfterAHeardDeletionWithTheLastOnesDate", false,
     {Rss("Episode 1", "http://example.org/", "First", "<guid>https://example.org</guid>" + PubDate(7),
          "{S}/media/latest.mp3", ""),
      Rss("Episode 2", "http://example.org/", "Second", "<guid>https://example.org</guid>" + PubDate(7),
          "{S}/media/latest.mp3", "")},
     0, "title='Episode 1'", true, 2, 1, 2, 2, {}},
    {"AnEpisodeListedTwiceInOneDocument", false,
     {Rss("Episode 2", "http://example.org/ep2", "Second", "<guid>ep-2</guid>" + PubDate(8), "{S}/media/ep2.mp3") +
          Rss("Episode 1", "http://example.org/ep1", "First", "<guid>ep-1</guid>" + PubDate(7), "{S}/media/ep1.mp3") +
          Rss("Episode 1", "http://example.org/ep1", "First", "<guid>ep-1</guid>" + PubDate(7), "{S}/media/ep1.mp3"),
      Rss("Episode 3", "http://example.org/ep3", "Third", "<guid>ep-3</guid>" + PubDate(9), "{S}/media/ep3.mp3") +
          Rss("Episode 3", "http://example.org/ep3", "Third", "<guid>ep-3</guid>" + PubDate(9), "{S}/media/ep3.mp3") +
          Rss("Episode 2", "http://example.org/ep2", "Second", "<guid>ep-2</guid>" + PubDate(8), "{S}/media/ep2.mp3")},
     -1, "", false, 3, 3, 3, 3, {}},
    // A feed that builds guid and date from the time of each fetch.
    {"GuidAndDateStampedAtEveryFetch", false,
     std::vector<std::string>(3, Rss("Episode 1", "http://example.org/ep1", "First",
                                     "<guid>{N}-1</guid><pubDate>Tue, 08 Dec 2026 1{N}:00:00 GMT</pubDate>",
                                     "{S}/media/ep1.mp3") +
                                     Rss("Episode 2", "http://example.org/ep2", "Second",
                                         "<guid>{N}-2</guid><pubDate>Tue, 08 Dec 2026 1{N}:00:00 GMT</pubDate>",
                                         "{S}/media/ep2.mp3")),
     -1, "", false, 2, 2, 2, 2, {}},
    {"DeletedEpisodeOfAFeedThatStampsEveryFetch", false,
     std::vector<std::string>(3, Rss("Episode 1", "http://example.org/ep1", "First",
                                     "<guid>{N}-1</guid><pubDate>Tue, 08 Dec 2026 1{N}:00:00 GMT</pubDate>",
                                     "{S}/media/ep1.mp3") +
                                     Rss("Episode 2", "http://example.org/ep2", "Second",
                                         "<guid>{N}-2</guid><pubDate>Tue, 08 Dec 2026 1{N}:00:00 GMT</pubDate>",
                                         "{S}/media/ep2.mp3")),
     0, "title='Episode 1'", false, 2, 1, 1, 1, {}},
    // Earlier mends: a link to the feed's home page is no page of the item's own.
    {"ItemsLinkingToTheHomePageWithTheSameTitle", false,
     {TextItem("Daily news", "http://example.org/", "Monday's news", PubDate(7)),
      TextItem("Daily news", "http://example.org/", "Tuesday's news", PubDate(8))},
     -1, "", false, 2, 2, 0, 0, {}},
    // A deleted article takes the key the publisher writes, so that an edit
    // later does not bring it back.
    {"GuidsWrittenForADeletedEpisodeThenItsTextEdited", false,
     {Rss("Episode 1", "", "About 1", "", "{S}/media/ep1.mp3") + Rss("Episode 2", "", "About 2", "", "{S}/media/ep2.mp3"),
      Rss("Episode 1", "", "About 1", "<guid>ep-1</guid>", "{S}/media/ep1.mp3") +
          Rss("Episode 2", "", "About 2", "<guid>ep-2</guid>", "{S}/media/ep2.mp3"),
      Rss("Episode 1", "", "About 1, edited", "<guid>ep-1</guid>", "{S}/media/ep1.mp3") +
          Rss("Episode 2", "", "About 2", "<guid>ep-2</guid>", "{S}/media/ep2.mp3")},
     0, "title='Episode 1'", false, 2, 1, 1, 1, {}},
    // A row takes the announced length: a later edit finds its file by it.
    {"CorrectedLengthThenATextEdited", false,
     {ThreeEpisodes("{S}/media/"), ThreeEpisodes("{S}/media/", "{L2}"),
      ThreeEpisodes("{S}/media/", "{L2}", "", "edited")},
     -1, "", false, 3, 3, 3, 3, {}},
    // Two bulletins, each at its own fixed address with the same texts, in
    // one document: the dates move alike, yet without keys only the date
    // tells the next edition.
    {"KeylessBulletinsAtFixedAddressesOnTheSameHour", false,
     std::vector<std::string>(3, Rss("News", "http://example.org/news", "The news on the hour",
                                     "<pubDate>Mon, 07 Dec 2026 0{N}:00:00 GMT</pubDate>", "{S}/media/news.mp3", "") +
                                     Rss("Weather", "http://example.org/weather", "The weather on the hour",
                                         "<pubDate>Mon, 07 Dec 2026 0{N}:00:00 GMT</pubDate>", "{S}/media/weather.mp3",
                                         "")),
     -1, "", false, 6, 6, 6, 6, {}},
    {"KeylessBulletinsAtFixedAddressesEachHour", false,
     std::vector<std::string>(3, Rss("News", "http://example.org/news", "The news on the hour",
                                     "<pubDate>Mon, 07 Dec 2026 0{N}:00:00 GMT</pubDate>", "{S}/media/news.mp3", "") +
                                     Rss("Weather", "http://example.org/weather", "The weather at half past",
                                         "<pubDate>Mon, 07 Dec 2026 0{N}:30:00 GMT</pubDate>", "{S}/media/weather.mp3",
                                         "")),
     -1, "", false, 6, 6, 6, 6, {}},
    // Keys the publisher gives the next episodes: their dates move alike,
    // yet they are no stamp.
    {"GuidsOfHeardDeletionsReusedAtFixedAddresses", false,
     {Rss("Monday's news", "http://example.org/news", "On Monday",
          "<guid>news</guid><pubDate>Mon, 07 Dec 2026 06:00:00 GMT</pubDate>", "{S}/media/news.mp3") +
          Rss("Monday's weather", "http://example.org/weather", "Rain on Monday",
              "<guid>weather</guid><pubDate>Mon, 07 Dec 2026 06:30:00 GMT</pubDate>", "{S}/media/weather.mp3"),
      Rss("Tuesday's news", "http://example.org/news", "On Tuesday",
          "<guid>news</guid><pubDate>Tue, 08 Dec 2026 06:00:00 GMT</pubDate>", "{S}/media/news.mp3") +
          Rss("Tuesday's weather", "http://example.org/weather", "Rain on Tuesday",
              "<guid>weather</guid><pubDate>Tue, 08 Dec 2026 06:30:00 GMT</pubDate>", "{S}/media/weather.mp3")},
     0, "title starting with 'Monday'", true, 4, 2, 4, 4, {}},
    // A keyed, undated episode's file renamed in place under its length.
    {"KeyedUndatedFileMovedToAnotherFolder", false,
     {Rss("Episode 1", "http://example.org/ep1", "About 1", "<guid>ep-1</guid>", "{S}/media/a/ep1.mp3"),
      Rss("Episode 1", "http://example.org/ep1", "About 1", "<guid>ep-1</guid>", "{S}/media/b/ep1.mp3")},
     -1, "", false, 1, 1, 1, 1, {}},
    // Two parts published at once share a date that is no stamp.
    {"TwoPartsPublishedAtOnceThenMore", false,
     {Rss("Part 1", "http://example.org/p1", "The first part", PubDate(7), "{S}/media/p1.mp3") +
          Rss("Part 2", "http://example.org/p2", "The second part", PubDate(7), "{S}/media/p2.mp3"),
      Rss("Part 3", "http://example.org/p3", "The third part", PubDate(7), "{S}/media/p3.mp3") +
          Rss("Part 1", "http://example.org/p1", "The first part", PubDate(7), "{S}/media/p1.mp3") +
          Rss("Part 2", "http://example.org/p2", "The second part", PubDate(7), "{S}/media/p2.mp3"),
      Rss("Part 4", "http://example.org/p4", "The fourth part", PubDate(8), "{S}/media/p4.mp3") +
          Rss("Part 3", "http://example.org/p3", "The third part", PubDate(7), "{S}/media/p3.mp3")},
     -1, "", false, 4, 4, 4, 4, {}},
};

class EpisodeCaseTest : public ::testing::WithParamInterface<std::tuple<bool, EpisodeCase>>,
                        public EngineEndToEndTest {
 protected:
  EpisodeCaseTest() : EngineEndToEndTest(std::get<0>(GetParam())) {}

  std::string Expand(std::string text, int pass) const {
    // The third pass of the token case replaces the file of g103 with
    // another of another known length.
    const std::string g103 = Keyed("g103", pass == 1 ? "{S}/show/download.php?id=103" : "{S}/show/download.php?id=104",
                                   pass == 1 ? "{L}" : "{L2}");
    const std::vector<std::pair<std::string, std::string>> values = {
        {"{103}", g103},
        {"{S2}", other.Url("")},
        {"{HTTPS}", "https" + server.Url("").substr(4)},
        {"{S}", server.Url("")},
        {"{N}", std::to_string(pass)},
        {"{L2}", std::to_string(kAudio.size() + 1)},
        {"{L}", std::to_string(kAudio.size())}};
    for (const auto& [name, value] : values)
      for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + value.size()))
        text.replace(at, name.size(), value);
    return text;
  }
  // Every path under "{S}" or "{S2}" in the documents serves the file.
  void ServeFiles(const EpisodeCase& c) {
    for (const std::string& items : c.passes) {
      const std::string text = Expand(items, 1) + Expand(items, 2);
      for (size_t at = text.find("/media/"); at != std::string::npos; at = text.find("/media/", at + 1)) {
        const std::string path = text.substr(at, text.find_first_of("?\"", at) - at);
        for (TestHttpServer* s : {&server, &other})
          s->Handle(path, [](const RecordedRequest&, HttpConnection& connection) {
            connection.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, kAudio));
          });
      }
    }
    for (TestHttpServer* s : {&server, &other})
      s->Handle("/show/download.php", [](const RecordedRequest&, HttpConnection& connection) {
        connection.Send(TestHttpServer::Response(200, "OK", {{"Content-Type", "audio/mpeg"}}, kAudio));
      });
  }
  void Serve(const EpisodeCase& c, int pass) {
    const std::string items = Expand(c.passes[static_cast<size_t>(pass - 1)], pass);
    if (!c.atom) return ServeItems(items);
    ServeDocument("/feed.xml", "application/atom+xml",
                  "<?xml version=\"1.0\"?><feed xmlns=\"http://www.w3.org/2005/Atom\"><title>Atom show</title>" +
                      items + "</feed>");
  }
  void Delete(const EpisodeCase& c) {
    TDynIntArray ids;
    for (int64_t id = 0;;) {
      id = db.QueryInt64("select min(id) from articles where id>" + std::to_string(id) + " and " + c.deleteWhere);
      if (id == 0) break;
      ids.push_back(static_cast<int32_t>(id));
    }
    ASSERT_FALSE(ids.empty());
    engine.DeleteArticles(ids, false);
  }
  size_t Downloads() const { return server.Requests().size() - server.RequestCount("/feed.xml") + other.Requests().size(); }

  TestHttpServer other{"127.0.0.2"};
};

TEST_P(EpisodeCaseTest, EachEpisodeIsOneArticleOneRowAndOneDownload) {
  const EpisodeCase& c = std::get<1>(GetParam());
  ServeFiles(c);
  const std::string target = db.Folder().File("episodes/");
  std::filesystem::create_directories(target);
  int32_t feedId = 0;
  for (int pass = 1; pass <= static_cast<int>(c.passes.size()); ++pass) {
    Serve(c, pass);
    if (pass == 1)
      feedId = SubscribeAndFetch();
    else
      FetchAgain(feedId);
    const bool deleting = pass - 1 == c.deleteAfterPass;
    if (deleting && !c.heard) Delete(c);
    DownloadNew(target);
    if (deleting && c.heard) Delete(c);
  }
  const std::string ofFeed = " where a.feed_id=" + std::to_string(feedId);
  EXPECT_EQ(db.QueryInt64("select count(*) from articles a" + ofFeed), c.articles);
  EXPECT_EQ(db.QueryInt64("select count(*) from articles a" + ofFeed + " and a.deleted=0"), c.liveArticles);
  EXPECT_EQ(db.QueryInt64("select count(*) from enclosures e join articles a on a.id=e.article_id" + ofFeed),
            c.enclosureRows);
  EXPECT_EQ(Downloads(), c.downloads);
  for (const auto& [sql, value] : c.checks) EXPECT_EQ(db.QueryInt64(Expand(sql, 0)), value) << sql;
}

INSTANTIATE_TEST_SUITE_P(
    EmbeddedAndServer, EpisodeCaseTest, ::testing::Combine(::testing::Values(false, true), ::testing::ValuesIn(kEpisodeCases)),
    [](const ::testing::TestParamInfo<std::tuple<bool, EpisodeCase>>& info) {
      return std::string(std::get<1>(info.param).name) + (std::get<0>(info.param) ? "_Server" : "_Embedded");
    });

TEST(EngineShutDownTest, AWorkerInAStalledTransferIsStoppedAndReportsNothing) {
  TestHttpServer server;
  std::atomic<bool> requested{false};
  server.Handle("/stalled.xml", [&](const RecordedRequest&, HttpConnection& c) {
    requested = true;
    c.Send("HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 100000\r\n\r\n<rss>");
    c.Wait(120000);
  });
  std::vector<int32_t> processed;
  {
    EngineOnDatabase db;
    Ttidewell& engine = db.Engine();
    engine.SetOnFeedProcessed([&](uint32_t, int32_t, const std::string&, int32_t feedId, const WideString&, int32_t,
                                  TFeedOpType, void*, int32_t, int32_t, TErrorCategory, const std::string&,
                                  const TDynIntArray&) { processed.push_back(feedId); });
    engine.UpdateFeed(engine.AddFeed(u"", server.Url("/stalled.xml"), u""));
    ASSERT_TRUE(platform::MainThread().RunUntil([&] { return requested.load(); }, kWaitMs));
    EXPECT_TRUE(engine.AnyThreadWorking());
    try {
      engine.SetOnStartWorking([](uint32_t, int32_t, const std::string&, int32_t, TQueueJobTypes) {});
      ADD_FAILURE() << "a handler was changed while a worker works";
    } catch (const kt::Exception& e) {
      EXPECT_EQ(e.Message(), "All threads must finish their job first");
    }
    int32_t reports = 0;
    engine.StopThreads(true, [&](int32_t, int32_t) { ++reports; });
    EXPECT_EQ(reports, 5);
    EXPECT_EQ(engine.ThreadCount(), -1);
  }
  platform::MainThread().Pump();
  EXPECT_EQ(processed, std::vector<int32_t>{});
}

}  // namespace
}  // namespace tidewell

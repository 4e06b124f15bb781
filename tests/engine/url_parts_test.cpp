// SPDX-License-Identifier: MIT
#include "engine/addresses/url_parts.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tidewell {
namespace {

TEST(UrlPartsTest, SplitsAFullUrl) {
  const TUrlParts parts = TUrlParts::Split("https://ann:secret@feeds.example.org:8443/a/b/ep.mp3?x=1&y=/z#top");
  EXPECT_EQ(parts.protocol, "https");
  EXPECT_EQ(parts.user, "ann");
  EXPECT_EQ(parts.password, "secret");
  EXPECT_EQ(parts.host, "feeds.example.org");
  EXPECT_EQ(parts.port, "8443");
  EXPECT_EQ(parts.path, "/a/b/");
  EXPECT_EQ(parts.document, "ep.mp3?x=1&y=/z");
  EXPECT_EQ(parts.params, "x=1&y=/z");
  EXPECT_EQ(parts.bookmark, "top");
}

TEST(UrlPartsTest, HostOnlyAndPathOnlyTexts) {
  TUrlParts parts = TUrlParts::Split("http://h");
  EXPECT_EQ(parts.host, "h");
  EXPECT_EQ(parts.path, "");
  EXPECT_EQ(parts.document, "");
  parts = TUrlParts::Split("http://h?q=1");
  EXPECT_EQ(parts.host, "h");
  EXPECT_EQ(parts.document, "?q=1");
  parts = TUrlParts::Split("/dir/page.html");
  EXPECT_EQ(parts.protocol, "");
  EXPECT_EQ(parts.host, "");
  EXPECT_EQ(parts.path, "/dir/");
  EXPECT_EQ(parts.document, "page.html");
  parts = TUrlParts::Split("");
  EXPECT_EQ(parts.path + parts.document + parts.host, "");
}

TEST(UrlPartsTest, UrlInsideAQueryIsNotTheProtocol) {
  const TUrlParts parts = TUrlParts::Split("/go?to=http://x/y");
  EXPECT_EQ(parts.protocol, "");
  EXPECT_EQ(parts.path, "/");
  EXPECT_EQ(parts.document, "go?to=http://x/y");
}

TEST(UrlPartsTest, BracketedIpv6HostKeepsItsColons) {
  const TUrlParts parts = TUrlParts::Split("http://[::1]:8080/feed");
  EXPECT_EQ(parts.host, "[::1]");
  EXPECT_EQ(parts.port, "8080");
  EXPECT_EQ(TUrlParts::Split("http://[::1]/feed").host, "[::1]");
}

// User-info is taken out of the address and decoded as RFC 3986 writes it,
// as UTF-8; what decodes to no text stays as written.
TEST(UrlPartsTest, CredentialsAreTakenOutOfTheAddressAndDecoded) {
  struct Row {
    std::string url;
    std::string rest;
    std::string user;
    std::string password;
  };
  const std::vector<Row> rows = {
      {"http://alice:p%40ss%3Aw%2Frd@h/f", "http://h/f", "alice", "p@ss:w/rd"},
      {"http://bob%40example.org:pw@h/f", "http://h/f", "bob@example.org", "pw"},
      {"http://caf%C3%A9:a%23b%3Fc%2Fd%25@h/f", "http://h/f", "caf\xC3\xA9", "a#b?c/d%"},
      {"http://u%3Ax:pw@h/f", "http://h/f", "u:x", "pw"},
      {"http://u:100%@h/f", "http://h/f", "u", "100%"},
      {"http://u:%E9t%E9@h/f", "http://h/f", "u", "%E9t%E9"},
      {"http://u:a%0D%0AX@h/f", "http://h/f", "u", "a%0D%0AX"},
      {"http://ann:secret@[::1]:8080/f", "http://[::1]:8080/f", "ann", "secret"},
      {"https://ann@h/f", "https://h/f", "ann", ""},
  };
  for (const Row& row : rows) {
    std::string url = row.url;
    std::string user, password;
    ASSERT_TRUE(ExtractUrlCredentials(url, user, password)) << row.url;
    EXPECT_EQ(url, row.rest) << row.url;
    EXPECT_EQ(user, row.user) << row.url;
    EXPECT_EQ(password, row.password) << row.url;
  }
  std::string url = "http://h/go?to=a@b";
  std::string user, password;
  EXPECT_FALSE(ExtractUrlCredentials(url, user, password));
  EXPECT_EQ(url, "http://h/go?to=a@b");
}

// A raw "/", "?", "#" or "@" in a password, where libcurl cannot read the
// address: refused, and shown without any of it. An address libcurl reads is
// the host and port it names, whatever "@" stands after its authority: it is
// kept whole, and its credentials are the ones before the authority's first
// "@".
TEST(UrlPartsTest, UserInfoWithARawMarkIsRefusedAndNeverShown) {
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"http://alice:pa/ss@127.0.0.1:8080/f.xml", "http://127.0.0.1:8080/f.xml"},
      {"http://alice:a?b@localhost?x=1", "http://localhost?x=1"},
      {"https://al@ice:p/w/x@h/f", "https://h/f"},
      {"http://alice:/pw@[::1]/f", "http://[::1]/f"},
      {"http://u:p@ss:w@h/f", "http://h/f"},
      {"alice:pa/ss@h/f", "http://h/f"},
  };
  for (const auto& [url, shown] : refused) {
    EXPECT_TRUE(UserInfoNeedsEscaping(url)) << url;
    EXPECT_EQ(UrlWithoutCredentials(url), shown) << url;
    EXPECT_THROW(RefuseUnescapedUserInfo(url), std::exception) << url;
    EXPECT_THROW(RequestUrl(url), std::exception) << url;
  }
  const std::vector<std::pair<std::string, std::string>> kept = {
      {"http://h:8080/@bob/feed.xml", "h"},
      {"https://h/@bob.rss", "h"},
      {"http://h/go?to=a@b.example", "h"},
      {"http://u:p@h/f?mail=a@b.example", "h"},
      {"http://[::1]:8080/@y", "[::1]"},
      {"http://h:8080/f?a@b", "h"},
      {"http://alice:p%2Fss@h/f", "h"},
      {"http://alice:8080/x@127.0.0.1/f.xml", "alice"},
      {"http://alice:12#34@feeds.example.org/f", "alice"},
      {"http://alice:12#34@nas", "alice"},
      {"http://127.0.0.1:8080/x@127.0.0.2:9090/f.xml", "127.0.0.1"},
      {"https://cloud.example.net:8443/remote.php/dav/files/ann@example.org/pod.xml", "cloud.example.net"},
      {"http://nas.local:13378/podcasts/me@home/ep1.mp3", "nas.local"},
  };
  for (const auto& [url, host] : kept) {
    EXPECT_FALSE(UserInfoNeedsEscaping(url)) << url;
    EXPECT_EQ(TUrlParts::Split(url).host, host) << url;
    EXPECT_EQ(UrlWithoutCredentials(url).find("u:p@"), std::string::npos) << url;
    EXPECT_EQ(RequestUrl(url).find("u:p@"), std::string::npos) << url;
  }
  EXPECT_EQ(RequestUrl("http://u:p@h:8080/x@127.0.0.2/f"), "http://h:8080/x@127.0.0.2/f");
  EXPECT_EQ(UrlWithoutCredentials("ann:secret@www.example.org/f.xml"), "http://www.example.org/f.xml");
}

// Realistic addresses with a port and an "@" after the authority (WebDAV
// shares, self-hosted servers, fediverse names, mail addresses in queries):
// every one is read as the host and port it is fetched from, none refused.
TEST(UrlPartsTest, AddressesWithAPortAndAnAtInTheirPathOrQueryNameTheirOwnHost) {
  const std::vector<std::string> hosts = {"cloud.example.net", "nas.local", "h", "192.168.1.20", "[::1]",
                                          "podcasts.example.org", "media-server", "localhost"};
  const std::vector<std::string> ports = {"8080", "8443", "13378", "3000", "32400"};
  const std::vector<std::string> paths = {
      "/remote.php/dav/files/ann@example.org/pod.xml", "/podcasts/me@home/ep1.mp3", "/f?u=bob@x.org",
      "/@alice.rss", "/@alice/feed.xml", "/users/bob@mail.example/feed", "/feed.xml?email=a@b.example",
      "/x@127.0.0.2/f.xml", "/x@127.0.0.2:9090/f.xml", "/share/ann@example.org:8080/a.mp3", "/a@b/c@d/e.xml",
      "/rss?user=me@host.example&key=1", "/dav/ann@example.org/", "/@me@social.example/feed.rss",
      "/api/feed?token=x@y#top", "/podcast/@show/ep.mp3", "/files/%40escaped@raw.mp3", "/me@localhost/f",
      "/me@[::1]/f", "/u@nas:8080/f", "/?to=a@b"};
  int refused = 0, elsewhere = 0, total = 0;
  for (const std::string& host : hosts)
    for (const std::string& port : ports)
      for (const std::string& path : paths)
        for (const std::string scheme : {"https://"}) {
          const std::string url = scheme + host + ":" + port + path;
          ++total;
          if (UserInfoNeedsEscaping(url)) {
            ++refused;
            continue;
          }
          const TUrlParts parts = TUrlParts::Split(UrlWithoutCredentials(url));
          if (parts.host != host || parts.port != port) ++elsewhere;
        }
  EXPECT_EQ(total, 840);
  EXPECT_EQ(refused, 0) << "of " << total;
  EXPECT_EQ(elsewhere, 0) << "of " << total;
}

}  // namespace
}  // namespace tidewell

// SPDX-License-Identifier: MIT
#include "engine/url_parts.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tidewell

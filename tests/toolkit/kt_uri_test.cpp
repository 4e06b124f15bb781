// SPDX-License-Identifier: MIT
#include "toolkit/kt_uri.h"

#include <gtest/gtest.h>

namespace kt {
namespace {

constexpr std::u16string_view kBase = u"s://a/b/c/d;p?q";

std::string Narrow(std::u16string_view text) { return WideToUtf8(text); }

WideString Resolve(std::u16string_view base, std::u16string_view relative) {
  WideString result = u"stale";
  EXPECT_TRUE(ResolveRelativeUri(base, relative, result)) << Narrow(relative);
  return result;
}

struct ResolveCase {
  const char16_t* reference;
  const char16_t* expected;
};

void ExpectResolutions(std::u16string_view base, std::initializer_list<ResolveCase> cases) {
  for (const ResolveCase& each : cases) {
    EXPECT_EQ(Narrow(Resolve(base, each.reference)), Narrow(each.expected))
        << "reference \"" << Narrow(each.reference) << "\"";
  }
}

TEST(KtUriParseTest, SplitsEveryComponent) {
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(u"http://joe:s%41fe@feeds.example.org:8080/a/b.xml?x=1&y=?#top?#"));
  EXPECT_EQ(uri.Scheme(), u"http");
  EXPECT_EQ(uri.User(), u"joe");
  EXPECT_EQ(uri.Password(), u"s%41fe");
  EXPECT_EQ(uri.Host(), u"feeds.example.org");
  EXPECT_EQ(uri.Port(), u"8080");
  EXPECT_EQ(uri.Path(), u"/a/b.xml");
  EXPECT_EQ(uri.Query(), u"x=1&y=?");
  EXPECT_EQ(uri.Fragment(), u"top?#");
  EXPECT_TRUE(uri.HasScheme() && uri.HasUser() && uri.HasPassword() && uri.HasHost() &&
              uri.HasPort() && uri.HasQuery() && uri.HasFragment());
}

TEST(KtUriParseTest, PresentComponentsMayBeEmpty) {
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(u"f:///x"));
  EXPECT_TRUE(uri.HasHost());
  EXPECT_EQ(uri.Host(), u"");
  EXPECT_EQ(uri.Path(), u"/x");
  EXPECT_EQ(uri.Build(), u"f:///x");
  ASSERT_TRUE(uri.Parse(u"//h:?#"));
  EXPECT_TRUE(uri.HasPort() && uri.HasQuery() && uri.HasFragment());
  EXPECT_TRUE(uri.Port().empty() && uri.Query().empty() && uri.Fragment().empty());
  EXPECT_EQ(uri.Build(), u"//h:?#");
}

TEST(KtUriParseTest, SchemeNeedsALetterAndAColon) {
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(u"m:a-b"));
  EXPECT_EQ(uri.Scheme(), u"m");
  EXPECT_EQ(uri.Path(), u"a-b");
  EXPECT_FALSE(uri.HasHost());
  ASSERT_TRUE(uri.Parse(u"svn+ssh://h/r"));
  EXPECT_EQ(uri.Scheme(), u"svn+ssh");
  ASSERT_TRUE(uri.Parse(u"1a:b"));
  EXPECT_FALSE(uri.HasScheme());
  EXPECT_EQ(uri.Path(), u"1a:b");
  ASSERT_TRUE(uri.Parse(u"abc"));
  EXPECT_FALSE(uri.HasScheme());
  ASSERT_TRUE(uri.Parse(u"a b:c"));
  EXPECT_FALSE(uri.HasScheme());
  EXPECT_EQ(uri.Path(), u"a b:c");
}

TEST(KtUriParseTest, AuthorityOnlyAfterTwoSlashesAndMore) {
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(u"s://"));
  EXPECT_FALSE(uri.HasHost());
  EXPECT_EQ(uri.Path(), u"//");
  EXPECT_EQ(uri.Build(), u"s://");
  ASSERT_TRUE(uri.Parse(u"//g"));
  EXPECT_EQ(uri.Host(), u"g");
  EXPECT_EQ(uri.Path(), u"");
}

TEST(KtUriParseTest, InvalidComponentClearsEverything) {
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(u"s://u:p@h:1/p?q#f"));
  for (std::u16string_view bad : {u"s://a_b/c?q#f", u"s://a%20b/", u"s://h:8o/", u"s://u%4@h/",
                                  u"s://u%@h/", u"s://u:p%zz@h/", u"s://[::1]/", u"s://u@h@x/",
                                  u"s://h\u00E9/"}) {
    EXPECT_FALSE(uri.Parse(bad)) << Narrow(bad);
    EXPECT_FALSE(uri.HasScheme() || uri.HasHost() || uri.HasUser() || uri.HasPassword() ||
                 uri.HasPort() || uri.HasQuery() || uri.HasFragment())
        << Narrow(bad);
    EXPECT_EQ(uri.Path(), u"");
    EXPECT_EQ(uri.Build(), u"");
  }
}

TEST(KtUriParseTest, ReparsingDoesNotKeepAnEarlierPassword) {
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(u"http://alice:secret@h/"));
  ASSERT_TRUE(uri.Parse(u"http://bob@h/"));
  EXPECT_FALSE(uri.HasPassword());
  EXPECT_EQ(uri.Build(), u"http://bob@h/");
}

TEST(KtUriBuildTest, WritesComponentsInOrder) {
  TKtUri uri;
  EXPECT_TRUE(uri.SetHost(u"h"));
  EXPECT_TRUE(uri.SetPath(u"rel/x"));
  EXPECT_EQ(uri.Build(), u"//h/rel/x");
  EXPECT_TRUE(uri.SetPassword(u"pw"));
  EXPECT_EQ(uri.BuildAuthority(), u"h") << "a password without a user is not written";
  EXPECT_TRUE(uri.SetUser(u""));
  EXPECT_TRUE(uri.SetPort(u""));
  EXPECT_EQ(uri.BuildAuthority(), u":pw@h:");
  uri.ClearHost();
  EXPECT_EQ(uri.Build(), u"rel/x");
}

TEST(KtUriSetterTest, InvalidValueClearsTheComponent) {
  TKtUri uri;
  EXPECT_TRUE(uri.SetPort(u"80"));
  EXPECT_FALSE(uri.SetPort(u"80a"));
  EXPECT_FALSE(uri.HasPort());
  EXPECT_TRUE(uri.SetPath(u"/a"));
  EXPECT_FALSE(uri.SetPath(u"/a?b"));
  EXPECT_EQ(uri.Path(), u"");
  EXPECT_TRUE(uri.SetQuery(u"a?b"));
  EXPECT_FALSE(uri.SetQuery(u"a#b"));
  EXPECT_FALSE(uri.HasQuery());
  EXPECT_TRUE(uri.SetUser(u"!$&'()*+,-.;=_~%7e"));
  EXPECT_FALSE(uri.SetUser(u"a%7"));
  EXPECT_FALSE(uri.SetUser(u"a/b"));
  EXPECT_FALSE(uri.HasUser());
}

TEST(KtUriSetterTest, AuthoritySplitsAtFirstAtAndColons) {
  TKtUri uri;
  EXPECT_FALSE(uri.SetAuthority(u"u:p:q@h:1")) << "\":\" is no password character";
  EXPECT_EQ(uri.User(), u"u");
  EXPECT_FALSE(uri.HasPassword());
  EXPECT_EQ(uri.Port(), u"1");
  EXPECT_TRUE(uri.SetAuthority(u"u:p@h:1"));
  EXPECT_TRUE(uri.SetAuthority(u"h2"));
  EXPECT_FALSE(uri.HasUser() || uri.HasPassword() || uri.HasPort());
  EXPECT_EQ(uri.Host(), u"h2");
  EXPECT_FALSE(uri.SetAuthority(u"u@h_"));
  EXPECT_TRUE(uri.HasUser());
  EXPECT_FALSE(uri.HasHost());
}

TEST(KtUriSetterTest, UserInfoWithoutColonDropsThePassword) {
  TKtUri uri;
  EXPECT_TRUE(uri.SetUserInfo(u"u:p"));
  EXPECT_TRUE(uri.SetUserInfo(u"v"));
  EXPECT_EQ(uri.User(), u"v");
  EXPECT_FALSE(uri.HasPassword());
}

TEST(KtUriSetterTest, ClearAndCopyCarryFlags) {
  TKtUri from;
  ASSERT_TRUE(from.Parse(u"x://u:p@h:2/p#f"));
  TKtUri to;
  ASSERT_TRUE(to.Parse(u"y://k/q?z"));
  to.CopyScheme(from);
  to.CopyAuthority(from);
  to.CopyFragment(from);
  EXPECT_EQ(to.Build(), u"x://u:p@h:2/q?z#f");
  TKtUri empty;
  to.CopyFragment(empty);
  to.ClearUserInfo();
  to.ClearQuery();
  EXPECT_EQ(to.Build(), u"x://h:2/q");
  to.ClearAuthority();
  to.ClearScheme();
  to.ClearPath();
  EXPECT_EQ(to.Build(), u"");
}

TEST(KtUriResolveTest, NormalExamplesOfRfc2396) {
  ExpectResolutions(kBase,
                    {{u"g:h", u"g:h"},
                     {u"g", u"s://a/b/c/g"},
                     {u"./g", u"s://a/b/c/g"},
                     {u"g/", u"s://a/b/c/g/"},
                     {u"/g", u"s://a/g"},
                     {u"//g", u"s://g"},
                     {u"?y", u"s://a/b/c/?y"},
                     {u"g?y", u"s://a/b/c/g?y"},
                     {u"#s", u"s://a/b/c/d;p?q#s"},
                     {u"g#s", u"s://a/b/c/g#s"},
                     {u"g?y#s", u"s://a/b/c/g?y#s"},
                     {u";x", u"s://a/b/c/;x"},
                     {u"g;x", u"s://a/b/c/g;x"},
                     {u"g;x?y#s", u"s://a/b/c/g;x?y#s"},
                     {u".", u"s://a/b/c/"},
                     {u"./", u"s://a/b/c/"},
                     {u"..", u"s://a/b/"},
                     {u"../", u"s://a/b/"},
                     {u"../g", u"s://a/b/g"},
                     {u"../..", u"s://a/"},
                     {u"../../", u"s://a/"},
                     {u"../../g", u"s://a/g"}});
}

// "/./g" is left out: every merged path loses its dot segments here, so it
// gives "s://a/g" (below) where the RFC keeps "/./g".
TEST(KtUriResolveTest, AbnormalExamplesOfRfc2396) {
  ExpectResolutions(kBase,
                    {{u"", u"s://a/b/c/d;p?q"},
                     {u"../../../g", u"s://a/../g"},
                     {u"../../../../g", u"s://a/../../g"},
                     {u"/../g", u"s://a/../g"},
                     {u"g.", u"s://a/b/c/g."},
                     {u".g", u"s://a/b/c/.g"},
                     {u"g..", u"s://a/b/c/g.."},
                     {u"..g", u"s://a/b/c/..g"},
                     {u"./../g", u"s://a/b/g"},
                     {u"./g/.", u"s://a/b/c/g/"},
                     {u"g/./h", u"s://a/b/c/g/h"},
                     {u"g/../h", u"s://a/b/c/h"},
                     {u"g;x=1/./y", u"s://a/b/c/g;x=1/y"},
                     {u"g;x=1/../y", u"s://a/b/c/y"},
                     {u"g?y/./x", u"s://a/b/c/g?y/./x"},
                     {u"g?y/../x", u"s://a/b/c/g?y/../x"},
                     {u"g#s/./x", u"s://a/b/c/g#s/./x"},
                     {u"g#s/../x", u"s://a/b/c/g#s/../x"},
                     {u"http:g", u"http:g"}});
}

TEST(KtUriResolveTest, OwnSamplesAndDeviations) {
  ExpectResolutions(kBase, {{u"g", u"s://a/b/c/g"},
                            {u"./g/.", u"s://a/b/c/g/"},
                            {u"../g", u"s://a/b/g"},
                            {u"../..", u"s://a/"},
                            {u"/./g", u"s://a/g"},
                            {u"//g", u"s://g"},
                            {u"g?y#s", u"s://a/b/c/g?y#s"},
                            {u"#s", u"s://a/b/c/d;p?q#s"},
                            {u"", u"s://a/b/c/d;p?q"},
                            {u"t://x/y/../z", u"t://x/y/../z"},
                            {u"/../x", u"s://a/../x"}});
  EXPECT_EQ(Resolve(u"s://a/b#old", u""), u"s://a/b") << "a missing fragment removes the base's";
  EXPECT_EQ(Resolve(u"s://a", u"g"), u"s://a/g");
}

TEST(KtUriResolveTest, MergedPathsWithoutLeadingSlash) {
  ExpectResolutions(u"s:x", {{u"a/../b", u"s:b"},
                             {u"ab/../c", u"s:c"},
                             {u"../b", u"s:../b"},
                             {u"../../b", u"s:../../b"},
                             {u"ab/..", u"s:ab/.."},
                             {u"x/y/..", u"s:x/"},
                             {u"./a", u"s:a"}});
}

TEST(KtUriResolveTest, InvalidTextGivesFalseAndEmptyResult) {
  WideString result = u"stale";
  EXPECT_FALSE(ResolveRelativeUri(u"s://a_b/c", u"g", result));
  EXPECT_EQ(result, u"");
  result = u"stale";
  EXPECT_FALSE(ResolveRelativeUri(u"s://a%41/c", u"g", result));
  EXPECT_EQ(result, u"");
  EXPECT_FALSE(ResolveRelativeUri(kBase, u"//h:x/", result));
  EXPECT_EQ(result, u"");
}

TEST(KtUriResolveTest, PathThatWouldReadAsAuthorityIsKeptAPath) {
  // Without a host the resolved path "//g" would come back as host "g".
  const WideString resolved = Resolve(u"s:/x", u"/.//g");
  EXPECT_EQ(resolved, u"s:/.//g");
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(resolved));
  EXPECT_FALSE(uri.HasHost());
}

TEST(KtUriResolveTest, PathThatWouldReadAsSchemeIsKeptAPath) {
  // Against a base without a scheme, "x/../f:g" leaves "f:g", which would read
  // back as the scheme "f".
  const WideString resolved = Resolve(u"b", u"x/../f:g");
  EXPECT_EQ(resolved, u"./f:g");
  TKtUri uri;
  ASSERT_TRUE(uri.Parse(resolved));
  EXPECT_FALSE(uri.HasScheme());
  EXPECT_EQ(Resolve(u"s:b", u"x/../f:g"), u"s:f:g");
}

}  // namespace
}  // namespace kt

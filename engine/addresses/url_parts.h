// SPDX-License-Identifier: MIT
// A URL cut into the parts the HTTP client works with: protocol, user,
// password, host, port, path, document, parameters and bookmark; and the
// user-info taken out of it. Where the authority ends and what user-info it
// holds is what libcurl reads (ParseAddress): the host a URL is shown,
// stored or compared with is the one it is fetched from. Never raises
// unless it says so; a text that is no URL simply has empty parts.
#pragma once

#include <string>
#include <string_view>

namespace tidewell {

struct TUrlParts {
  std::string protocol;  // before "://"; empty without one
  std::string user;      // as written
  std::string password;  // as written
  std::string host;
  std::string port;
  // From the first "/" after the host through the last "/" before any "?".
  std::string path;
  // What follows the path, parameters included ("e.mp3?a=1"), bookmark not.
  std::string document;
  std::string params;    // after the first "?", without the bookmark
  std::string bookmark;  // after the first "#"

  static TUrlParts Split(std::string_view url);
};

// Moves "user:password@" out of the authority of "scheme://user:password@host/...":
// url keeps the rest, the two parts are split at the first ":" and then
// percent-decoded as UTF-8 ("p%40ss" is "p@ss"); a part whose escapes make
// no UTF-8 text or a control character is kept as written. The user-info
// ends at the first "@" of the authority, as libcurl reads it: a raw "@" in
// a password makes no address. False (and nothing changed) when the URL
// holds none, or libcurl cannot read it.
bool ExtractUrlCredentials(std::string& url, std::string& userName, std::string& password);

// The URL as it may be shown or stored: without any user name and password.
// An address written without "scheme://" is given its "http://" first, so
// that "ann:secret@host/f" loses "ann:secret" as well. An address libcurl
// cannot read is shown without anything before its last "@": no password
// it may hold is shown.
std::string UrlWithoutCredentials(std::string url);

// The URL to hand libcurl for a request: without its user-info, naming the
// very place (scheme, host, port) the credentials are looked up by.
// Raises, naming libcurl's reason (and the address without credentials),
// for an address libcurl cannot read or whose host no name server knows
// (longer than DNS allows, no valid international name); raises
// kUserInfoNotEscaped where the user-info cannot be told apart.
std::string RequestUrl(const std::string& url);

// A user name or password holding a raw "/", "?", "#" or "@" ends the
// authority early or makes it unreadable: "http://alice:pa/ss@host/f"
// names the host "alice" with the port "pa". No parse can tell where such
// a user-info was meant to end, so such an address is refused, never
// guessed at:
//
//   the address, as libcurl reads it                      | refused
//   ------------------------------------------------------+--------
//   unreadable, and an "@" follows "scheme://"            | yes
//   ("http://alice:pa/ss@h/f", "http://u:p@ss:w@h/f")     |
//   an empty port, and an "@" after the authority         | yes
//   ("http://alice:/pw@h/f")                              |
//   readable: the host and port it names are what it is  | no
//   fetched from ("http://h:8080/x@other/f" is h:8080)    |
//
// True when the address is refused.
bool UserInfoNeedsEscaping(std::string_view url);
// Raises kUserInfoNotEscaped for such an address (the text names no part of it).
void RefuseUnescapedUserInfo(std::string_view url);
extern const char kUserInfoNotEscaped[];

}  // namespace tidewell

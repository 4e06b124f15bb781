// SPDX-License-Identifier: MIT
// A URL cut into the parts the HTTP client works with: protocol, user,
// password, host, port, path, document, parameters and bookmark. Never
// raises; a text that is no URL simply has empty parts.
#pragma once

#include <string>
#include <string_view>

namespace tidewell {

struct TUrlParts {
  std::string protocol;  // before "://"; empty without one
  std::string user;
  std::string password;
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
// url keeps the rest, the two parts are split at the first ":" (so a raw ":"
// may stand in the password, as may a raw "@") and then percent-decoded as
// UTF-8 ("p%40ss" is "p@ss"); a part whose escapes make no UTF-8 text or a
// control character is kept as written. False (and nothing changed) when the
// URL holds none.
bool ExtractUrlCredentials(std::string& url, std::string& userName, std::string& password);

// The URL as it may be shown or stored: without any user name and password,
// also without user-info that holds a raw mark (below).
std::string UrlWithoutCredentials(std::string url);

// A user name or password holding a raw "/", "?" or "#" ends the authority
// there: "http://alice:8080/x@host/f" names the host "alice", port 8080, and
// would hand the rest of the password to it. Such an address is refused:
//
//   after "scheme://[user@]host:port", where ...     | an "@" later in the address ...
//   -------------------------------------------------+--------------------------------------------------
//   the port is empty or not a number ("alice:p/w@") | anywhere: refused
//   the port is a number ("alice:8080/w@")           | followed by a host name with a dot, "localhost"
//                                                    | or an IPv6 literal, then ":port", "/", "?", "#"
//                                                    | or the end: refused; also by any host name when
//                                                    | the "@" is before any "?" and not at the start
//                                                    | of a path segment ("/@bob/" is a path)
//   there is no ":" after the host                   | never refused
//
// True when the address is refused; its user-info then ends at that "@".
bool UserInfoNeedsEscaping(std::string_view url);
// Raises kUserInfoNotEscaped for such an address (the text names no part of it).
void RefuseUnescapedUserInfo(std::string_view url);
extern const char kUserInfoNotEscaped[];

}  // namespace tidewell

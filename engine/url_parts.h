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

// The URL as it may be shown or stored: without any user name and password.
std::string UrlWithoutCredentials(std::string url);

}  // namespace tidewell

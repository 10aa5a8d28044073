#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/base/Error.h"

namespace web {

// The access token kept in a file, so the address the program prints (with ?token=...)
// stays valid across starts and a browser's cookie with it.
//
// Reads the token from `path` when the file holds one (64 lower-case hex digits, a final
// line break allowed), narrowing the file to 0600 when it was wider; otherwise makes a new
// one from the secure random source and writes it there, 0600, replacing a malformed file
// atomically. A symbolic link at `path` is neither followed nor replaced, nor is anything
// but a regular file (a FIFO, a folder) read or replaced: the error then says what it is
// and what to do. Nothing, with `*error` filled (when given; WebServerErrorDomain), when
// the file cannot be read or written, is refused so, or no random bytes are to be had.
[[nodiscard]] std::optional<std::string> accessTokenFromFile(const std::filesystem::path& path,
                                                             foundation::Error* error = nullptr);

// Makes a new token from the secure random source and writes it to `path` as above,
// replacing the file there atomically, whoever owns it (a symbolic link or anything but a
// regular file is not replaced: an error, as above): for a token that others may have read. The new token, or nothing with `*error` filled as above.
[[nodiscard]] std::optional<std::string> replaceAccessTokenInFile(const std::filesystem::path& path,
                                                                  foundation::Error* error = nullptr);

// Whether `text` is a token as randomToken makes them: 64 lower-case hex digits.
[[nodiscard]] bool isAccessToken(const std::string& text);

}  // namespace web

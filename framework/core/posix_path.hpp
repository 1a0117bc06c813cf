// Lexical path operations by the POSIX rules: "/" is the only separator and the root, and
// nothing here touches the file system (symbolic links are not followed).
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace fw::path {

// "." and ".." resolved and repeated separators folded, as text: "a/./b/../c" is "a/c". A
// relative path keeps the ".." that climb above its start ("../a"); at the root they stop
// ("/../a" is "/a"). A trailing separator is kept; "" is ".".
std::string normalize(std::string_view path);

// The non-empty parts joined by "/" and normalised; "." when every part is empty. A part that
// begins with "/" does not start over: join("a", "/b") is "a/b".
std::string join(std::span<const std::string> parts);

// The absolute path the parts name, read from the right until one is absolute and otherwise
// taken from cwd; normalised, without a trailing separator.
std::string resolve(std::span<const std::string> parts, std::string_view cwd);

// dirname(3): the path less its last component and trailing separators; "." for a path
// without a separator, "/" for the root.
std::string dirname(std::string_view path);

// basename(3): the last component, trailing separators ignored; "/" for the root and "." for
// "". A suffix is removed when the component ends with it and is not the suffix itself.
std::string basename(std::string_view path, std::string_view suffix = {});

// The text after the last "." of the last component, without the dot ("html" for
// "index.html", "" for "name."); none when the component has no dot after its first
// character (".profile", "..", "README").
std::optional<std::string> extname(std::string_view path);

bool is_absolute(std::string_view path);

}  // namespace fw::path

// Paths as the system's settings write them ("c:\$Nodeway\Inbound") and
// their native form on this machine. A setting may use "\" or "/"; a leading
// drive "X:" maps through a DriveMap to a native directory. Settings are
// converted only where a file is touched or a path is handed to another
// program; everything else in this file works on native paths, whose only
// separator is "/".
//
// A path setting is the user's own: it may legitimately point anywhere, so
// ".." in a setting is kept as written. Names that come from outside (folder
// names from FTN areas, names inside archives) are checked with
// IsInsideDirectory before they are used.
#pragma once

#include <array>
#include <string>
#include <string_view>

#include "platform/errno_status.h"

namespace qv {

// Drive letters and the native directories they stand for.
class DriveMap {
 public:
  // The map every profile starts with: "c:" → <profileDir>/drive_c.
  static DriveMap Default(const std::string& profileDir);

  // Maps drive `letter` (a-z, either case) to the native directory `root`.
  // False (and nothing changed) for another letter or an empty root.
  bool set(char letter, const std::string& root);
  // Forgets drive `letter`.
  void remove(char letter);
  // The native directory of drive `letter`, or nullptr when it is not mapped.
  const std::string* root(char letter) const;

 private:
  std::array<std::string, 26> roots_;  // empty: not mapped
};

// Converts a path setting to its native path in *out:
//  - "\" and "/" both separate; runs of separators become one and a trailing
//    separator is dropped ("c:\a\\b\" and "c:/a/b" are the same path);
//  - a leading "X:" is replaced by the drive's directory ("c:" alone is the
//    drive's directory; "c:name", relative to the drive on Windows, is taken
//    from the drive's directory too);
//  - a leading "\\?\" (the Windows long-path prefix) is ignored;
//  - a path that starts with one separator is a native absolute path
//    ("/home/me/fido" and "\home\me\fido" alike); a path without a drive or a
//    leading separator stays relative;
//  - ".." and "." are kept as written.
// S_OK; E_INVALID_DRIVE for a drive the map does not know; E_BAD_NETPATH for
// a network path (two leading separators, "\\server\share", "\\?\UNC\..."),
// which has no meaning here; E_BAD_PATHNAME for an empty setting or one with
// a NUL byte; E_POINTER for null out. *out is empty on failure.
HRESULT ToNativePath(std::string_view setting, const DriveMap& map, std::string* out);

// The short (8.3) form of a path setting. This system has no short names:
// the short form of a path is its native form, so this answers exactly what
// ToNativePath answers, whether the path exists or not.
HRESULT ShortPathName(std::string_view setting, const DriveMap& map, std::string* out);

// "dir/name" with exactly one "/" between them; `name` is appended even when
// it starts with "/" (use IsInsideDirectory for names from outside). An
// empty dir gives name, an empty name gives dir.
std::string JoinPath(std::string_view dir, std::string_view name);

// The last component of a native path ("/a/b.pkt" → "b.pkt", "/a/b/" → "b",
// "/" → "/", "" → "").
std::string BaseName(std::string_view path);

// The path without its last component ("/a/b.pkt" → "/a", "/a" → "/",
// "b.pkt" → ".", "a/b/" → "a").
std::string DirName(std::string_view path);

// The extension of the last component, with its dot: from the last "." of
// the base name ("a.b.pkt" → ".pkt", "name" → "", "name." → "."). A base
// name whose only dot is its first character has none (".profile" → "").
std::string Extension(std::string_view path);

// `path` without Extension(path) ("/in/a.b.pkt" → "/in/a.b").
std::string WithoutExtension(std::string_view path);

// The path with "." components and runs of "/" removed and each ".." taking
// away the component before it, without looking at the file system ("/.."
// is "/"; a relative path keeps leading ".."; "" becomes ".").
std::string LexicalNormal(std::string_view path);

// True when the two names are equal without regard to ASCII letter case, as
// the Windows file system compares names.
bool NameEqualsNoCase(std::string_view a, std::string_view b);

// Looks up a file name in directory `dir` without regard to case. An entry
// of exactly that name wins; otherwise the first matching entry in byte
// order. S_OK with the entry's name in *found (the name only, as it is in the
// directory); S_FALSE when nothing matches; E_BAD_PATHNAME for an empty
// name, ".", ".." or a name with "/"; the errno status when dir cannot be
// read; E_POINTER for null found.
HRESULT FindFileNoCase(const std::string& dir, std::string_view name, std::string* found);

// True when `path` lies strictly below directory `root` (root itself does
// not count), both lexically (after LexicalNormal, relative paths taken from
// the current directory) and physically: every existing component of `path`
// is resolved through its symbolic links and the result must still lie below
// the resolved root. A missing tail of `path` is allowed (a file about to be
// created), but not a ".." in it nor a dangling symbolic link at its start.
bool IsInsideDirectory(const std::string& root, const std::string& path);

}  // namespace qv

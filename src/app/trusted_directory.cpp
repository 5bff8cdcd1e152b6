#include "app/trusted_directory.h"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <vector>

#include "app/config_file.h"

namespace qc {
namespace {

std::string Mode(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The group is the user's own: named as the user, the user's primary group,
// and nobody else listed in it.
bool IsOwnPrivateGroup(gid_t gid, uid_t uid) {
  const passwd* user = ::getpwuid(uid);
  if (!user || user->pw_gid != gid) return false;
  const std::string name = user->pw_name;
  const group* found = ::getgrgid(gid);
  if (!found || name != found->gr_name) return false;
  for (char** member = found->gr_mem; member && *member; ++member) {
    if (name != *member) return false;
  }
  return true;
}

// Why another user's ownership of `path` lets them change it; empty when
// it is ours or root's.
std::optional<std::string> OwnedByAnother(const std::string& path, uid_t owner, uid_t uid, bool isDirectory) {
  if (owner == uid || owner == 0) return std::nullopt;
  if (uid == 0 && isDirectory) {
    return "refusing to run as root in " + path + ", which belongs to user " + std::to_string(owner) +
           "; run it as that user (in a systemd unit: User=)";
  }
  return "refusing to use " + path + ": it belongs to user " + std::to_string(owner) +
         ", who could change the settings and so where the token goes; take it over (chown " + std::to_string(uid) +
         " " + path + ", after checking what it holds) or use one of your own";
}

// Why another user could change what `path` holds; empty when nobody can.
std::optional<std::string> OthersCanWrite(const std::string& path, const struct stat& info, uid_t uid,
                                          bool isDirectory) {
  if (auto why = OwnedByAnother(path, info.st_uid, uid, isDirectory)) return why;
  const bool stickyAndOurs = isDirectory && (info.st_mode & S_ISVTX) != 0 && info.st_uid == uid;
  const bool groupWrites = (info.st_mode & S_IWGRP) != 0 && !IsOwnPrivateGroup(info.st_gid, uid);
  if (((info.st_mode & S_IWOTH) != 0 || groupWrites) && !stickyAndOurs) {
    return "refusing to use " + path + ": other users can write to it (mode " + Mode(info.st_mode) +
           "), so they could change the settings and so where the token goes; chmod go-w " + path;
  }
  return std::nullopt;
}

std::string ParentOf(const std::string& path) {
  std::string parent = path;
  while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
  const std::size_t slash = parent.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : parent.substr(0, slash);
}

}  // namespace

std::optional<std::string> UntrustedRunDirectory(const std::string& baseDirectory, const std::string& runDirectory) {
  const uid_t uid = ::geteuid();
  std::vector<std::string> directories{baseDirectory};
  if (runDirectory != baseDirectory) directories.insert(directories.end(), {ParentOf(runDirectory), runDirectory});
  for (const std::string& directory : directories) {
    struct stat info{};
    if (::stat(directory.c_str(), &info) != 0) continue;  // said later, as a directory that is not there
    if (auto why = OthersCanWrite(directory, info, uid, true)) return why;
  }
  // The settings file: a link planted in its place, and the file it names.
  const std::string settings = ConfigFilePath(runDirectory);
  struct stat link{};
  if (::lstat(settings.c_str(), &link) != 0) return std::nullopt;  // written by us when missing
  if (auto why = OwnedByAnother(settings, link.st_uid, uid, false)) return why;
  struct stat file{};
  if (::stat(settings.c_str(), &file) != 0) return std::nullopt;
  return OthersCanWrite(settings, file, uid, false);
}

}  // namespace qc

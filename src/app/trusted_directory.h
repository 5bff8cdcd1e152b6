// Whether a run directory may be trusted with the token: the settings file
// says where the token is sent, so a settings file another user can plant
// or change steers it to them. Like ssh with a key file of loose modes, a
// run directory or settings file that another user can write is refused.
#pragma once

#include <optional>
#include <string>

namespace qc {

// Why the run directory `runDirectory` (chosen under `baseDirectory`, which
// may be the same) or its settings file is not safe to run in: a directory
// on the way (`baseDirectory`, the profile folder's parent, `runDirectory`)
// or the settings file owned by another user (root counts as no other),
// or writable by another user. Writable by the group passes when the group
// is the user's own private group (a umask of 002 gives it); a directory
// others may write passes when it has the sticky bit and is ours (then
// nobody else can replace what we made there; what they made there is
// theirs, and refused). Empty when it is safe. The text is for stderr.
std::optional<std::string> UntrustedRunDirectory(const std::string& baseDirectory, const std::string& runDirectory);

}  // namespace qc

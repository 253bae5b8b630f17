#pragma once
// Why an update step failed, each with the text the user is shown.

#include <string>

namespace velra::updates {

enum class UpdateErrorKind {
    offline,          // no answer from the server
    badFeed,          // the update information could not be read
    insecureAddress,  // an address that is not https (or loopback http)
    notVerified,      // the signature does not match
    incomplete,       // fewer or more bytes than announced
    damaged,          // an archive entry we refuse, or a manifest that does not match
    diskFull,
    notWritable,      // the install folder cannot be written
    failed,           // anything else (the detail goes to the log)
};

struct UpdateError {
    UpdateErrorKind kind = UpdateErrorKind::failed;
    std::string detail;  // for the log only

    std::string message() const;
};

// ENOSPC and EDQUOT are a full disk, EACCES/EPERM/EROFS an unwritable folder, else `otherwise`.
UpdateErrorKind errorKindForErrno(int error, UpdateErrorKind otherwise = UpdateErrorKind::failed);

}  // namespace velra::updates

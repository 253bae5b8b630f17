/*
 * Turns error kinds into the fixed sentences shown to the user, and errno values into error kinds.
 * The detail is never mixed into a message, so paths and system texts stay out of it.
 */
#include "updates/engine/UpdateError.h"

#include <cerrno>

namespace velra::updates {

std::string UpdateError::message() const {
    switch (kind) {
    case UpdateErrorKind::offline:
        return "Velra could not reach the update server. Check your internet connection and try again.";
    case UpdateErrorKind::badFeed: return "The update information could not be read. Please try again later.";
    case UpdateErrorKind::insecureAddress: return "The update was offered over an insecure connection, so it was not downloaded.";
    case UpdateErrorKind::notVerified: return "The update could not be verified, so it was not installed.";
    case UpdateErrorKind::incomplete: return "The update download was incomplete. Please try again.";
    case UpdateErrorKind::damaged: return "The update is damaged, so it was not installed.";
    case UpdateErrorKind::diskFull: return "There is not enough disk space to install the update.";
    case UpdateErrorKind::notWritable:
        return "Velra cannot write to the folder it is installed in, so it cannot update itself.";
    // Leaves the switch for the general text below; without a default label, compilers can warn
    // about a new kind that has no text.
    case UpdateErrorKind::failed: break;
    }
    return "The update could not be installed. Please try again later.";
}

// A rename that fails with EROFS becomes notWritable, while EIO becomes whatever the caller passed
// as `otherwise`.
UpdateErrorKind errorKindForErrno(int error, UpdateErrorKind otherwise) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return UpdateErrorKind::diskFull;
    case EACCES:
    case EPERM:
    case EROFS: return UpdateErrorKind::notWritable;
    default: return otherwise;
    }
}

}  // namespace velra::updates

/*
 * Builds the account-related paths by appending fixed names, and the given id, to the app's data
 * folder.
 */
#include "core/AccountFolders.h"

#include "core/Files.h"

namespace velra {

std::filesystem::path profileImageFolder() { return files::appDataDir() / "Profile"; }

std::filesystem::path accountFolder(const std::string& accountID) { return files::appDataDir() / "Accounts" / accountID; }

}  // namespace velra

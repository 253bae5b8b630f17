#pragma once
// Where the signed-in accounts keep their files in our data folder ("Application Support").

#include <filesystem>
#include <string>

namespace velra {

// "Velra/Profile": the profile images chosen on this computer.
std::filesystem::path profileImageFolder();
// "Velra/Accounts/<id>": one account's own files (its recent sessions), named by the id as stored.
std::filesystem::path accountFolder(const std::string& accountID);

}  // namespace velra

#pragma once
// The account actions that ask for confirmation first.

namespace velra {

enum class ProfileDangerAction { logOut, deleteAccount, clearBrowsingData };

}  // namespace velra

#pragma once
// The steps of a toast in the home's look, from dropping in to leaving.

namespace velra {

enum class FreeHomeToastPhase { entering, icon, expanded, exiting };

}  // namespace velra

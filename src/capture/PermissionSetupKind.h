#pragma once
// The permission a set-up sheet explains and asks for.

namespace velra {

enum class PermissionSetupKind { screenCapture, inputMonitoring };

}  // namespace velra

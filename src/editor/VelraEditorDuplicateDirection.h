#pragma once
// Where a duplicate page stands relative to the page it copies.

namespace velra {

enum class VelraEditorDuplicateDirection { right, below };

}  // namespace velra

#pragma once
// How a freehand stroke is drawn (EditorPageRenderer): an opaque marker line, a translucent
// highlighter line, or a band of blurred screenshot.

namespace velra {

enum class VelraEditorStrokeKind { marker, highlighter, blur };

}  // namespace velra

#pragma once
// One entry of the undo or redo stack. Entries carry only ids: undo and redo look the stroke or
// comment up in the editor's lists.

#include "core/Uuid.h"

namespace velra {

struct VelraEditorHistoryAction {
    enum class Kind {
        stroke,         // the stroke was added
        comment,        // the comment was added
        deleteComment,  // the comment was deleted
        duplicatePage,  // the duplicate page of this id was added
    };
    Kind kind = Kind::stroke;
    Uuid id;

    static VelraEditorHistoryAction stroke(const Uuid& id) { return {Kind::stroke, id}; }
    static VelraEditorHistoryAction comment(const Uuid& id) { return {Kind::comment, id}; }
    static VelraEditorHistoryAction deleteComment(const Uuid& id) { return {Kind::deleteComment, id}; }
    static VelraEditorHistoryAction duplicatePage(const Uuid& id) { return {Kind::duplicatePage, id}; }
    bool operator==(const VelraEditorHistoryAction&) const = default;
};

}  // namespace velra
